#pragma once
// The context registry: every subscription of the game goes through here, recorded with the context
// (owner) name, so that a whole owner's subscriptions can be dropped with one call.
//
//   addEventListener / removeEventListener     one subscription, under a context (default "MAIN")
//   stopAllContextEventListeners               drop every record of one context
//   stopAllEventListeners                      drop everything
//   pauseAllEventListeners / unpause…          detach / re-attach every recorded handler
//   printEventList                             listing to the debug log
#include <string>
#include <string_view>
#include <vector>

#include "lumen/DynEventStruct.h"

namespace DynEvent {

inline constexpr std::string_view MAIN = "MAIN";

void addEventListener(kf::DisplayObject& target, kf::EventType type, const kf::Listener& handler,
                      std::string_view context = MAIN);
void removeEventListener(kf::DisplayObject& target, kf::EventType type, const kf::Listener& handler,
                         std::string_view context = MAIN);
void pauseAllEventListeners();
void unpauseAllEventListeners();
void stopAllContextEventListeners(std::string_view context = MAIN);
void stopAllEventListeners();
void printEventList();

// The records in order (empty when the registry was never created).
const std::vector<DynEventStruct>& records();
// Forget the registry entirely, as before first use (tests).
void reset();

}  // namespace DynEvent
