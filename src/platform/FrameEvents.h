#pragma once
// The per-frame broadcast. Like the frame event of most 2-D runtimes, EnterFrame reaches every
// subscribed object, on the stage or not, in subscription order. DisplayObject::addEventListener
// routes EnterFrame subscriptions here.
#include "platform/Event.h"

namespace kf {

namespace FrameEvents {
void subscribe(DisplayObject* target, const Listener& listener);
void unsubscribe(DisplayObject* target, const Listener& listener);
bool isSubscribed(const DisplayObject* target, const Listener& listener);
bool hasSubscription(const DisplayObject* target);  // any listener of this node
// Drops every subscription of a node (called when it is destroyed).
void unsubscribeAll(const DisplayObject* target);
// Calls every subscriber once. Subscriptions added during the broadcast start next frame; ones removed
// during it are not called. Allocation-free in the steady state.
void broadcast();
int count();
}  // namespace FrameEvents

}  // namespace kf
