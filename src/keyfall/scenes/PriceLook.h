#pragma once
// A price on a list's button (a song's, an instrument's): the same look per currency in every list, and
// the quiet look while the player cannot afford it. The button's picture for the price holds a hidden
// part `disabledLook` over its pill and under its text `lbl`; a tap on either look opens the purchase
// (the shop when the player is short).
#include <cstdint>

#include "platform/DisplayObject.h"
#include "platform/TextField.h"

namespace PriceLook {

// Shows the price's picture `face` as affordable or not: the quiet pill and the number in mist, or the
// currency's pill and the number in the palette's dark ink.
void show(kf::DisplayObject* face, kf::TextField* label, bool affordable);

}  // namespace PriceLook
