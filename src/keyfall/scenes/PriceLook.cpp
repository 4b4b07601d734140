/*
 * Switches a price picture between its two looks through one child's visibility and the label's
 * colour, passing over whichever part is null.
 */
#include "keyfall/scenes/PriceLook.h"

#include "platform/render/Artwork.h"

namespace {

uint32_t paletteColor(std::string_view name, uint32_t fallback) {
  auto rgb = kf::Artwork::color(name);
  return rgb ? rgb.value() : fallback;
}

}  // namespace

namespace PriceLook {

void show(kf::DisplayObject* face, kf::TextField* label, bool affordable) {
  // Both colours are looked up on the first call and kept; the fallback serves when the lookup
  // fails.
  static const uint32_t inkColor = paletteColor("night1", 0x1A1550);
  static const uint32_t quietColor = paletteColor("mist", 0xB9B4E6);
  if (kf::DisplayObject* look = face ? face->getChildByName("disabledLook") : nullptr)
    look->visible = !affordable;
  if (label) label->style.color = affordable ? inkColor : quietColor;
}

}  // namespace PriceLook
