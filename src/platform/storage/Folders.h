#pragma once
// Folders whose new names survive a power cut: a name made in a folder (a file created or renamed, a
// folder made) reaches the device only once the folder itself is synced.
//
//   syncFolder    syncs one folder; false when it could not be opened or synced
//   makeFolders   makes a folder and each missing parent, syncing the folder that holds each new one
#include <string>

#include "platform/ErrorOr.h"

namespace kf {

bool syncFolder(const std::string& folder);
ErrorOr<void> makeFolders(const std::string& folder);

}  // namespace kf
