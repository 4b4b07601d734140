/*
 * Keeps a tree of nodes with their sizes, transforms and event listeners. A parent owns its
 * children through shared pointers, while parent_ and stage_ are plain back pointers that every
 * removal and destruction has to clear. Joining a stage takes two passes: attachTree marks the
 * whole branch, then announceAdded sends the events, so handlers find the branch complete.
 * Handlers may change the tree or the listeners while they run, which is why the event code pins
 * nodes, walks by index and delays deletions.
 */
#include "platform/DisplayObject.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/FrameEvents.h"
#include "platform/Picture.h"
#include "platform/Stage.h"

namespace kf {

namespace {

// A strong reference when the node is owned by a shared_ptr, so that it outlives a handler that
// drops the last other owner; empty otherwise.
DisplayObject::Ptr pin(DisplayObject* node) {
  return node ? node->weak_from_this().lock() : nullptr;
}

// Bounds of `node` (content and visible children) under the transform `toSpace`.
Rect boundsUnder(const DisplayObject& node, const Matrix& toSpace) {
  Rect result;
  Rect content = node.contentBounds();
  // Empty content is left out, so a bare container adds nothing of its own to the result.
  if (!content.empty()) result = toSpace.apply(content);
  node.forEachChild([&result, &toSpace](const DisplayObject& child) {
    // Hidden children do not count, but the starting node's own visible flag is not looked at.
    if (!child.visible) return;
    result = result.united(boundsUnder(child, toSpace * child.localTransform()));
  });
  return result;
}

}  // namespace

DisplayObject::DisplayObject() = default;

DisplayObject::~DisplayObject() {
  // Frame subscriptions are kept outside the node under its address, so they must go before the
  // address becomes invalid.
  FrameEvents::unsubscribeAll(this);
  // Children held elsewhere survive their parent: they must not point at it any more.
  for (const Ptr& child : children_) {
    if (child->parent_ != this) continue;
    child->parent_ = nullptr;
    if (child->stage_) detachTree(*child);
  }
}

// --- Size ---

float DisplayObject::width() const {
  // Measured in the parent's space, with scale and rotation applied. The position is left out
  // because it does not affect size.
  return boundsUnder(*this, Matrix::compose(0, 0, scaleX, scaleY, rotation)).width;
}

float DisplayObject::height() const {
  return boundsUnder(*this, Matrix::compose(0, 0, scaleX, scaleY, rotation)).height;
}

void DisplayObject::setWidth(float w) {
  if (!std::isfinite(w)) return;
  // Measured at scale 1, so a node whose scaleX is 0 can still be given a width again.
  float unscaled = boundsUnder(*this, Matrix::compose(0, 0, 1, scaleY, rotation)).width;
  if (rotation == 0 || std::fmod(std::fabs(rotation), 180.0f) == 0) {
    if (unscaled == 0) return;
    // Keeps mirroring: content 50 wide with scaleX -1 and w = 100 gets scaleX -2. Only the size of
    // w counts here, not its sign.
    scaleX = std::copysign(w / unscaled, scaleX == 0 ? 1.0f : scaleX);
    return;
  }
  // Rotated: scale the local x axis in proportion (exact for half turns, close for small angles).
  float current = width();
  // Nothing to scale in proportion to, and dividing by it would spoil scaleX.
  if (current == 0) return;
  scaleX *= w / current;
}

void DisplayObject::setHeight(float h) {
  if (!std::isfinite(h)) return;
  // The same method as setWidth, on the y axis: measured at scaleY 1, with the sign of scaleY
  // kept.
  float unscaled = boundsUnder(*this, Matrix::compose(0, 0, scaleX, 1, rotation)).height;
  if (rotation == 0 || std::fmod(std::fabs(rotation), 180.0f) == 0) {
    if (unscaled == 0) return;
    scaleY = std::copysign(h / unscaled, scaleY == 0 ? 1.0f : scaleY);
    return;
  }
  float current = height();
  if (current == 0) return;
  scaleY *= h / current;
}

// --- Tree ---

Stage* DisplayObject::stage() const {
  return stage_;
}

DisplayObject* DisplayObject::childAt(int index) const {
  if (index < 0 || index >= numChildren()) return nullptr;
  return children_[static_cast<size_t>(index)].get();
}

int DisplayObject::childIndex(const DisplayObject* child) const {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].get() == child) return static_cast<int>(i);
  }
  return -1;
}

DisplayObject* DisplayObject::addChild(Ptr child) {
  int top = numChildren();
  // A child already here will not add to the count, so its top place is one lower: with three
  // children, re-adding the first moves it to index 2.
  if (child && child->parent_ == this) top = std::max(0, top - 1);
  return addChildAt(std::move(child), top);
}

DisplayObject* DisplayObject::addChildAt(Ptr child, int index) {
  if (!child) return nullptr;
  // A node cannot hold itself or an ancestor, and the stage is always the root.
  for (const DisplayObject* n = this; n; n = n->parent_) {
    // Without this walk a cycle could form, and the loops that follow parent_ would not end.
    if (n == child.get()) return nullptr;
  }
  if (child->stage_ == child.get()) return nullptr;

  // Reordering only: the child stays on the stage and gets no new AddedToStage event. A clip's
  // frame part also has this parent but is missing from children_, so it takes the full path
  // below.
  if (child->parent_ == this && childIndex(child.get()) >= 0) {
    setChildIndex(child.get(), index);
    return child.get();
  }
  if (child->parent_) child->parent_->removeChild(child.get());

  // Out-of-range places are accepted: -5 means the bottom, 99 the top.
  index = std::clamp(index, 0, numChildren());
  DisplayObject* raw = child.get();
  children_.insert(children_.begin() + index, std::move(child));
  raw->parent_ = this;
  if (stage_) {
    // Holds the child while its handlers run, since one of them may remove it.
    Ptr keep = children_[static_cast<size_t>(index)];
    attachTree(*raw, stage_);
    announceAdded(*raw);
  }
  return raw;
}

DisplayObject::Ptr DisplayObject::removeChild(DisplayObject* child) {
  if (!child || child->parent_ != this) return nullptr;
  Ptr owned;
  int index = childIndex(child);
  if (index >= 0) {
    // Moved out before the erase, so the child survives and passes to the caller; ignoring the
    // result may destroy it.
    owned = std::move(children_[static_cast<size_t>(index)]);
    children_.erase(children_.begin() + index);
  } else {
    // Not an ordinary child, so it may be a frame part, which the clip's takePart gives up.
    owned = takePart(child);
    if (!owned) return nullptr;
  }
  // Cleared before detaching, so onDetached runs on a node that has already left its parent.
  owned->parent_ = nullptr;
  if (owned->stage_) detachTree(*owned);
  return owned;
}

DisplayObject::Ptr DisplayObject::removeChildAt(int index) {
  return removeChild(childAt(index));
}

// Empties from the top down. Frame parts of a clip are not in children_ and stay.
void DisplayObject::removeAllChildren() {
  while (!children_.empty()) removeChild(children_.back().get());
}

void DisplayObject::removeFromParent() {
  // The returned pointer is dropped, so this node may be destroyed here unless someone else owns
  // it.
  if (parent_) parent_->removeChild(this);
}

void DisplayObject::setChildIndex(DisplayObject* child, int index) {
  int from = childIndex(child);
  if (from < 0) return;
  // The target is the final index. From A B C D, moving A to 2 gives B C A D, and moving D to 1
  // gives A D B C.
  int to = std::clamp(index, 0, numChildren() - 1);
  auto first = children_.begin();
  if (from < to) {
    std::rotate(first + from, first + from + 1, first + to + 1);
  } else if (from > to) {
    std::rotate(first + to, first + from, first + from + 1);
  }
}

DisplayObject* DisplayObject::getChildByName(std::string_view childName) const {
  auto named = [childName](const Ptr& c) { return c->name == childName; };
  // Frame parts win over children of the same name. Only direct members are searched.
  if (const std::vector<Ptr>* parts = currentParts()) {
    auto it = std::find_if(parts->begin(), parts->end(), named);
    if (it != parts->end()) return it->get();
  }
  auto it = std::find_if(children_.begin(), children_.end(), named);
  return it != children_.end() ? it->get() : nullptr;
}

DisplayObject* DisplayObject::findByName(std::string_view descendantName) const {
  DisplayObject* found = nullptr;
  forEachChild([&found, descendantName](DisplayObject& child) {
    // forEachChild cannot be stopped, so the remaining calls do nothing. The search goes depth
    // first: a match inside an earlier child beats a later direct child.
    if (found) return;
    if (child.name == descendantName) {
      found = &child;
      return;
    }
    found = child.findByName(descendantName);
  });
  return found;
}

void DisplayObject::forEachChild(const std::function<void(DisplayObject&)>& fn) const {
  if (const std::vector<Ptr>* parts = currentParts()) {
    for (const Ptr& part : *parts) fn(*part);
  }
  // Parts come before children, as they are drawn beneath them. fn must not add or remove members,
  // because the lists are iterated directly.
  for (const Ptr& child : children_) fn(*child);
}

DisplayObject::Ptr DisplayObject::takePart(DisplayObject* /*part*/) {
  return nullptr;
}

void DisplayObject::onAttached(Stage* /*stage*/) {}

void DisplayObject::onDetached() {}

void DisplayObject::attachTree(DisplayObject& node, Stage* stage) {
  // Set before onAttached, which Clip relies on when it joins the stage's playing list. The hook
  // must not change this node's lists, as they are walked right after it.
  node.stage_ = stage;
  node.onAttached(stage);
  if (const std::vector<Ptr>* parts = node.currentParts()) {
    for (const Ptr& part : *parts) attachTree(*part, stage);
  }
  for (const Ptr& child : node.children_) attachTree(*child, stage);
}

void DisplayObject::detachTree(DisplayObject& node) {
  node.stage_ = nullptr;
  node.onDetached();
  // Only a clip's current frame needs this; parts of its other frames are not on the stage.
  if (const std::vector<Ptr>* parts = node.currentParts()) {
    for (const Ptr& part : *parts) detachTree(*part);
  }
  for (const Ptr& child : node.children_) detachTree(*child);
}

void DisplayObject::announceAdded(DisplayObject& node) {
  // Handlers may change the tree: walk by index, re-read the lists each step, keep each node alive
  // while it is visited and skip nodes that left the stage meanwhile.
  Ptr keep = pin(&node);  // cppcheck-suppress unreadVariable
  // An earlier handler may already have taken the node off the stage.
  if (!node.stage_) return;
  Event e;
  e.type = EventType::AddedToStage;
  e.target = &node;
  node.dispatch(e);
  for (size_t i = 0;; ++i) {
    const std::vector<Ptr>* parts = node.currentParts();
    if (!parts || i >= parts->size()) break;
    Ptr part = (*parts)[i];
    if (part->parent_ == &node && part->stage_) announceAdded(*part);
  }
  for (size_t i = 0; i < node.children_.size(); ++i) {
    Ptr child = node.children_[i];
    if (child->parent_ == &node && child->stage_) announceAdded(*child);
  }
}

// --- Geometry ---

Matrix DisplayObject::localTransform() const {
  return Matrix::compose(x, y, scaleX, scaleY, rotation);
}

Matrix DisplayObject::transformTo(const DisplayObject* ancestor) const {
  Matrix m;
  for (const DisplayObject* n = this; n && n != ancestor; n = n->parent_) {
    // Stops before the stage's own transform is applied, whatever ancestor was asked for.
    if (n->stage_ == n) break;  // the stage's own space is design space
    // Each parent multiplies on the left, so the innermost transform is applied to a point first.
    // The ancestor's own transform is not included.
    m = n->localTransform() * m;
  }
  return m;
}

Rect DisplayObject::bounds(const DisplayObject* space) const {
  Matrix m;
  if (space == this) {
    m = Matrix{};
  } else {
    bool isAncestor = false;
    for (const DisplayObject* n = parent_; n; n = n->parent_) {
      if (n == space) {
        isAncestor = true;
        break;
      }
    }
    // For an ancestor or null the walk up is enough. Otherwise it goes up to the root and back
    // down into space: unscaled and unrotated, a node at x 10 seen from a sibling at x 30 is
    // shifted by -20.
    m = (isAncestor || !space) ? transformTo(space)
                               : space->transformTo(nullptr).inverted() * transformTo(nullptr);
  }
  return boundsUnder(*this, m);
}

bool DisplayObject::hitTestObject(const DisplayObject& other) const {
  // Compares bounding rectangles in the root's space, not shapes, so rotated nodes can meet at
  // empty corners.
  return bounds(nullptr).intersects(other.bounds(nullptr));
}

Point DisplayObject::localToGlobal(Point p) const {
  return transformTo(nullptr).apply(p);
}

Point DisplayObject::globalToLocal(Point p) const {
  return transformTo(nullptr).inverted().apply(p);
}

Rect DisplayObject::contentBounds() const {
  return picture ? picture->bounds : Rect{};
}

bool DisplayObject::hitContent(Point local) const {
  return contentBounds().contains(local);
}

bool DisplayObject::visibleOnStage() const {
  // Checks the visible flags up to the root; stage_ is not consulted.
  for (const DisplayObject* n = this; n; n = n->parent_) {
    if (!n->visible) return false;
  }
  return true;
}

// --- Events ---

void DisplayObject::addEventListener(EventType type, const Listener& listener) {
  if (!listener) return;
  if (type == EventType::EnterFrame) {
    FrameEvents::subscribe(this, listener);
    return;
  }
  // Adding the same listener twice leaves one subscription. Entries already marked dead do not
  // count, so a handler can remove and re-add itself.
  if (hasEventListener(type, listener)) return;
  listeners_.push_back({type, listener, true});
}

void DisplayObject::removeEventListener(EventType type, const Listener& listener) {
  if (type == EventType::EnterFrame) {
    FrameEvents::unsubscribe(this, listener);
    return;
  }
  for (size_t i = 0; i < listeners_.size(); ++i) {
    Subscription& s = listeners_[i];
    if (!s.live || s.type != type || !(s.listener == listener)) continue;
    // Only marked here, because erasing during a dispatch would shift the indices the loop is
    // using.
    s.live = false;
    // Released only after the list is consistent again: it may own the last reference to something
    // whose destruction comes back here.
    Listener released = std::move(s.listener);  // cppcheck-suppress unreadVariable
    s.listener = Listener{};
    if (dispatching_ == 0) compactListeners();
    return;
  }
}

bool DisplayObject::hasEventListener(EventType type, const Listener& listener) const {
  if (type == EventType::EnterFrame) return FrameEvents::isSubscribed(this, listener);
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const Subscription& s) {
    return s.live && s.type == type && s.listener == listener;
  });
}

bool DisplayObject::hasEventListener(EventType type) const {
  if (type == EventType::EnterFrame) return FrameEvents::hasSubscription(this);
  return std::any_of(listeners_.begin(), listeners_.end(),
                     [type](const Subscription& s) { return s.live && s.type == type; });
}

void DisplayObject::dispatch(Event& e) {
  Ptr keep = pin(this);  // cppcheck-suppress unreadVariable
  e.currentTarget = this;
  ++dispatching_;
  // Subscriptions added by a handler wait for the next event.
  size_t count = listeners_.size();
  for (size_t i = 0; i < count && i < listeners_.size(); ++i) {
    if (!listeners_[i].live || listeners_[i].type != e.type) continue;
    // Called through a copy: the handler may remove itself or add listeners, and growing the
    // vector would move the stored one.
    Listener call = listeners_[i].listener;
    call(e);
    // Restored because a handler may have dispatched the same event on another node.
    e.currentTarget = this;
  }
  --dispatching_;
  // Dispatches can nest, so dead entries are erased only when the outermost one ends.
  if (dispatching_ == 0) compactListeners();
}

void DisplayObject::compactListeners() {
  std::erase_if(listeners_, [](const Subscription& s) { return !s.live; });
}

std::string DisplayObject::describe() const {
  return "DisplayObject \"" + name + "\"";
}

DisplayObject* nearestAmong(DisplayObject* target, const DisplayObject* root,
                            const std::vector<DisplayObject*>& candidates) {
  // Starts at the target itself and stops before root, so root is not returned even when it is a
  // candidate. With a null root the walk goes to the top.
  for (DisplayObject* node = target; node && node != root; node = node->parent()) {
    if (std::find(candidates.begin(), candidates.end(), node) != candidates.end()) return node;
  }
  return nullptr;
}

}  // namespace kf
