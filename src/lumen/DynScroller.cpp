#include "lumen/DynScroller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "lumen/DynEvent.h"
#include "platform/Runtime.h"

DynScroller::DynScroller(kf::DisplayObject& placed) {
  name = placed.name;
  x = placed.x;
  y = placed.y;
  scaleX = placed.scaleX;
  scaleY = placed.scaleY;
  rotation = placed.rotation;
  alpha = placed.alpha;
  visible = placed.visible;
  picture = placed.picture;
  while (placed.numChildren() > 0) addChild(placed.removeChildAt(0));

  itens.reserve(MAX_POOL);
  for (int i = 0; i < MAX_POOL; ++i) {
    kf::DisplayObject* entry = getChildByName("item" + std::to_string(i));
    // The pool ends at the first missing name: with item0, item1 and item3 it holds two entries.
    if (!entry) break;
    placedY_[static_cast<size_t>(i)] = entry->y;
    itens.push_back(entry);
  }
  if (!itens.empty()) {
    itemHeight = static_cast<int>(itens[0]->height());
    // Spacing is the distance between the first two entries; a single entry has no neighbour, so
    // its height stands in.
    itemSpacing = itens.size() > 1 ? static_cast<int>(std::abs(itens[1]->y - itens[0]->y)) : itemHeight;
  }
  indicator = getChildByName("indicator");
}

DynScroller::~DynScroller() {
  // The stage outlives the list: its listeners must not call into a list that is gone.
  deactivate();
}

DynScroller* DynScroller::standIn(kf::DisplayObject& placed) {
  kf::DisplayObject* parent = placed.parent();
  if (!parent) return nullptr;
  // Read before the removal, so that the list takes the same depth among its siblings. The parent
  // owns the new list; the returned pointer does not.
  const int index = parent->childIndex(&placed);
  auto list = std::make_shared<DynScroller>(placed);
  parent->removeChild(&placed);
  return static_cast<DynScroller*>(parent->addChildAt(list, index));
}

void DynScroller::init(int lastIndex, int windowHeight, ItemSetFunc setFunc, ItemSelectFunc selectFunc,
                       int cap) {
  firstItemIndex = 0;
  firstItemIDPointer = 0;
  velocityY = 0;
  totalItens = lastIndex;
  viewHeight = windowHeight;
  setUpY_ = y;
  initialY = static_cast<int>(y);
  currentState = STATE_IDLE;
  totalHeight = (lastIndex + 1) * itemSpacing;
  maxVelocityY = cap;
  itemSetFunc = std::move(setFunc);
  itemSelectFunc = std::move(selectFunc);
  for (int i = 0; i < poolSize(); ++i) {
    kf::DisplayObject& entry = *itens[static_cast<size_t>(i)];
    entry.y = placedY_[static_cast<size_t>(i)];
    fill(entry, i);
  }
}

void DynScroller::glide(float distance) {
  if (currentState != STATE_IDLE) return;  // a finger on the list has it
  // A velocity v divided by INERTIA every frame travels v * INERTIA / (INERTIA - 1) in all.
  kf::Runtime::get().tweens().killTweensOf(*this);
  velocityY = std::clamp(velocityY + distance * (INERTIA - 1) / INERTIA,
                         -static_cast<double>(MAX_FLICK_VELOCITY), static_cast<double>(MAX_FLICK_VELOCITY));
  yDifference = static_cast<int>(y - static_cast<float>(currentY));
  checkBoundaries();
}

float DynScroller::bottomLimit() const {
  // The lowest y allowed, where the last entry meets the end of the view. With initialY 100, a
  // view of 300 and a total of 500 it is -100; a total of 200 would give 200, so min keeps a short
  // list at 100.
  return static_cast<float>(std::min(initialY, initialY + viewHeight - totalHeight));
}

void DynScroller::fitWindow(float dy, int windowHeight) {
  const int before = initialY;
  y += dy;
  setUpY_ += dy;
  initialY = static_cast<int>(setUpY_);
  currentY += initialY - before;
  viewHeight = windowHeight;
  kf::Tweens& tweens = kf::Runtime::get().tweens();
  tweens.shift(*this, kf::TweenProperty::Y, dy);
  // A window grown past the last entries: the list comes down to its new limit (the limits are whole
  // units, the list's place may not be: less than one unit beyond is where it was set up).
  if (!tweens.isTweening(*this) && y < bottomLimit() - 1) y = bottomLimit();
  catchUp();
  placeIndicator();
}

void DynScroller::setCustomInitialY(float position) {
  // The present y becomes the upper limit and the reference, so call this after init, while the
  // list is at its top and the ring is unrotated.
  currentY = static_cast<int>(y);
  y = position;
  if (y > static_cast<float>(currentY)) {
    y = static_cast<float>(currentY);
  } else if (y < bottomLimit()) {
    y = bottomLimit();
  }
  yDifference = static_cast<int>(y - static_cast<float>(currentY));
  if (yDifference < -(itemHeight + RECYCLE_MARGIN) && itemSpacing > 0) {
    const double past = yDifference + itemHeight + RECYCLE_MARGIN;
    // Counts the entries to skip, rounding up. If itemHeight plus RECYCLE_MARGIN is 70 and the
    // spacing 60, an offset of -200 leaves -130, and floor(-2.17) gives 3. The pool then moves
    // down 180 and starts at index 3, and currentY drops by 180, leaving an offset of -20.
    const int skipped = static_cast<int>(std::abs(std::floor(past / itemSpacing)));
    const int shift = skipped * itemSpacing;
    currentY -= shift;
    firstItemIDPointer = skipped;
    for (int i = 0; i < poolSize(); ++i) {
      kf::DisplayObject& entry = *itens[static_cast<size_t>(i)];
      entry.y += static_cast<float>(shift);
      fill(entry, skipped + i);
    }
  }
  placeIndicator();
}

void DynScroller::activateHorizontalScroll() {
  if (currentY == 0) currentY = static_cast<int>(y);
  activate();
}

void DynScroller::activate() {
  kf::Stage& stage = kf::Runtime::get().stage();
  DynEvent::addEventListener(stage, kf::EventType::PointerDown, kf::Listener::of<&DynScroller::onPress>(this),
                             context);
  DynEvent::addEventListener(*this, kf::EventType::EnterFrame, kf::Listener::of<&DynScroller::onFrame>(this),
                             context);
  DynEvent::addEventListener(stage, kf::EventType::PointerOut,
                             kf::Listener::of<&DynScroller::onPointerOut>(this), context);
  DynEvent::addEventListener(stage, kf::EventType::PointerUp, kf::Listener::of<&DynScroller::onRelease>(this),
                             context);
  DynEvent::addEventListener(stage, kf::EventType::Wheel, kf::Listener::of<&DynScroller::onWheel>(this),
                             context);
}

void DynScroller::deactivate() {
  if (!kf::Runtime::exists()) return;
  kf::Stage& stage = kf::Runtime::get().stage();
  DynEvent::removeEventListener(stage, kf::EventType::PointerDown,
                                kf::Listener::of<&DynScroller::onPress>(this), context);
  DynEvent::removeEventListener(*this, kf::EventType::EnterFrame,
                                kf::Listener::of<&DynScroller::onFrame>(this), context);
  DynEvent::removeEventListener(stage, kf::EventType::PointerOut,
                                kf::Listener::of<&DynScroller::onPointerOut>(this), context);
  DynEvent::removeEventListener(stage, kf::EventType::PointerUp,
                                kf::Listener::of<&DynScroller::onRelease>(this), context);
  DynEvent::removeEventListener(stage, kf::EventType::Wheel, kf::Listener::of<&DynScroller::onWheel>(this),
                                context);
}

float DynScroller::pointerY() const {
  // In the list's own coordinates, so the value changes when the list moves under a still finger.
  return globalToLocal(kf::Runtime::get().stage().pointerPosition(0)).y;
}

float DynScroller::pointerYInParent() const {
  const kf::Point at = kf::Runtime::get().stage().pointerPosition(0);
  return parent() ? parent()->globalToLocal(at).y : at.y;
}

void DynScroller::lookChanged(const kf::DisplayObject& entry) {
  const auto it = std::find(itens.begin(), itens.end(), &entry);
  if (it == itens.end()) return;
  pressFreeAt_[static_cast<size_t>(it - itens.begin())] =
      kf::Runtime::get().elapsedMillis() + CHANGED_LOOK_MILLIS;
}

// The pool view holding the element must not have changed its look a moment ago.
bool DynScroller::entryTakesPress(const kf::DisplayObject& element) const {
  for (const kf::DisplayObject* node = &element; node && node != this; node = node->parent()) {
    const auto it = std::find(itens.begin(), itens.end(), node);
    if (it != itens.end())
      return kf::Runtime::get().elapsedMillis() >= pressFreeAt_[static_cast<size_t>(it - itens.begin())];
  }
  return true;
}

// --- Press, frame, release ---

void DynScroller::onPress(const kf::Event& e) {
  if (takesPresses && !takesPresses()) return;
  currentState = STATE_SWIPING;
  onPressCount = 0;
  yDifference = 0;
  firstClickYPosition = pointerY();
  pressParentY_ = pointerYInParent();
  deltaY = 0;
  // A snap-back stops where it is; the inertia is kept, so a flick can add to a running fling.
  kf::Runtime::get().tweens().killTweensOf(*this);
  // On a list still flying the finger aimed at the list: whatever entry passes under it is chance.
  const bool still = std::abs(velocityY) <= SELECT_SPEED;
  if (!selectedObj && still && e.target && e.target->name == selectableObjectNamePattern &&
      entryTakesPress(*e.target)) {
    selectedObj = e.target;
    selectedRef_ = e.target->weak_from_this();
    selectedObj->scaleX -= PRESSED_SHRINK;
    selectedObj->scaleY -= PRESSED_SHRINK;
  }
}

void DynScroller::onFrame(const kf::Event&) {
  if (onPressCount < std::numeric_limits<int>::max()) ++onPressCount;
  if (currentState == STATE_SWIPING && onPressCount > onPressCountLimit) {
    currentState = STATE_SCROLLING;
    // Restarts the measurement, so that travel made while the press was still a possible flick
    // does not make the list jump.
    firstClickYPosition = pointerY();
  }

  bool settled = false;
  if (currentState == STATE_SCROLLING) {
    velocityY = 0;
    y += DRAG_GAIN * (pointerY() - firstClickYPosition);
    // The list moved under the finger: the step it leaves is -1.5 times the finger's.
    const float now = pointerY();
    const float step = now - firstClickYPosition;
    // These steps run against the drag, so deltaY has the opposite sign and onRelease negates it.
    deltaY = static_cast<int>(static_cast<float>(deltaY) + step);
    lastDy = static_cast<int>(step);
    firstClickYPosition = now;
  } else if (velocityY != 0) {
    y += static_cast<float>(velocityY);
    velocityY /= INERTIA;
    if (std::abs(velocityY) < 1) velocityY = 0;
    if (velocityY != 0) {
      checkBoundaries();
    } else {
      settled = true;
    }
  }

  // Refreshes yDifference, which the settled check below depends on.
  recycle();
  // A fling that dies past an end would leave the list there: it goes back as if it were still moving.
  if (settled) checkBoundaries();
  placeIndicator();
}

void DynScroller::onPointerOut(const kf::Event&) {
  releaseSelection(false);
}

void DynScroller::onRelease(const kf::Event&) {
  if (currentState == STATE_SWIPING) {
    // A flick: its impulse adds to a fling going its way or a faster one against it, else replaces it.
    // The finger's travel is measured outside the list, which a fling moves during the press.
    const int k = onPressCount == 0
                      ? 0
                      : static_cast<int>(DRAG_GAIN * (pointerYInParent() - pressParentY_) / onPressCount);
    const bool sameWay = (velocityY > 0 && k > 0) || (velocityY <= 0 && k <= 0);
    if (sameWay || std::abs(k) < std::abs(velocityY)) {
      velocityY += k;
    } else {
      velocityY = k;
    }
    maxVelocityY = MAX_FLICK_VELOCITY;
    velocityY = std::clamp(velocityY, -static_cast<double>(maxVelocityY), static_cast<double>(maxVelocityY));
    if (velocityY == 0) {
      // A tap on a list past an end (stopping its escape) sends it back rather than leaving it there.
      yDifference = static_cast<int>(y - static_cast<float>(currentY));
      checkBoundaries();
    }
  } else {
    checkBoundaries();
  }
  if (currentState == STATE_SCROLLING) {
    // The drag's travel over its frames (plus one) goes on as a fling, uncapped.
    velocityY = std::abs(deltaY) > FLING_TRAVEL && lastDy != 0
                    ? -deltaY / static_cast<double>(onPressCount - (onPressCountLimit - 1))
                    : 0;
  }
  currentState = STATE_IDLE;
  releaseSelection(true);
}

// The wheel moves the list as a drag of that much finger would, stopping a fling; past an end it escapes
// back as after a drag. A finger on the list wins.
void DynScroller::onWheel(const kf::Event& e) {
  if (takesPresses && !takesPresses()) return;
  if (currentState != STATE_IDLE) return;
  kf::Runtime::get().tweens().killTweensOf(*this);
  velocityY = 0;
  y += DRAG_GAIN * e.wheelY;
  catchUp();
  checkBoundaries();
  placeIndicator();
}

// --- Recycling and limits ---

void DynScroller::recycle() {
  const int n = poolSize();
  yDifference = static_cast<int>(y - static_cast<float>(currentY));
  if (n == 0) return;
  if (yDifference < -(itemHeight + RECYCLE_MARGIN) && firstItemIDPointer + n - 1 < totalItens) {
    kf::DisplayObject& top = *itens[static_cast<size_t>(firstItemIndex)];
    // The bottom entry is the slot before the top one in the ring: with five slots and the top in
    // 4, it is (4 + 4) % 5 = 3.
    const kf::DisplayObject& bottom = *itens[static_cast<size_t>((firstItemIndex + n - 1) % n)];
    top.y = bottom.y + static_cast<float>(itemSpacing);
    ++firstItemIDPointer;
    fill(top, firstItemIDPointer + n - 1);
    firstItemIndex = (firstItemIndex + 1) % n;
    // The reference moves with the new top entry, so the next threshold is measured from there.
    currentY -= itemSpacing;
  } else if (yDifference > 0 && firstItemIDPointer > 0) {
    kf::DisplayObject& bottom = *itens[static_cast<size_t>((firstItemIndex + n - 1) % n)];
    const kf::DisplayObject& top = *itens[static_cast<size_t>(firstItemIndex)];
    bottom.y = top.y - static_cast<float>(itemSpacing);
    --firstItemIDPointer;
    fill(bottom, firstItemIDPointer);
    firstItemIndex = (firstItemIndex + n - 1) % n;
    currentY += itemSpacing;
  }
}

// A jump farther than one entry: the pool shows the new place at once, not a view a frame.
void DynScroller::catchUp() {
  for (int i = 0; i <= totalItens; ++i) {
    const int first = firstItemIDPointer;
    recycle();
    if (firstItemIDPointer == first) break;
  }
}

void DynScroller::checkBoundaries() {
  // An end counts only when its data entry is in the pool, and a fling already heading back inside
  // is left alone.
  if (yDifference > 0 && firstItemIDPointer == 0 && velocityY >= 0) {
    escapeTo(static_cast<float>(currentY));
  } else if (y < bottomLimit() && velocityY <= 0 && firstItemIDPointer + poolSize() - 1 >= totalItens) {
    escapeTo(bottomLimit());
  }
}

void DynScroller::escapeTo(float position) {
  kf::Runtime::get().tweens().to(*this, {{kf::TweenProperty::Y, position}}, ESCAPE_SECONDS,
                                 kf::Ease::SineOut);
  currentState = STATE_IDLE;
  // Inertia must stop here, or onFrame would go on moving y against the tween.
  velocityY = 0;
}

// An entry past the last index shows nothing.
void DynScroller::fill(kf::DisplayObject& entry, int index) {
  entry.visible = index >= 0 && index <= totalItens;
  if (entry.visible && itemSetFunc) itemSetFunc(entry, index);
}

void DynScroller::placeIndicator() {
  // The indicator is a child of the list, so -scrolled cancels the list's own movement. With
  // initialY 0, a view of 300 and a total of 500, y = -100 is half the range: the indicator gets
  // 100 + 150 = 250, which appears 150 down the view.
  if (!indicator) return;
  const float scrolled = y - static_cast<float>(initialY);
  const int range = viewHeight - totalHeight;
  const float fraction = range != 0 ? scrolled / static_cast<float>(range) : 0;
  indicator->y = -scrolled + static_cast<float>(viewHeight) * fraction;
}

void DynScroller::releaseSelection(bool select) {
  if (!selectedObj) return;
  // The strong reference keeps the element alive through the callback, and the selection is
  // cleared first, so the callback finds none pending.
  const std::shared_ptr<kf::DisplayObject> element = selectedRef_.lock();
  selectedObj = nullptr;
  selectedRef_.reset();
  if (!element) return;
  element->scaleX = 1;
  element->scaleY = 1;
  if (select && itemSelectFunc) itemSelectFunc(*element);
}
