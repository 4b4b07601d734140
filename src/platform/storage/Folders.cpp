/*
 * Creates folders so that their names are on the device before success is reported, by syncing
 * each new folder's parent.
 */
#include "platform/storage/Folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace kf {

namespace fs = std::filesystem;

bool syncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

ErrorOr<void> makeFolders(const std::string& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  // The missing ones, outermost first.
  std::vector<fs::path> missing;
  fs::path start = fs::path(folder).lexically_normal();
  if (start.filename().empty()) start = start.parent_path();  // "a/b/" names "a/b"
  // Climbs until a folder exists or a relative path runs out; the root is its own parent, hence
  // the break.
  for (fs::path p = start; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // A folder that someone else made meanwhile is no error here.
    fs::create_directory(*it, ec);
    if (ec) return Error{it->string() + ": cannot make the folder: " + ec.message()};
    const fs::path parent = it->parent_path();
    if (!syncFolder(parent.empty() ? "." : parent.string()))
      return Error{parent.string() + ": cannot sync the folder"};
  }
  // Catches a path that already exists as a file: nothing was missing, so the loop above made
  // nothing.
  if (!fs::is_directory(folder, ec)) return Error{folder + ": not a folder"};
  return {};
}

}  // namespace kf
