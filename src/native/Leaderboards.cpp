/*
 * Answers leaderboard calls with log lines. The constructor runs launch, which goes straight to
 * onAuth, so a constructed object is already authenticated and its reports are logged rather than
 * dropped.
 */
#include "native/Leaderboards.h"

#include <utility>

#include "lumen/Log.h"
#include "lumen/Memory.h"

Leaderboards::Leaderboards(kf::DisplayObject* callerObject, std::vector<std::string> boardIds,
                           std::vector<std::string> achievementIds, const ScoreSetter& /*scoreSetter*/,
                           const ScoreGetter& /*scoreGetter*/, AuthCallback onAuthenticated)
    : data(std::move(boardIds)),
      achievements(std::move(achievementIds)),
      caller(callerObject),
      authFunc(std::move(onAuthenticated)),
      achievementStore([](const std::string& key, bool value) { Memory::setProperty(key, value); }) {
  // Comes after all members are set, because onAuth calls authFunc before the constructor returns.
  // The callback therefore runs before the creating code has its object.
  launch();
}

Leaderboards::~Leaderboards() = default;

void Leaderboards::logLine(std::string_view line) {
  Log::debug(line);
}

void Leaderboards::launch() {
  logLine("LEADERBOARDS LAUNCHED.");
  // No service to ask: the player is authenticated on the spot.
  onAuth();
}

void Leaderboards::onAuth() {
  logLine("LEADERBOARDS AUTHENTICATED.");
  playerID.clear();
  // The callback sees the component still unauthenticated; the shell relies only on the id.
  if (authFunc) authFunc(playerID);
  isAuthenticated = true;
}

// Only logs: isAuthenticated keeps the value it had.
void Leaderboards::onFailAuth() {
  logLine("LEADERBOARDS FAILED TO AUTHENTICATE.");
}

const std::string& Leaderboards::boardId(int kind) const {
  static const std::string none;
  // The negative test comes before the cast, which would turn -1 into a huge index. With 3 boards,
  // 0 to 2 are valid and 3 gives the empty string, a static, so the returned reference stays
  // valid.
  if (kind < 0 || static_cast<size_t>(kind) >= data.size()) return none;
  return data[static_cast<size_t>(kind)];
}

void Leaderboards::reportScore(const std::string& board, int value) {
  if (isAuthenticated) logLine("SCORE REPORTED: " + board + "," + std::to_string(value));
}

void Leaderboards::show(int /*board*/) {
  if (isAuthenticated) logLine("SHOW SCORE!");
}

void Leaderboards::showAchievements() {
  if (isAuthenticated) logLine("SHOW ACHIEVEMENTS!");
}

void Leaderboards::reportAchievement(int index) {
  if (isAuthenticated) logLine("ACHIEVEMENT REPORTED: " + std::to_string(index));
}

void Leaderboards::loadBoard(const std::string& /*board*/) {
  logLine("LOAD BOARD!!!!!");
}

void Leaderboards::onScoresLoaded(const std::vector<int>& /*scores*/) {
  if (isAuthenticated) logLine("LOADED SCORES...");
}

void Leaderboards::initAllAchievements() {
  if (!achievementStore) return;
  // The store is not read first, so an id whose flag is already true is sent false as well.
  for (const std::string& id : achievements) achievementStore(id, false);
}
