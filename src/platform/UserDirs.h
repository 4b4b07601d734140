#pragma once
// The desktop's named folders of the user (documents, pictures, …) as the desktop itself finds them: the
// XDG user-dirs file, user-dirs.dirs in $XDG_CONFIG_HOME (~/.config when unset), which the desktop's
// file manager and GLib read. Its lines have the form
//     XDG_DOCUMENTS_DIR="$HOME/Documents"
// with a value that is "$HOME" followed by a path, or an absolute path; other lines (comments, values
// of neither form) name nothing, and a later line for the same folder wins.
//
//   userDirInText  the folder a user-dirs text gives for `name` ("DOCUMENTS"), or none
//   userDir        the same from the user's own file, or none (no file, no line)
#include <optional>
#include <string>
#include <string_view>

namespace kf {

std::optional<std::string> userDirInText(std::string_view text, std::string_view name, std::string_view home);
std::optional<std::string> userDir(std::string_view name, std::string_view home);

}  // namespace kf
