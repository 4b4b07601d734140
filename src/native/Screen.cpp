/*
 * Relates the real screen to the fixed design size and takes pictures of the game. The screen's
 * height over its width gives the extra height in design units, from which come the stage's
 * vertical shift and the picture's size. The measuring functions share the size and orientation
 * held in state, refreshed from the device except on a desktop. A dated picture picks a free name,
 * then follows the same path check, drawing and writing as a named one.
 */
#include "native/Screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Runtime.h"
#include "platform/render/SoftwareRenderer.h"

namespace fs = std::filesystem;

namespace Screen {
namespace {

// Phones and tablets report their resolution every time it is asked for: the window may have changed.
void refreshScreenSize() {
  // isDesktop() is also false when there is no runtime, so the runtime needs its own test before
  // get().
  if (!kf::Runtime::exists() || isDesktop()) return;
  const kf::DeviceInfo& device = kf::Runtime::get().device();
  // A device without a usable resolution keeps the last good one rather than dividing by zero.
  if (device.screenWidth <= 0 || device.screenHeight <= 0) return;
  state.customX = device.screenWidth;
  state.customY = device.screenHeight;
}

double proportion() {
  refreshScreenSize();
  return static_cast<double>(state.customY) / static_cast<double>(state.customX);
}

// How far the design moves down, in design units. With a 320 by 480 design on a 640 by 1136 screen
// the proportion is 1.775, the screen is 568 units high and the shift is 88: 44 when centred, 88
// at the bottom, 0 otherwise.
double translation() {
  const double shift = originalX * proportion() - originalY;
  switch (state.orientation) {
    case PORTRAIT_CENTER:
      return shift / 2;
    case PORTRAIT_BOTTOM:
      return shift;
    default:
      return 0;
  }
}

// The relative path under the documents folder, or why it may not be used: an outside text must not
// reach outside that folder.
kf::ErrorOr<fs::path> resolveInDocuments(std::string_view relativePath) {
  const std::string quoted = "screenshot path \"" + std::string(relativePath) + "\"";
  if (relativePath.empty()) return kf::Error{"screenshot path is empty"};
  // The system's file calls stop at a NUL, so the file opened would differ from the path checked
  // here.
  if (relativePath.find('\0') != std::string_view::npos)
    return kf::Error{quoted + " contains a NUL character"};
  const fs::path relative(relativePath);
  // Joining an absolute path with / would replace the documents folder instead of extending it.
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
    return kf::Error{quoted + " is absolute; it must be relative to the documents folder"};
  // Whole parts are compared, so "a..b.jpg" passes, while "a/../b.jpg" is refused even though it
  // would stay inside.
  if (std::any_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; }))
    return kf::Error{quoted + " leaves the documents folder (\"..\")"};
  // "shots/" ends in an empty file name and is refused here.
  if (!relative.has_filename() || relative.filename() == ".") return kf::Error{quoted + " names no file"};
  if (!kf::Runtime::exists() || kf::Runtime::get().device().documentsDir.empty())
    return kf::Error{"no documents folder to write " + quoted + " into"};
  return fs::path(kf::Runtime::get().device().documentsDir) / relative.lexically_normal();
}

}  // namespace

bool isDesktop() {
  if (!kf::Runtime::exists()) return false;
  return kf::Runtime::get().device().kind == kf::DeviceKind::Desktop;
}

float getProportion() {
  return static_cast<float>(proportion());
}

float getOriginalProportion() {
  return static_cast<float>(originalY) / static_cast<float>(originalX);
}

// Strictly more than 1.5: 640 by 960 is not long, 640 by 1136 is.
bool isScreenLong() {
  return proportion() > 1.5;
}

// The full shift in design units, whatever the orientation. For a 320 by 480 design on 640 by
// 1136, the design covers 960 pixels and the 176 left over make 88 units. A screen shorter than
// the design gives a negative result.
float getAdditionalHeight() {
  refreshScreenSize();
  const double designHeightPixels = static_cast<double>(originalY) * state.customX / originalX;
  return static_cast<float>((state.customY - designHeightPixels) * originalY / designHeightPixels);
}

void setStagePosition(kf::Stage& stage, int position) {
  if (position == PORTRAIT_TOP) stage.setAlign(kf::StageAlign::Top);
  if (position == PORTRAIT_BOTTOM) stage.setAlign(kf::StageAlign::Bottom);
  // Kept for translation(), which picks its share of the extra height by it.
  state.orientation = position;
}

float getMatrixTranslation() {
  return static_cast<float>(translation());
}

kf::Matrix translateMatrix(kf::Matrix matrix) {
  matrix.ty += getMatrixTranslation();
  return matrix;
}

void shiftLaidOut(kf::DisplayObject* part, float dy) {
  if (!part || dy == 0) return;
  part->y += dy;
  // A tween still heading for the old y would undo the move, so its values shift by the same
  // amount.
  if (kf::Runtime::exists()) kf::Runtime::get().tweens().shift(*part, kf::TweenProperty::Y, dy);
}

kf::ErrorOr<kf::Image> getScreenie(const kf::DisplayObject& object) {
  const double height = std::trunc(originalX * proportion());
  // Checked before the image is allocated, so an extreme screen shape cannot ask for an enormous
  // one.
  if (!(height >= 1 && height <= MAX_SCREENIE_HEIGHT)) {
    return kf::Error{"screen " + std::to_string(state.customX) + "x" + std::to_string(state.customY) +
                     " gives a screenshot height of " + std::to_string(static_cast<long long>(height)) +
                     " pixels; the most is " + std::to_string(MAX_SCREENIE_HEIGHT)};
  }
  // Alpha is forced to opaque and only the colour's low 24 bits are used: 0x00123456 becomes
  // 0xFF123456.
  const uint32_t background = 0xFF000000u | (state.globalColor & 0xFFFFFFu);
  kf::Image image;
  // The picture is as wide as the design, not the screen, so its size depends only on the screen's
  // proportion.
  image.resize(originalX, static_cast<int>(height), background);
  kf::SoftwareRenderer renderer;
  renderer.renderObject(object, image, translateMatrix(kf::Matrix{}), background);
  return image;
}

kf::ErrorOr<void> saveScreenie(const kf::DisplayObject& object, std::string_view relativePath) {
  // The path is settled first, so a refused one creates no folder and draws nothing.
  const fs::path path = TRY(resolveInDocuments(relativePath));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // The error code is tested, not the call's result, which is also false when the folder already
  // exists.
  if (ec) return kf::Error{path.parent_path().string() + ": cannot create folder: " + ec.message()};
  if (fs::is_directory(path, ec)) return kf::Error{path.string() + ": is a folder, not a file"};
  return TRY(getScreenie(object)).writeJpeg(path.string(), 100);
}

kf::ErrorOr<std::string> saveDatedScreenie(const kf::DisplayObject& object) {
  if (!kf::Runtime::exists() || kf::Runtime::get().device().documentsDir.empty())
    return kf::Error{"no documents folder to write a screenshot into"};
  const fs::path folder = kf::Runtime::get().device().documentsDir;
  const kf::DateTime::Fields t = kf::Runtime::get().now().local();
  std::array<char, 64> stamp{};
  // Names are exact to the second, in local time, with dots because some file systems forbid
  // colons.
  std::snprintf(stamp.data(), stamp.size(), "Keyfall %04d-%02d-%02d %02d.%02d.%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  constexpr int kMostTries = 1000;
  for (int n = 1; n <= kMostTries; ++n) {
    // The first try has no number; a second picture within the same second gets " (2)".
    const std::string name =
        std::string(stamp.data()) + (n > 1 ? " (" + std::to_string(n) + ")" : "") + ".jpg";
    std::error_code ec;  // a folder that cannot be looked into says why when written to
    if (fs::exists(folder / name, ec)) continue;
    // A failed write ends the search at once; only a taken name leads to the next number.
    TRY(saveScreenie(object, name));
    return name;
  }
  return kf::Error{"every name of " + std::string(stamp.data()) + " is taken in " + folder.string()};
}

}  // namespace Screen
