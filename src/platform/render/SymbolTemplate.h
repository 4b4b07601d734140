#pragma once
// A parsed artwork symbol: the shape of its display tree, shared by every instance.
//
//   PartTemplate      one node: kind, name, placement, opacity, picture, text, children, clip frames
//   SymbolTemplate    the root part plus the palette swatches and text styles the file names
//   instantiate       a fresh display subtree; pictures are shared, never copied
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/DisplayObject.h"
#include "platform/Picture.h"
#include "platform/TextField.h"

namespace kf {

struct PartTemplate {
  enum class Kind : uint8_t { Node, Clip, Text };
  struct Frame;

  Kind kind = Kind::Node;
  std::string name;  // empty for a piece of drawing that only keeps the stacking order
  float x = 0;
  float y = 0;
  float scaleX = 1;
  float scaleY = 1;
  float rotation = 0;
  float alpha = 1;
  bool visible = true;
  std::shared_ptr<const Picture> picture;
  std::vector<PartTemplate> children;
  std::vector<Frame> frames;  // Clip
  // Text
  TextStyle style;
  std::string text;
  float fieldWidth = 0;
  float fieldHeight = 0;
  bool wrap = false;
  bool middle = false;
};

struct PartTemplate::Frame {
  std::string label;
  std::vector<PartTemplate> parts;
};

struct SymbolTemplate {
  std::string path;  // the file it came from
  PartTemplate root;
  std::map<std::string, uint32_t, std::less<>> swatches;     // shape parts with a plain fill: 0xRRGGBB
  std::map<std::string, TextStyle, std::less<>> textStyles;  // text parts
};

std::shared_ptr<DisplayObject> instantiate(const PartTemplate& part);

}  // namespace kf
