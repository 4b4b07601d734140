#pragma once
// Artwork access for the round: symbols that may be missing or incomplete never stop a round.
//
//   loadSymbol   a symbol's display tree; an empty node (and one logged line) when it cannot be loaded
//   loadClip     the same for a symbol whose root is a clip; a clip of empty frames as a stand-in
//   framePart    a named part of one frame of a clip, or null
//   ROW_ART      the height a row is drawn at in the symbol files (the artwork's own units)
#include <memory>
#include <string_view>

#include "platform/Clip.h"
#include "platform/DisplayObject.h"

namespace RoundArt {

inline constexpr float ROW_ART = 256;

std::shared_ptr<kf::DisplayObject> loadSymbol(std::string_view symbol);
std::shared_ptr<kf::Clip> loadClip(std::string_view symbol, int frames);
kf::DisplayObject* framePart(const kf::Clip& clip, int frame, std::string_view name);
// A named part anywhere under `root`, as a clip; null when missing or not a clip.
kf::Clip* clipPart(const kf::DisplayObject& root, std::string_view name);

}  // namespace RoundArt
