/*
 * Holds one process-wide callback, which durableWriteDone runs directly on the calling thread;
 * with none set, the call does nothing.
 */
#include "platform/storage/DurableWrites.h"

#include <utility>

namespace kf {

namespace {
std::function<void()>& listener() {
  static std::function<void()> instance;
  return instance;
}
}  // namespace

void setDurableWriteListener(std::function<void()> newListener) {
  listener() = std::move(newListener);
}

void durableWriteDone() {
  if (const auto& notify = listener()) notify();
}

}  // namespace kf
