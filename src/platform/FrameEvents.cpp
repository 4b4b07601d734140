#include "platform/FrameEvents.h"

#include <algorithm>
#include <vector>

#include "platform/DisplayObject.h"

namespace kf {

namespace {

struct Entry {
  DisplayObject* target;
  Listener listener;
  bool live;
};

struct Registry {
  Registry() { entries.reserve(1024); }
  std::vector<Entry> entries;
  int liveCount = 0;
  int deadCount = 0;
  // Nesting depth of calls that walk `entries` by index; dead entries are only erased at depth 0 so
  // indices stay valid while a handler or a destructor re-enters.
  int busy = 0;
  bool broadcasting = false;
};

// Never destroyed: nodes that outlive static destruction still unsubscribe safely.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

void compactIfIdle(Registry& r) {
  if (r.busy != 0 || r.deadCount == 0) return;
  std::erase_if(r.entries, [](const Entry& e) { return !e.live; });
  r.deadCount = 0;
}

// Marks entry i dead; its listener is handed back so the caller can drop it once the walk is over
// (it may hold the last reference to an object whose destruction unsubscribes again).
Listener kill(Registry& r, size_t i) {
  Entry& e = r.entries[i];
  e.live = false;
  --r.liveCount;
  ++r.deadCount;
  Listener released = std::move(e.listener);
  e.listener = Listener{};
  return released;
}

}  // namespace

namespace FrameEvents {

void subscribe(DisplayObject* target, const Listener& listener) {
  if (!target || !listener || isSubscribed(target, listener)) return;
  Registry& r = registry();
  r.entries.push_back({target, listener, true});
  ++r.liveCount;
}

// cppcheck-suppress constParameter ; the signature pairs with subscribe()
void unsubscribe(DisplayObject* target, const Listener& listener) {
  Registry& r = registry();
  Listener released;  // outlives the walk on purpose
  ++r.busy;
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const Entry& e = r.entries[i];
    if (e.live && e.target == target && e.listener == listener) {
      released = kill(r, i);  // cppcheck-suppress unreadVariable
      break;
    }
  }
  --r.busy;
  compactIfIdle(r);
}

bool isSubscribed(const DisplayObject* target, const Listener& listener) {
  const std::vector<Entry>& entries = registry().entries;
  return std::any_of(entries.begin(), entries.end(),
                     [&](const Entry& e) { return e.live && e.target == target && e.listener == listener; });
}

bool hasSubscription(const DisplayObject* target) {
  const std::vector<Entry>& entries = registry().entries;
  return std::any_of(entries.begin(), entries.end(),
                     [&](const Entry& e) { return e.live && e.target == target; });
}

void unsubscribeAll(const DisplayObject* target) {
  Registry& r = registry();
  ++r.busy;
  for (size_t i = 0; i < r.entries.size(); ++i) {
    if (!r.entries[i].live || r.entries[i].target != target) continue;
    // Dies here; anything it destroys may re-enter, but only appends or marks entries.
    Listener released = kill(r, i);  // cppcheck-suppress unreadVariable
  }
  --r.busy;
  compactIfIdle(r);
}

void broadcast() {
  Registry& r = registry();
  if (r.broadcasting) return;  // a handler asking for another frame gets none
  r.broadcasting = true;
  ++r.busy;
  // Subscriptions added by handlers sit past `count` and start next frame.
  const size_t snapshot = r.entries.size();
  for (size_t i = 0; i < snapshot; ++i) {
    if (!r.entries[i].live) continue;
    DisplayObject* target = r.entries[i].target;
    // Copies keep both the handler's owner and the node alive through the call, even if the handler
    // unsubscribes itself or drops the node.
    Listener call = r.entries[i].listener;
    DisplayObject::Ptr keep = target->weak_from_this().lock();
    Event e;
    e.type = EventType::EnterFrame;
    e.target = target;
    e.currentTarget = target;
    call(e);
  }
  --r.busy;
  r.broadcasting = false;
  compactIfIdle(r);
}

int count() {
  return registry().liveCount;
}

}  // namespace FrameEvents

}  // namespace kf
