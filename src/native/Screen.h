#pragma once
// Fitting the 768 by 1024 design to the device's screen: the stage shows the design at full width,
// aligned to the bottom, so a screen taller than 3:4 shows extra height above y = 0. Also grabs the
// visible picture as an image for sharing.
//
//   originalX/Y, state      the design size; the screen size in pixels (customX/Y), the stage
//                           position last set (orientation), the grab background (globalColor)
//   getProportion / getOriginalProportion / isScreenLong   screen height over width
//   getAdditionalHeight     design units shown above y = 0 (negative on screens wider than 3:4)
//   setStagePosition        aligns the stage to the top or bottom edge
//   getMatrixTranslation / translateMatrix   vertical shift from design space to the visible picture
//   getScreenie / saveScreenie               the visible picture as an image / as a JPEG file
//   saveDatedScreenie                        the same, named after the time it was taken
//
// On a phone or tablet every query reads the screen resolution again (the device's, from the
// runtime); on a desktop system (kf::DeviceKind::Desktop) the size stays 640 by 1136.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DisplayObject.h"
#include "platform/ErrorOr.h"
#include "platform/Geometry.h"
#include "platform/Stage.h"
#include "platform/render/Image.h"

namespace Screen {

inline constexpr int LANDSCAPE_LEFT = 1;
inline constexpr int LANDSCAPE_CENTER = 2;
inline constexpr int LANDSCAPE_RIGHT = 3;
inline constexpr int PORTRAIT_TOP = 4;
inline constexpr int PORTRAIT_CENTER = 5;
inline constexpr int PORTRAIT_BOTTOM = 6;

// The design size, 768 by 1024 units: the stage's, in the game's own terms.
inline constexpr int originalX = static_cast<int>(kf::kDesignWidth);
inline constexpr int originalY = static_cast<int>(kf::kDesignHeight);
// The module's state, in one object so that a new start is one assignment (`state = {}`).
struct State {
  int customX = 640;  // the screen size in pixels
  int customY = 1136;
  int orientation = PORTRAIT_CENTER;  // the stage position last set
  uint32_t globalColor = 0xFFFFFF;    // a grab's background, 0xRRGGBB
};
inline State state;

// A grab taller than this many pixels is refused (an absurd screen size would ask for gigabytes).
inline constexpr int MAX_SCREENIE_HEIGHT = 16384;

// Whether the device reports a desktop system, whose screen size the scenes do not follow.
bool isDesktop();
float getProportion();
float getOriginalProportion();
bool isScreenLong();
float getAdditionalHeight();
void setStagePosition(kf::Stage& stage, int position);
float getMatrixTranslation();
kf::Matrix translateMatrix(kf::Matrix matrix);

// Moves a laid-out part down by dy design units, and any animation of its y under way by as much, so that
// a part sliding into place slides into the moved place. Nothing for a null part.
void shiftLaidOut(kf::DisplayObject* part, float dy);

// 768 pixels wide, 768 × getProportion high, filled with globalColor, with `object` drawn (by its own
// content, not its placement) shifted down by getMatrixTranslation.
kf::ErrorOr<kf::Image> getScreenie(const kf::DisplayObject& object);
// Writes the grab as a JPEG (quality 100) at `relativePath` under the documents folder, replacing any
// file there and creating missing folders. Absolute paths and ".." components are refused.
kf::ErrorOr<void> saveScreenie(const kf::DisplayObject& object, std::string_view relativePath);
// Writes the grab in the documents folder itself under a name a person looks for, the device clock's
// local time: "Keyfall 2027-01-03 17.42.05.jpg", or "… (2).jpg" and on when that is taken, so no
// picture replaces another. The name written, or why none was.
kf::ErrorOr<std::string> saveDatedScreenie(const kf::DisplayObject& object);

}  // namespace Screen
