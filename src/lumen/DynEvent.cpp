/*
 * Records each subscription beside the target's own listener, so that listeners can be detached by
 * owner context, all together, or paused and attached again. Adding and removing build a record
 * and compare it with the stored ones; the bulk operations walk the list. Pausing leaves the
 * records in place, and unpausing subscribes from them again, while the stop calls take them out
 * for good.
 */
#include "lumen/DynEvent.h"

#include <optional>
#include <utility>

#include "lumen/Log.h"

// A target that no shared_ptr owned when it was recorded cannot be watched, so its plain pointer
// is returned unchecked: it must outlive the record.
kf::DisplayObject* DynEventStruct::liveTarget() const {
  if (!shared) return currentTarget;
  return watch.expired() ? nullptr : currentTarget;
}

namespace DynEvent {
namespace {

// Created on first use; "never created" is a state of its own (the stop operations log it).
std::optional<std::vector<DynEventStruct>> registry;

std::vector<DynEventStruct>& list() {
  if (!registry) registry.emplace().reserve(256);
  return *registry;
}

DynEventStruct makeRecord(kf::DisplayObject& target, kf::EventType type, const kf::Listener& handler,
                          std::string_view context) {
  DynEventStruct r;
  r.currentTarget = &target;
  r.type = type;
  r.callFunction = handler;
  r.context = std::string(context);
  r.watch = target.weak_from_this();
  // weak_from_this is empty for an object no shared_ptr owns, including one still in its
  // constructor, so an expired watch here means unwatchable, not gone.
  r.shared = !r.watch.expired();
  return r;
}

void unsubscribe(const DynEventStruct& r) {
  if (kf::DisplayObject* t = r.liveTarget()) t->removeEventListener(r.type, r.callFunction);
}

void subscribe(const DynEventStruct& r) {
  if (kf::DisplayObject* t = r.liveTarget()) t->addEventListener(r.type, r.callFunction);
}

// Taking the records out before unsubscribing keeps the registry consistent when dropping a
// record releases an object whose destructor registers or removes subscriptions itself.
void drop(std::vector<DynEventStruct>& dropped) {
  for (const DynEventStruct& r : dropped) unsubscribe(r);
  dropped.clear();
}

}  // namespace

void addEventListener(kf::DisplayObject& target, kf::EventType type, const kf::Listener& handler,
                      std::string_view context) {
  DynEventStruct r = makeRecord(target, type, handler, context);
  auto& l = list();
  for (const DynEventStruct& existing : l) {
    // An equal record means neither a second record nor a second subscription; the same handler
    // under another context is recorded separately.
    if (existing.compare(r)) return;
  }
  l.push_back(r);
  target.addEventListener(type, handler);
}

void removeEventListener(kf::DisplayObject& target, kf::EventType type, const kf::Listener& handler,
                         std::string_view context) {
  if (!registry) return;
  const DynEventStruct probe = makeRecord(target, type, handler, context);
  auto& l = *registry;
  for (auto it = l.begin(); it != l.end(); ++it) {
    if (it->compare(probe)) {
      // Moved out before the erase, so the handler stays alive until it is unsubscribed, and the
      // loop is finished with the list should that call change it.
      DynEventStruct removed = std::move(*it);
      l.erase(it);
      unsubscribe(removed);
      return;
    }
  }
}

void pauseAllEventListeners() {
  auto records = list();  // a copy: handlers may be released by their unsubscription
  for (const DynEventStruct& r : records) unsubscribe(r);
}

void unpauseAllEventListeners() {
  auto records = list();
  for (const DynEventStruct& r : records) subscribe(r);
}

void stopAllContextEventListeners(std::string_view context) {
  if (!registry) {
    Log::debug("INICIALIZAR VETOR DE EVENTOS.");
    registry.emplace();
    return;
  }
  std::vector<DynEventStruct> kept;
  std::vector<DynEventStruct> dropped;
  kept.reserve(registry->capacity());
  for (DynEventStruct& r : *registry) (r.context == context ? dropped : kept).push_back(std::move(r));
  registry = std::move(kept);
  drop(dropped);
}

void stopAllEventListeners() {
  if (!registry) {
    Log::debug("INICIALIZAR VETOR DE EVENTOS.");
    registry.emplace();
    return;
  }
  std::vector<DynEventStruct> dropped = std::move(*registry);
  registry.emplace().reserve(256);
  drop(dropped);
}

void printEventList() {
  Log::debug("----------------- EVENT STACK --------------------------");
  // list() creates a missing registry, so after a listing the stop calls no longer take their
  // "never created" branch.
  for (const DynEventStruct& r : list()) {
    const kf::DisplayObject* t = r.liveTarget();
    Log::debug(std::string(kf::eventTypeName(r.type)) + ": " + (t ? t->describe() : "(gone)") + "/" +
               r.context);
  }
  Log::debug("LENGTH: " + std::to_string(list().size()));
}

const std::vector<DynEventStruct>& records() {
  static const std::vector<DynEventStruct> none;
  return registry ? *registry : none;
}

void reset() {
  // Discards the records without unsubscribing anything from the targets.
  registry.reset();
}

}  // namespace DynEvent
