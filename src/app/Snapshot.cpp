/*
 * Describes the running game as JSON for whoever drives it. takeSnapshot collects the state of the
 * whole app, calling one helper per larger member, while inspectPart describes a single display
 * object. The helpers read the shell, the static state of the game's classes and, in a headless
 * run, the record of shares, opened addresses and alerts. Those last three cover the time since
 * the previous snapshot, so taking one changes what the next will hold.
 */
#include "app/Snapshot.h"

#include "keyfall/bars/PopUp.h"
#include "keyfall/main/Main.h"
#include "keyfall/music/MMLManager.h"
#include "keyfall/player/Backendless.h"
#include "keyfall/player/SharedInterface.h"
#include "keyfall/round/Game.h"
#include "keyfall/scenes/BonusScreen.h"
#include "lumen/DynScroller.h"
#include "native/AdManager.h"
#include "native/HeadlessRecord.h"
#include "native/HouseNetwork.h"
#include "native/NotificationManager.h"
#include "native/RecordingNotificationService.h"
#include "platform/Clip.h"
#include "platform/TextField.h"

using nlohmann::json;

// One function per member of the snapshot, each reading its own subject. A member whose subject the game
// does not have keeps its empty form (null or []), so that a driver can rely on every key.
namespace {

// Starts as an explicit array because a default json value is null: without notes the member must
// read [].
json notesMember() {
  json notes = json::array();
  for (const auto& n : MMLManager::takeStartedNotes()) {
    // A braced list whose entries are all pairs starting with a string becomes a JSON object, not
    // a nested array; the other members are built the same way.
    notes.push_back({{"frame", n.frame}, {"track", n.track}, {"text", n.text}, {"voice", n.voice}});
  }
  return notes;
}

// The scroll list the current scene shows, if any.
json listMember(const Main& shell) {
  // Null both without a scene and when the scene has no list in view.
  const DynScroller* list = shell.currentScreen ? shell.currentScreen->listInView() : nullptr;
  if (!list) return nullptr;
  return {{"name", list->name},
          {"state", list->currentState},
          {"y", list->y},
          {"velocityY", list->velocityY},
          {"firstItemIDPointer", list->firstItemIDPointer},
          {"totalItens", list->totalItens}};
}

// The prize wheel, while the bonus scene shows it.
json wheelMember(const Main& shell) {
  // The cast gives null for a missing screen as well as for any other scene, so one test covers
  // both.
  const auto* bonus = dynamic_cast<const BonusScreen*>(shell.currentScreen.get());
  if (!bonus) return nullptr;
  json slots = json::array();
  for (size_t i = 0; i < bonus->prizes.size(); ++i) {
    const BonusScreen::Prize& p = bonus->prizes[i];
    // Slots are numbered from 1 to match wonSlot. Song and instrument hold the scene's one random
    // pick in slots of that kind and -1 in the others, so two song slots would name the same song.
    slots.push_back(
        {{"slot", i + 1},
         {"kind", p.kind},
         {"amount", p.amount},
         {"song", p.kind == BonusScreen::WHEEL_ICON_FRAME_SONG ? bonus->randSong : -1},
         {"instrument", p.kind == BonusScreen::WHEEL_ICON_FRAME_INSTRUMENT ? bonus->randInstrument : -1}});
  }
  // Stays null while the scene has no time difference to show.
  json countdown = nullptr;
  if (const auto& left = bonus->timeDifference)
    countdown = {{"hours", left->hours}, {"minutes", left->minutes}, {"seconds", left->seconds}};
  json prize = nullptr;
  // wonSlot counts from 1, and 0 means nothing is won yet: a wonSlot of 3 reads prizes[2], the
  // entry listed above as slot 3. It must not exceed the number of prizes.
  if (bonus->wonSlot > 0) {
    const BonusScreen::Prize& p = bonus->prizes[static_cast<size_t>(bonus->wonSlot - 1)];
    prize = {{"slot", bonus->wonSlot}, {"kind", p.kind}, {"amount", p.amount}};
  }
  // The wheel's picture may be absent while the scene is up; its rotation then reads 0, so the key
  // stays a number.
  return {{"state", std::string(BonusScreen::stateText(bonus->currentState))},
          {"randSpeed", bonus->randSpeed},
          {"rotation", bonus->wheel ? bonus->wheel->rotation : 0.0f},
          {"slots", std::move(slots)},
          {"countdown", std::move(countdown)},
          {"prize", std::move(prize)}};
}

// Works on the copy of values that Game hands out, not on the live round; the tiles keep the order
// they have there.
json roundMember(const Game::Snapshot& round) {
  json tiles = json::array();
  for (const Game::TileSnapshot& t : round.tiles) {
    tiles.push_back({{"slot", t.slot},
                     {"x", t.x},
                     {"y", t.y},
                     {"column", t.column},
                     {"picture", t.picture},
                     {"dummy", t.dummy},
                     {"touched", t.touched},
                     {"height", t.height},
                     {"note", t.note}});
  }
  return {{"state", std::string(Game::stateText(round.state))},
          {"score", round.score},
          {"stars", round.stars},
          {"bonusCollected", round.bonusCollected},
          {"songIndex", round.songIndex},
          {"tileSpeed", round.tileSpeed},
          {"originalTileSpeed", round.originalTileSpeed},
          {"nextTileIndex", round.nextTileIndex},
          {"notePointer", round.notePointer},
          {"tiles", std::move(tiles)}};
}

// Null before any round was lost.
json lastGameMember() {
  // Kept in a static of Game, so it can be read when no round is current.
  const std::optional<GameResult>& last = Game::lastGamePlayedMeta;
  if (!last) return nullptr;
  return {{"score", last->score}, {"stars", last->stars}, {"collectedCoins", last->collectedCoins}};
}

// Needs no subject that could be missing, so this member is always an object; without answered
// requests its list is [].
json cloudMember() {
  json requests = json::array();
  for (const auto& r : Backendless::takeAnsweredRequests())
    requests.push_back({{"method", r.method}, {"table", r.table}, {"status", r.status}});
  return {{"userObjectID", Backendless::state.userObjectID},
          {"objectID", Backendless::state.objectID},
          {"isGameNotUpdated", Backendless::state.isGameNotUpdated},
          {"hasInitialized", Backendless::state.hasInitialized},
          {"requests", std::move(requests)}};
}

// The registered networks in slot order, the cycle, and the advert on screen (every network's adverts
// show through the house network here).
json adsMember(AdManager* ads) {
  if (!ads) return nullptr;
  json networks = json::array();
  // Ids without a registered network are skipped, so a position in the list is not an id: with
  // only ids 0 and 2 registered, the name of 2 stands at index 1.
  for (int id = 0; id < AdManager::NETWORK_COUNT; ++id) {
    if (ads->network(id)) networks.push_back(AdManager::getNetworkName(id));
  }
  json showing = nullptr;
  // Null while no advert is on screen; any format other than Video is reported as an interstitial.
  if (const auto advert = HouseNetwork::onScreen()) {
    showing = {{"network", advert->network},
               {"kind", advert->format == HouseAdDisplay::Format::Video ? "video" : "interstitial"},
               {"secondsLeft", advert->secondsLeft}};
  }
  // This is null when the network is not registered, so the test below must come before
  // isShowingBanner is read; the banner is then false.
  const Adapter* admob = ads->network(AdManager::ADMOB);
  return {{"networks", std::move(networks)},
          {"counter", ads->counter},
          {"times", ads->times},
          {"showing", std::move(showing)},
          {"banner", admob != nullptr && admob->isShowingBanner},
          {"rewardedVideoReady", ads->checkRewardedVideo(false)}};
}

// Pending reminders, one per id, when the notification service is a headless run's recorder.
json notificationsMember() {
  json pending = json::array();
  // Casting the address gives null for another kind of service, where casting the reference would
  // throw; the member is then [].
  const auto* recorder =
      dynamic_cast<const RecordingNotificationService*>(&NotificationManager::getInstance()->service());
  if (!recorder) return pending;
  for (const auto& p : recorder->pending()) {
    pending.push_back({{"id", p.notification.id},
                       {"title", p.notification.title},
                       {"ticker", p.notification.tickerText},
                       {"delay", p.notification.delay},
                       {"scheduledAt", p.scheduledAt.toIso8601()}});
  }
  return pending;
}

// Shares, opened addresses and native alerts since the last snapshot (a window run records none).
json sharesMember(HeadlessRecord* record) {
  json shares = json::array();
  if (!record) return shares;
  for (const SharedPost& post : record->takeShares()) {
    // The image is optional: a post without one still has the key, with null as its value.
    shares.push_back({{"service", post.service},
                      {"text", post.text},
                      {"image", post.image ? json(*post.image) : json(nullptr)}});
  }
  return shares;
}
// The whole list converts to a JSON array in one step; without a record the member is [] as for
// shares and alerts.
json openedMember(HeadlessRecord* record) {
  return record ? json(record->takeOpened()) : json::array();
}
// Takes the alerts out of the record, so each call reports only those raised since the one before.
json alertsMember(HeadlessRecord* record) {
  json alerts = json::array();
  if (!record) return alerts;
  for (const RecordedAlert& a : record->takeAlerts())
    alerts.push_back({{"title", a.title}, {"message", a.message}});
  return alerts;
}

}  // namespace

// Sets every key on each call, whatever the game is showing, so a driver never has to test for a
// missing one. nlohmann's json sorts an object's keys by name, so the order of these lines does
// not show in the output.
json takeSnapshot(App& app) {
  Main& shell = app.shell();
  json s;
  s["frame"] = app.runtime().frame();
  s["scene"] = shell.sceneContext();
  s["popup"] = shell.popUpWindow ? shell.popUpWindow->snapshot() : json(nullptr);
  s["topBar"] = shell.topBar != nullptr;
  s["bottomBar"] = shell.bottomBar != nullptr;
  s["dateStatus"] = shell.dateStatus;
  s["player"] = SharedInterface::playerSnapshot();
  // Null between rounds; lastGamePlayedMeta below does not depend on it.
  const Game* round = Game::current();
  s["round"] = round ? roundMember(round->snapshot()) : json(nullptr);
  s["lastGamePlayedMeta"] = lastGameMember();
  s["notes"] = notesMember();
  s["list"] = listMember(shell);
  s["wheel"] = wheelMember(shell);
  s["cloud"] = cloudMember();
  // The shell keeps ownership; the helper only borrows the pointer and answers null when there is
  // no manager.
  s["ads"] = adsMember(shell.ads.get());
  s["notifications"] = notificationsMember();
  // The record is null in a window run, which the three helpers taking it turn into empty lists.
  s["shares"] = sharesMember(app.headlessRecord());
  s["opened"] = openedMember(app.headlessRecord());
  s["alerts"] = alertsMember(app.headlessRecord());
  return s;
}

// x and y are the part's own fields, while stageX and stageY are where its origin, local (0, 0),
// lands in global coordinates. The two pairs differ as soon as a parent is moved or scaled.
json inspectPart(const kf::DisplayObject& part) {
  const kf::Point origin = part.localToGlobal({0, 0});
  json j;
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
  // A part that is not a clip counts as frame 1 of 1, so both keys are numbers for every part.
  const auto* clip = dynamic_cast<const kf::Clip*>(&part);
  j["frame"] = clip ? clip->currentFrame() : 1;
  j["totalFrames"] = clip ? clip->totalFrames() : 1;
  // Null marks a part that is no text field, which keeps it apart from a field whose text is
  // empty.
  const auto* text = dynamic_cast<const kf::TextField*>(&part);
  j["text"] = text ? json(text->text()) : json(nullptr);
  return j;
}
