#pragma once
// The runner's JSON views: one snapshot of the game, and one line about a display object.
#include <nlohmann/json.hpp>

#include "app/App.h"
#include "platform/DisplayObject.h"

nlohmann::json takeSnapshot(App& app);
nlohmann::json inspectPart(const kf::DisplayObject& part);
