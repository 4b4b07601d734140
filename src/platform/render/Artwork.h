#pragma once
// The game's artwork: symbols drawn as SVG files, assets/<symbol>.svg (conventions in docs/artwork.md).
//
//   setAssetDir / assetDir   the folder of the symbol files ("assets" until set)
//   load                     a fresh display subtree of a symbol; the parsed file and its pictures are
//                            cached and shared between instances
//   loadInto                 the same, made into an existing node: a scene or a bar that is its artwork
//   color                    a palette colour by name (the swatches of assets/style.svg)
//   textStyle                a step of the type scale by name (the text samples of assets/style.svg)
//   clearCache               forget every parsed file (after the files changed)
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/DisplayObject.h"
#include "platform/ErrorOr.h"
#include "platform/TextField.h"

namespace kf::Artwork {

void setAssetDir(std::string dir);
const std::string& assetDir();

// The symbol's root is named after it. A name other than letters, digits, '_' and '-' is refused, so a
// symbol name can never point outside the asset folder.
ErrorOr<std::shared_ptr<DisplayObject>> load(std::string_view symbol);
// The symbol's root becomes `node`: the root's picture is the node's picture, its parts the node's
// children (after any it has). The node keeps its name and placement. Nothing changes on an error.
ErrorOr<void> loadInto(DisplayObject& node, std::string_view symbol);

// 0xRRGGBB.
ErrorOr<uint32_t> color(std::string_view name);
ErrorOr<TextStyle> textStyle(std::string_view name);

void clearCache();

}  // namespace kf::Artwork
