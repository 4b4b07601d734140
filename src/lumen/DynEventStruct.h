#pragma once
// One subscription recorded by the context registry: target, event kind, handler and owner context.
#include <memory>
#include <string>

#include "platform/DisplayObject.h"
#include "platform/Event.h"

struct DynEventStruct {
  kf::DisplayObject* currentTarget = nullptr;  // identity of the target
  kf::EventType type = kf::EventType::EnterFrame;
  kf::Listener callFunction;
  std::string context;
  // The target is watched, not owned: a record outliving its target unsubscribes nothing.
  std::weak_ptr<kf::DisplayObject> watch;
  bool shared = false;  // whether the target was owned by a shared_ptr when recorded

  // All four fields equal: same target and handler (identity), same kind, same context.
  bool compare(const DynEventStruct& other) const {
    return currentTarget == other.currentTarget && type == other.type && callFunction == other.callFunction &&
           context == other.context;
  }
  // The target, or null when it is gone.
  kf::DisplayObject* liveTarget() const;
};
