#include "platform/Stage.h"

#include <algorithm>
#include <cmath>

#include "platform/Clip.h"
#include "platform/FrameEvents.h"

namespace kf {

namespace {

DisplayObject::Ptr pin(DisplayObject* node) {
  return node ? node->weak_from_this().lock() : nullptr;
}

bool isAncestorOrSelf(const DisplayObject* ancestor, const DisplayObject* node) {
  for (const DisplayObject* n = node; n; n = n->parent()) {
    if (n == ancestor) return true;
  }
  return false;
}

// The deepest node holding both (either may be the other).
DisplayObject* commonAncestor(DisplayObject* a, DisplayObject* b) {
  for (DisplayObject* n = a; n; n = n->parent()) {
    if (isAncestorOrSelf(n, b)) return n;
  }
  return nullptr;
}

}  // namespace

Stage::Stage() {
  stage_ = this;
  name = "stage";
  playing_.reserve(256);
  clips_.reserve(256);
}

Stage::~Stage() {
  // The tree is taken down after this; its clips must not come back to a list that is gone.
  for (Clip* clip : playing_) clip->listedOn_ = nullptr;
  playing_.clear();
}

void Stage::listPlayingClip(Clip& clip) {
  playing_.push_back(&clip);
  clip.listedOn_ = this;
}

void Stage::unlistPlayingClip(Clip& clip) {
  std::erase(playing_, &clip);
  clip.listedOn_ = nullptr;
}

// --- Screen fit ---

void Stage::setScreenSize(int widthPixels, int heightPixels) {
  screenWidth_ = std::max(1, widthPixels);
  screenHeight_ = std::max(1, heightPixels);
}

void Stage::holdShape(bool hold) {
  if (hold && !held_) {
    const PixelArea area = gameArea();
    heldWidth_ = area.width;
    heldHeight_ = area.height;
  }
  held_ = hold;
}

PixelArea Stage::gameArea() const {
  if (!held_) return {0, 0, screenWidth_, screenHeight_};
  // The held shape scaled to fit, centred: bands above and below, or beside it.
  const double scale = std::min(static_cast<double>(screenWidth_) / heldWidth_,
                                static_cast<double>(screenHeight_) / heldHeight_);
  const int width = std::clamp(static_cast<int>(std::lround(heldWidth_ * scale)), 1, screenWidth_);
  const int height = std::clamp(static_cast<int>(std::lround(heldHeight_ * scale)), 1, screenHeight_);
  return {(screenWidth_ - width) / 2, (screenHeight_ - height) / 2, width, height};
}

float Stage::pixelsPerUnit() const {
  return static_cast<float>(static_cast<double>(gameArea().width) / kDesignWidth);
}

float Stage::additionalHeight() const {
  if (held_)
    return static_cast<float>(static_cast<double>(kDesignWidth) * heldHeight_ / heldWidth_ - kDesignHeight);
  return static_cast<float>(static_cast<double>(kDesignWidth) * screenHeight_ / screenWidth_ - kDesignHeight);
}

Matrix Stage::designToScreen() const {
  const PixelArea area = gameArea();
  double scale = static_cast<double>(area.width) / kDesignWidth;
  double shift = 0;  // design units between the screen's top edge and y = 0
  switch (align_) {
    case StageAlign::Top:
      shift = 0;
      break;
    case StageAlign::Center:
      shift = additionalHeight() / 2.0;
      break;
    case StageAlign::Bottom:
      shift = additionalHeight();
      break;
  }
  auto s = static_cast<float>(scale);
  return {s, 0, 0, s, static_cast<float>(area.x), static_cast<float>(area.y + shift * scale)};
}

Point Stage::screenToDesign(Point pixels) const {
  return designToScreen().inverted().apply(pixels);
}

Rect Stage::visibleArea() const {
  const Matrix m = designToScreen();
  const PixelArea area = gameArea();
  const float top = (static_cast<float>(area.y) - m.ty) / m.d;
  return {0, top, kDesignWidth, static_cast<float>(area.height) / m.d};
}

// --- Hit testing ---

Stage::Hit Stage::hitIn(DisplayObject& node, const Matrix& toDesign, Point p) {
  Hit result;
  // Children top first, then the frame parts beneath them, then the node's own content.
  auto visit = [&](const std::vector<Ptr>& list) -> bool {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      DisplayObject& child = **it;
      if (!child.visible) continue;
      Hit h = hitIn(child, toDesign * child.localTransform(), p);
      if (!h.covered) continue;
      result.covered = true;
      if (!node.mouseChildren) {
        // The node stands for its whole subtree (or lets it all through when it takes no pointer).
        result.target = node.mouseEnabled ? &node : nullptr;
        return true;
      }
      if (h.target) {
        result.target = h.target;
        return true;
      }
      // Covered only by nodes that take no pointer: look beneath them.
    }
    return false;
  };
  if (visit(node.children_)) return result;
  if (const std::vector<Ptr>* parts = node.currentParts()) {
    if (visit(*parts)) return result;
  }
  if (toDesign.determinant() != 0 && node.hitContent(toDesign.inverted().apply(p))) {
    result.covered = true;
    result.target = node.mouseEnabled ? &node : nullptr;
  }
  return result;
}

DisplayObject* Stage::hitTest(Point p) {
  Hit h = hitIn(*this, Matrix{}, p);
  return h.target == this ? nullptr : h.target;
}

// --- Input ---

void Stage::deliver(EventType type, DisplayObject* target, Point p, int touchId, float wheelY) {
  if (!target) return;
  Event e;
  e.type = type;
  e.wheelY = wheelY;
  e.target = target;
  e.stageX = p.x;
  e.stageY = p.y;
  e.touchId = touchId;
  // Each node and the next one up stay alive while the node's handlers run, even if they detach or
  // drop it; the walk then goes on to the parent it had.
  Ptr current = pin(target);
  for (DisplayObject* node = target; node;) {
    DisplayObject* up = node->parent();
    Ptr upKeep = pin(up);
    node->dispatch(e);
    node = up;
    current = std::move(upKeep);
  }
}

void Stage::updateOver(DisplayObject* now, Point p) {
  TouchState& t = touches_[0];
  Ptr old = t.over.lock();
  if (old.get() == now) return;
  t.over = now ? now->weak_from_this() : std::weak_ptr<DisplayObject>{};
  // Leaving empty space is no event, nor is leaving a node that is no longer shown.
  if (old && old.get() != this && old->stage() == this) deliver(EventType::PointerOut, old.get(), p, 0);
}

void Stage::touchDown(Point p, int touchId) {
  if (touchId < 0 || touchId >= kMaxTouches) return;
  TouchState& t = touches_[static_cast<size_t>(touchId)];
  t.down = true;
  t.known = true;
  t.position = p;
  DisplayObject* hit = hitTest(p);
  DisplayObject* target = hit ? hit : this;
  Ptr keep = pin(target);
  t.pressed = target->weak_from_this();
  if (touchId == 0) updateOver(target, p);
  deliver(EventType::TouchBegin, target, p, touchId);
  if (touchId == 0) deliver(EventType::PointerDown, target, p, 0);
}

void Stage::touchMove(Point p, int touchId) {
  if (touchId < 0 || touchId >= kMaxTouches) return;
  TouchState& t = touches_[static_cast<size_t>(touchId)];
  t.known = true;
  t.position = p;
  if (touchId != 0) return;
  DisplayObject* hit = hitTest(p);
  updateOver(hit ? hit : this, p);
}

void Stage::touchUp(Point p, int touchId) {
  if (touchId < 0 || touchId >= kMaxTouches) return;
  TouchState& t = touches_[static_cast<size_t>(touchId)];
  t.known = true;
  t.position = p;
  if (!t.down) {
    if (touchId == 0) touchMove(p, 0);
    return;
  }
  t.down = false;
  Ptr pressed = t.pressed.lock();
  t.pressed.reset();
  DisplayObject* hit = hitTest(p);
  DisplayObject* target = hit ? hit : this;
  Ptr keep = pin(target);
  if (touchId == 0) updateOver(target, p);
  deliver(EventType::TouchEnd, target, p, touchId);
  if (touchId != 0) return;
  deliver(EventType::PointerUp, target, p, 0);
  // Click only while both ends are still shown: a handler above may have taken either away.
  if (!pressed || pressed->stage() != this || target->stage() != this) return;
  DisplayObject* clicked = commonAncestor(pressed.get(), target);
  if (clicked) deliver(EventType::Click, clicked, p, 0);
}

void Stage::wheel(Point p, float dy) {
  // The mouse is where it scrolls, unless a button holds it elsewhere.
  if (!touches_[0].down) touchMove(p, 0);
  DisplayObject* hit = hitTest(p);
  DisplayObject* target = hit ? hit : this;
  Ptr keep = pin(target);
  deliver(EventType::Wheel, target, p, 0, dy);
}

Point Stage::pointerPosition(int touchId) const {
  if (touchId < 0 || touchId >= kMaxTouches) return {};
  return touches_[static_cast<size_t>(touchId)].position;
}

bool Stage::isTouchDown(int touchId) const {
  if (touchId < 0 || touchId >= kMaxTouches) return false;
  return touches_[static_cast<size_t>(touchId)].down;
}

// --- Frame ---

void Stage::runFrame() {
  // The tree may have moved under a resting pointer.
  if (touches_[0].known) {
    DisplayObject* hit = hitTest(touches_[0].position);
    updateOver(hit ? hit : this, touches_[0].position);
  }
  // Timelines first, from a copy of the list taken before any of them moves, so that nothing a frame
  // change triggers can disturb the walk.
  clips_.clear();
  for (Clip* clip : playing_) clips_.push_back(clip->weak_from_this());
  for (const std::weak_ptr<DisplayObject>& weak : clips_) {
    Ptr node = weak.lock();
    if (node && node->stage() == this) static_cast<Clip&>(*node).advanceTimeline();
  }
  clips_.clear();
  FrameEvents::broadcast();
}

std::string Stage::describe() const {
  return "Stage";
}

}  // namespace kf
