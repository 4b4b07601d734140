#pragma once
// The display tree.
//
//   DisplayObject  a node: transform, opacity, visibility, ordered named children, pointer flags,
//                  its own picture (artwork) drawn beneath its children, event subscriptions.
//   Clip           (Clip.h) a node with numbered pictures (frames, from 1) and frame labels.
//   TextField      (TextField.h) plain or rich text.
//   Stage          (Stage.h) the root: fit to the screen, input routing, per-frame broadcast.
//   nearestAmong   which of some nodes a node is, or lies inside (the button under a press)
//   childAs, descendantAs   a named part as the kind it is expected to be
//
// Every node is owned through std::shared_ptr (create with std::make_shared); a parent owns its
// children. Input, frame and tween code pin nodes through weak references, so a handler may safely
// remove or destroy the node it was called for. Coordinates are design units; y grows downward; rotation is
// in degrees, clockwise.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Event.h"
#include "platform/Geometry.h"

namespace kf {

class Stage;
class Picture;

class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
 public:
  using Ptr = std::shared_ptr<DisplayObject>;

  DisplayObject();
  virtual ~DisplayObject();
  DisplayObject(const DisplayObject&) = delete;
  DisplayObject& operator=(const DisplayObject&) = delete;

  // --- Properties (public: plain values, read and written directly) ---
  std::string name;
  float x = 0;
  float y = 0;
  float scaleX = 1;
  float scaleY = 1;
  float rotation = 0;  // degrees
  float alpha = 1;     // opacity 0..1
  bool visible = true;
  bool mouseEnabled = true;   // whether this object itself takes the pointer
  bool mouseChildren = true;  // whether its children take the pointer

  // The artwork drawn for this node itself, in local coordinates, beneath the children. May be null.
  std::shared_ptr<const Picture> picture;

  // Width and height: the local bounds (content and children) times the scale. Setting one changes the
  // scale on that axis so that the size matches (nothing happens for an object of zero size).
  float width() const;
  float height() const;
  void setWidth(float w);
  void setHeight(float h);

  // --- Tree ---
  DisplayObject* parent() const { return parent_; }
  Stage* stage() const;  // the stage this object is attached to, or null
  int numChildren() const { return static_cast<int>(children_.size()); }
  DisplayObject* childAt(int index) const;           // null when out of range
  int childIndex(const DisplayObject* child) const;  // -1 when not a child
  // Adds on top (or at index, clamped). A child of another parent is moved. Returns the child.
  DisplayObject* addChild(Ptr child);
  DisplayObject* addChildAt(Ptr child, int index);
  // Removes and returns ownership; null when not a child.
  Ptr removeChild(DisplayObject* child);
  Ptr removeChildAt(int index);
  void removeAllChildren();
  void removeFromParent();
  void setChildIndex(DisplayObject* child, int index);
  // The first direct child with this name (for a Clip, parts of the current frame count as children).
  virtual DisplayObject* getChildByName(std::string_view childName) const;
  // The first descendant with this name, depth first in display order.
  DisplayObject* findByName(std::string_view descendantName) const;
  Ptr self() { return shared_from_this(); }

  // Children as drawn (bottom first); a Clip also exposes its current frame's parts here.
  // fn must not add or remove children of this node.
  virtual void forEachChild(const std::function<void(DisplayObject&)>& fn) const;

  // --- Geometry ---
  Matrix localTransform() const;  // local to parent
  // Local to the given ancestor's space; the stage's (design) space when `ancestor` is null or is not
  // an ancestor.
  Matrix transformTo(const DisplayObject* ancestor) const;
  // Bounds of the content and every visible child, in the space of `space` (an ancestor, this object,
  // or null for design space). Empty rect when there is nothing.
  Rect bounds(const DisplayObject* space) const;
  Rect localBounds() const { return bounds(this); }
  // Bounding-box overlap in design space.
  bool hitTestObject(const DisplayObject& other) const;
  Point localToGlobal(Point p) const;
  Point globalToLocal(Point p) const;
  // Own drawn content (picture, text) in local space, without children.
  virtual Rect contentBounds() const;
  // Whether this object's own content covers the local point (its box, by default).
  virtual bool hitContent(Point local) const;
  // Whether this object and every ancestor are visible.
  bool visibleOnStage() const;

  // --- Events (see Event.h). One subscription per (type, listener); a second add does nothing. ---
  void addEventListener(EventType type, const Listener& listener);
  void removeEventListener(EventType type, const Listener& listener);
  bool hasEventListener(EventType type, const Listener& listener) const;
  bool hasEventListener(EventType type) const;
  // Calls this object's subscribers of e.type with currentTarget = this (safe against changes).
  void dispatch(Event& e);

  // A short description for debug listings: class and name.
  virtual std::string describe() const;

 protected:
  // Called on every node of a subtree as it joins or leaves a stage (before AddedToStage is sent).
  virtual void onAttached(Stage* stage);
  virtual void onDetached();
  // The nodes drawn beneath the children (a Clip's current frame parts), or null.
  virtual const std::vector<Ptr>* currentParts() const { return nullptr; }
  // Takes a part that is not among children_ (a Clip's frame part) out of this node; null if unknown.
  virtual Ptr takePart(DisplayObject* part);

  std::vector<Ptr> children_;

 private:
  friend class Stage;
  friend class Clip;
  struct Subscription {
    EventType type;
    Listener listener;
    bool live;
  };
  // Sets the stage of a whole subtree (no events).
  static void attachTree(DisplayObject& node, Stage* stage);
  static void detachTree(DisplayObject& node);
  // Sends AddedToStage to the node and every descendant still on the stage, parents first.
  static void announceAdded(DisplayObject& node);
  void compactListeners();

  DisplayObject* parent_ = nullptr;
  Stage* stage_ = nullptr;
  std::vector<Subscription> listeners_;
  int dispatching_ = 0;  // nesting depth of dispatch(); removals wait for it to reach 0
};

// The first of `target` and its ancestors, up to but not including `root`, that is one of `candidates`;
// null when none is. A press on a button's label finds the button.
DisplayObject* nearestAmong(DisplayObject* target, const DisplayObject* root,
                            const std::vector<DisplayObject*>& candidates);

// The named child (childAs) or descendant (descendantAs) of `parent` as a T; null when `parent` is null,
// nothing has that name, or it is another kind: artwork may lack a part, and the caller then goes without.
template <class T>
T* childAs(const DisplayObject* parent, std::string_view name) {
  return parent ? dynamic_cast<T*>(parent->getChildByName(name)) : nullptr;
}
template <class T>
T* descendantAs(const DisplayObject* parent, std::string_view name) {
  return parent ? dynamic_cast<T*>(parent->findByName(name)) : nullptr;
}

}  // namespace kf
