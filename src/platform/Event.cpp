/*
 * Maps each event type to a fixed text name through one stateless switch.
 */
#include "platform/Event.h"

namespace kf {

// Returns string literals, so the pointer is never null, stays valid for the whole run and must
// not be freed.
const char* eventTypeName(EventType type) {
  switch (type) {
    case EventType::EnterFrame:
      return "enterFrame";
    case EventType::PointerDown:
      return "pointerDown";
    case EventType::PointerUp:
      return "pointerUp";
    case EventType::PointerOut:
      return "pointerOut";
    case EventType::Click:
      return "click";
    case EventType::TouchBegin:
      return "touchBegin";
    case EventType::TouchEnd:
      return "touchEnd";
    case EventType::AddedToStage:
      return "addedToStage";
    case EventType::Resize:
      return "resize";
    case EventType::Wheel:
      return "wheel";
  }
  // Reached only by a value outside the enumerators, such as a cast 10; without a default case,
  // compilers can warn about an enumerator left out.
  return "unknown";
}

}  // namespace kf
