#pragma once
// A long vertical list shown through a small pool of entry views, the placed children item0 … item7
// taken in order while each exists. Entry views are recycled, at most one a frame, as they leave the
// window, so a list of any length keeps the same few views. The list follows a drag at 2.5 times the
// finger, carries on after a flick or a fling with an inertia that loses 1/1.08 of itself a frame, and
// escapes back to its top or bottom over 0.6 s when it runs past its first or last entry. A press on an
// element named "button" selects it (shrunk while held); its release hands it to the owner, a pointer-out
// anywhere cancels it. A press selects nothing while the list still runs faster than a few units a frame
// (the finger aimed at the list, not at an entry), nor on an entry whose look the owner has just changed.
// Everything is counted in frames. Positions are the list's y in its parent; the
// pointer is measured in the list's own space, so it moves when the list moves under a resting finger. A
// flick's strength is the finger's travel in the parent's space, so that a fling carrying the list under
// the finger does not count against the flick.
//
//   DynScroller(placed)        takes the place, the look and the children of a placed group; the pool
//   standIn                    puts a DynScroller in the place of a parent's placed group
//   init                       the last data index, the window height, the fill and selection callbacks
//   setCustomInitialY          opens the list at a remembered position (after init, before activation)
//   activateHorizontalScroll   takes the reference position if it has none, then activate
//   activate / deactivate      the stage's press, pointer-out, release and wheel and the frame, under
//                              "ctxScroller"
//   itens                      the pool, in pool order (the owner may refill every entry)
//   takesPresses               the owner's say on whether a press is the list's (none: every press is)
//   fitWindow                  the window moved and changed height: the list follows, keeping its place
//   lookChanged                the owner refilled an entry in answer to a tap: it takes no press a moment
//   glide                      a move of a given distance on the list's inertia (the arrow and page keys)
//
// Nothing here allocates while the list moves; the owner's fill callback runs for each recycled view.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DisplayObject.h"

class DynScroller : public kf::DisplayObject {
 public:
  static inline const std::string context = "ctxScroller";
  static constexpr std::string_view STATE_IDLE = "stateIdle";
  static constexpr std::string_view STATE_SWIPING = "stateSwiping";
  static constexpr std::string_view STATE_SCROLLING = "stateDragging";
  static constexpr int MAX_POOL = 8;
  static constexpr float DRAG_GAIN = 2.5f;        // list units per unit of finger travel
  static constexpr double INERTIA = 1.08;         // the velocity is divided by this every frame
  static constexpr int MAX_FLICK_VELOCITY = 210;  // units a frame, set at every release
  static constexpr int RECYCLE_MARGIN = 50;       // beyond an entry's height above the window
  static constexpr int FLING_TRAVEL = 20;         // drag steps summing to more than this fling on release
  static constexpr float PRESSED_SHRINK = 0.2f;
  static constexpr float ESCAPE_SECONDS = 0.6f;
  static constexpr double SELECT_SPEED = 3;  // units a frame; a press on a faster list selects nothing
  static constexpr int64_t CHANGED_LOOK_MILLIS = 300;  // an entry just refilled by a tap takes no press

  // Fills an entry view with the data of an index.
  using ItemSetFunc = std::function<void(kf::DisplayObject& entry, int index)>;
  // Takes the element released after its press.
  using ItemSelectFunc = std::function<void(kf::DisplayObject& element)>;

  // The placed group's children and look move into the list, which keeps its name and placement.
  explicit DynScroller(kf::DisplayObject& placed);
  ~DynScroller() override;

  // Replaces the placed group in its parent with a list built from it; null without a parent.
  static DynScroller* standIn(kf::DisplayObject& placed);

  // Puts the entry views back where they were placed and fills entry i with index i (an entry past the
  // last index is hidden). The velocity cap is accepted for the callers' sake: every release sets it to
  // MAX_FLICK_VELOCITY.
  void init(int lastIndex, int windowHeight = 1024, ItemSetFunc setFunc = {}, ItemSelectFunc selectFunc = {},
            int velocityCap = 400);
  // The position is kept within the limits; a place far down shows the entries of that place. Call it
  // on a list just set up (the pool in its placed order).
  void setCustomInitialY(float position);
  void activateHorizontalScroll();
  void activate();
  void deactivate();

  // --- State (public, as the owners, the snapshot and the tests read it) ---
  std::vector<kf::DisplayObject*> itens;
  int firstItemIndex = 0;
  int firstItemIDPointer = 0;
  int totalItens = -1;
  ItemSetFunc itemSetFunc;
  ItemSelectFunc itemSelectFunc;
  std::string_view currentState = STATE_IDLE;
  int yDifference = 0;
  int onPressCount = 0;
  int onPressCountLimit = 10;
  float firstClickYPosition = 0;
  double velocityY = 0;
  int currentY = 0;
  int viewHeight = 1024;
  int initialY = 0;
  int maxVelocityY = MAX_FLICK_VELOCITY;
  int itemHeight = 0;
  int itemSpacing = 0;
  int totalHeight = 0;
  int deltaY = 0;
  int lastDy = 0;
  kf::DisplayObject* indicator = nullptr;
  kf::DisplayObject* selectedObj = nullptr;
  std::string selectableObjectNamePattern = "button";
  // While set and false, a press is not the list's: it starts no drag and selects nothing, and a running
  // fling goes on. The owner refuses presses while something stands above the list (a window).
  std::function<bool()> takesPresses;

  // The window the list shows through moved down by dy and is now windowHeight tall (the screen changed
  // shape): the list moves with it, keeping its place in the entries, and rests within its new limits.
  void fitWindow(float dy, int windowHeight);
  // Sends the list gliding `distance` units (negative: towards its later entries) on its inertia, as a
  // flick that carries it that far would; its ends stop it as they stop a fling. For the keys that scroll.
  void glide(float distance);
  // The lowest the list may rest: its top limit when the entries fit in the window.
  float bottomLimit() const;
  // The entry view (one of itens) now shows another look for the same place, as a purchase leaves it: a
  // second tap of a quick double tap must not land on the new look's action.
  void lookChanged(const kf::DisplayObject& entry);

 private:
  void onPress(const kf::Event& e);
  void onFrame(const kf::Event& e);
  void onPointerOut(const kf::Event& e);
  void onRelease(const kf::Event& e);
  void onWheel(const kf::Event& e);
  void recycle();
  void catchUp();
  void checkBoundaries();
  void escapeTo(float position);
  void fill(kf::DisplayObject& entry, int index);
  void placeIndicator();
  void releaseSelection(bool select);
  float pointerY() const;
  float pointerYInParent() const;
  bool entryTakesPress(const kf::DisplayObject& element) const;
  int poolSize() const { return static_cast<int>(itens.size()); }

  std::array<float, MAX_POOL> placedY_{};  // each entry view's y as placed, for init
  float setUpY_ = 0;                       // the list's y at init (initialY is its whole part)
  std::weak_ptr<kf::DisplayObject> selectedRef_;
  std::array<int64_t, MAX_POOL> pressFreeAt_{};  // per pool view: the clock (ms) from which it takes presses
  float pressParentY_ = 0;                       // the finger at the press, in the parent's space
};
