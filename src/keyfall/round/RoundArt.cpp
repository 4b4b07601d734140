/*
 * Loads symbols and looks up named parts in them, turning a failure into something the caller can
 * go on using: a logged line with a blank node or clip, or a null part.
 */
#include "keyfall/round/RoundArt.h"

#include <string>

#include "lumen/Log.h"
#include "platform/render/Artwork.h"

namespace RoundArt {

std::shared_ptr<kf::DisplayObject> loadSymbol(std::string_view symbol) {
  auto loaded = kf::Artwork::load(symbol);
  if (loaded) return loaded.release_value();
  Log::debug("ARTWORK: " + loaded.error().message);
  auto empty = std::make_shared<kf::DisplayObject>();
  empty->name = std::string(symbol);
  return empty;
}

std::shared_ptr<kf::Clip> loadClip(std::string_view symbol, int frames) {
  auto loaded = kf::Artwork::load(symbol);
  if (loaded) {
    if (auto clip = std::dynamic_pointer_cast<kf::Clip>(loaded.value())) return clip;
    Log::debug("ARTWORK: symbol \"" + std::string(symbol) + "\" is not a clip (data-clip)");
  } else {
    Log::debug("ARTWORK: " + loaded.error().message);
  }
  auto clip = std::make_shared<kf::Clip>();
  clip->name = std::string(symbol);
  for (int i = 0; i < frames; ++i) clip->addFrame(nullptr);
  return clip;
}

kf::DisplayObject* framePart(const kf::Clip& clip, int frame, std::string_view name) {
  const kf::DisplayObject* content = clip.frameContent(frame);
  if (!content) return nullptr;
  if (kf::DisplayObject* part = content->getChildByName(name)) return part;
  return content->findByName(name);
}

kf::Clip* clipPart(const kf::DisplayObject& root, std::string_view name) {
  kf::DisplayObject* part = root.getChildByName(name);
  if (!part) part = root.findByName(name);
  // dynamic_cast passes a null part through, so "not found" and "not a clip" give the same answer.
  return dynamic_cast<kf::Clip*>(part);
}

}  // namespace RoundArt
