#pragma once
// For a file system that is not itself the device's storage (the web build's files live in memory and
// are copied to the browser's storage): a listener told of every change to the kept files that must
// outlive the program, so that it can copy them out. Unset on the desktop, where the disk is the storage.
//
//   setDurableWriteListener   the listener (an empty function: none); called on the writing thread, so
//                             it must only hand the work on, never wait for it
//   durableWriteDone          called after a store's commit reached its file and after a new identity
//                             file was moved into place
#include <functional>

namespace kf {

void setDurableWriteListener(std::function<void()> listener);
void durableWriteDone();

}  // namespace kf
