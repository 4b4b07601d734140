/*
 * Builds a live display subtree from a parsed part, depth first: a node of the class the kind
 * calls for, then its placement, then its children. The template is only read, so it can be
 * instantiated repeatedly.
 */
#include "platform/render/SymbolTemplate.h"

#include "platform/Clip.h"

namespace kf {
namespace {

void place(DisplayObject& node, const PartTemplate& part) {
  node.name = part.name;
  node.x = part.x;
  node.y = part.y;
  node.scaleX = part.scaleX;
  node.scaleY = part.scaleY;
  node.rotation = part.rotation;
  node.alpha = part.alpha;
  node.visible = part.visible;
  node.picture = part.picture;
}

}  // namespace

std::shared_ptr<DisplayObject> instantiate(const PartTemplate& part) {
  std::shared_ptr<DisplayObject> node;
  switch (part.kind) {
    case PartTemplate::Kind::Node:
      node = std::make_shared<DisplayObject>();
      break;
    case PartTemplate::Kind::Clip: {
      auto clip = std::make_shared<Clip>();
      for (const PartTemplate::Frame& frame : part.frames) {
        auto content = std::make_shared<DisplayObject>();
        // A frame's parts hang under one plain object, because the clip takes a single content
        // object per frame.
        for (const PartTemplate& p : frame.parts) content->addChild(instantiate(p));
        clip->addFrame(content, frame.label);
      }
      node = clip;
      break;
    }
    case PartTemplate::Kind::Text: {
      auto field = std::make_shared<TextField>();
      field->style = part.style;
      field->fieldWidth = part.fieldWidth;
      field->fieldHeight = part.fieldHeight;
      field->wrap = part.wrap;
      field->middle = part.middle;
      field->setText(part.text);
      node = field;
      break;
    }
  }
  // Every kind must have set node by now, as it is dereferenced here; a new Kind needs its own
  // case above.
  place(*node, part);
  for (const PartTemplate& child : part.children) node->addChild(instantiate(child));
  return node;
}

}  // namespace kf
