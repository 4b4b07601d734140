#include "app/Snapshot.h"

#include "keyfall/Game.h"
#include "keyfall/MMLManager.h"
#include "keyfall/Main.h"
#include "keyfall/PopUp.h"
#include "keyfall/SharedInterface.h"
#include "platform/Clip.h"
#include "platform/TextField.h"

nlohmann::json takeSnapshot(App& app) {
  Main& shell = app.shell();
  nlohmann::json s;
  s["frame"] = app.runtime().frame();
  s["scene"] = shell.currentContext;
  s["popup"] = shell.popUpWindow ? shell.popUpWindow->snapshot() : nlohmann::json(nullptr);
  s["topBar"] = shell.topBar != nullptr;
  s["bottomBar"] = shell.bottomBar != nullptr;
  s["dateStatus"] = shell.dateStatus;
  s["player"] = SharedInterface::playerSnapshot();
  const Game* round = Game::current();
  s["round"] = round ? round->snapshot() : nlohmann::json(nullptr);
  s["lastGamePlayedMeta"] = Game::lastGamePlayedMetaJson();
  nlohmann::json notes = nlohmann::json::array();
  for (const auto& n : MMLManager::takeStartedNotes()) {
    notes.push_back({{"frame", n.frame}, {"track", n.track}, {"text", n.text}});
  }
  s["notes"] = std::move(notes);
  return s;
}

nlohmann::json inspectPart(const kf::DisplayObject& part) {
  const kf::Point origin = part.localToGlobal({0, 0});
  nlohmann::json j;
  j["name"] = part.name;
  j["x"] = part.x;
  j["y"] = part.y;
  j["stageX"] = origin.x;
  j["stageY"] = origin.y;
  j["width"] = part.width();
  j["height"] = part.height();
  j["scaleX"] = part.scaleX;
  j["scaleY"] = part.scaleY;
  j["rotation"] = part.rotation;
  j["alpha"] = part.alpha;
  j["visible"] = part.visibleOnStage();
  const auto* clip = dynamic_cast<const kf::Clip*>(&part);
  j["frame"] = clip ? clip->currentFrame() : 1;
  j["totalFrames"] = clip ? clip->totalFrames() : 1;
  const auto* text = dynamic_cast<const kf::TextField*>(&part);
  j["text"] = text ? nlohmann::json(text->text()) : nlohmann::json(nullptr);
  return j;
}
