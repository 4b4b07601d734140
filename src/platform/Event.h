#pragma once
// Events of display objects and the comparable handler reference used to subscribe to them.
#include <cstdint>
#include <memory>

namespace kf {

class DisplayObject;

enum class EventType : uint8_t {
  EnterFrame,    // once per frame, to every subscriber, in subscription order
  PointerDown,   // the primary pointer (mouse, or touch 0) pressed over the target
  PointerUp,     // the primary pointer released over the target
  PointerOut,    // the primary pointer left the target while over it
  Click,         // pressed and released over the same target
  TouchBegin,    // any touch point pressed over the target
  TouchEnd,      // any touch point released over the target
  AddedToStage,  // the target (or an ancestor) was attached to the stage
  Resize,        // to the stage: the game's area on the screen changed its size (Runtime::setScreenSize)
  Wheel,         // a mouse wheel or a touchpad's scroll over the target; wheelY > 0 pulls the content down
};
constexpr int kEventTypeCount = 10;
const char* eventTypeName(EventType type);

struct Event {
  EventType type = EventType::EnterFrame;
  DisplayObject* target = nullptr;         // the object the event happened on (deepest under the pointer)
  DisplayObject* currentTarget = nullptr;  // the object whose subscription is being called
  float stageX = 0;                        // pointer position in design units
  float stageY = 0;
  int touchId = 0;   // 0 for the mouse and the first finger
  float wheelY = 0;  // Wheel: design units the content under the pointer is asked to move down
};

// A handler reference with identity: two Listeners are equal when they call the same function on the
// same object. Copying never allocates. `keepAlive` (not part of identity) lets a fire-and-forget object
// such as a frame timer live exactly as long as some subscription holds it.
class Listener {
 public:
  Listener() = default;

  template <auto Method, class T>
  static Listener of(T* object) {
    Listener l;
    l.object_ = object;
    l.call_ = [](void* o, const Event& e) { (static_cast<T*>(o)->*Method)(e); };
    return l;
  }
  template <auto Method, class T>
  static Listener owning(const std::shared_ptr<T>& object) {
    Listener l = of<Method>(object.get());
    l.keepAlive_ = object;
    return l;
  }
  static Listener of(void (*function)(const Event&)) {
    Listener l;
    l.object_ = reinterpret_cast<void*>(function);
    l.call_ = [](void* f, const Event& e) { reinterpret_cast<void (*)(const Event&)>(f)(e); };
    return l;
  }

  explicit operator bool() const { return call_ != nullptr; }
  void operator()(const Event& e) const {
    if (call_) call_(object_, e);
  }
  bool operator==(const Listener& o) const { return object_ == o.object_ && call_ == o.call_; }
  const void* object() const { return object_; }

 private:
  void* object_ = nullptr;
  void (*call_)(void*, const Event&) = nullptr;
  std::shared_ptr<void> keepAlive_;
};

}  // namespace kf
