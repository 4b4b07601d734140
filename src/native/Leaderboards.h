#pragma once
// The gateway to the platform's leaderboard and achievement service. This build has no such service:
// authentication succeeds at once, inside the constructor, with an empty player id, and every report
// or view writes a log line only — once authenticated; before that it is dropped silently.
//
//   construction      keeps the caller, the board and achievement ids and authFunc, then launch()
//   launch / onAuth / onFailAuth   authentication; authFunc receives the player id before
//                                  isAuthenticated turns true
//   boardId           the identifier of a board kind ("" past the end of the list)
//   reportScore, show, showAchievements, reportAchievement, loadBoard, onScoresLoaded
//   initAllAchievements   stores false under every achievement id in the local store
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DisplayObject.h"

class Leaderboards {
 public:
  using ScoreSetter = std::function<void(const std::string& board, int score)>;
  using ScoreGetter = std::function<int(const std::string& board)>;
  using AuthCallback = std::function<void(const std::string& playerId)>;
  // Where initAllAchievements writes: the local store (Memory::setProperty) unless replaced.
  using FlagStore = std::function<void(const std::string& key, bool value)>;

  // The score setter and getter are accepted for the platform service's sake; this build has no use for
  // them and keeps neither.
  Leaderboards(kf::DisplayObject* caller, std::vector<std::string> boardIds,
               std::vector<std::string> achievementIds, const ScoreSetter& scoreSetter = {},
               const ScoreGetter& scoreGetter = {}, AuthCallback onAuthenticated = {});
  ~Leaderboards();
  Leaderboards(const Leaderboards&) = delete;
  Leaderboards& operator=(const Leaderboards&) = delete;

  void launch();
  void onAuth();
  void onFailAuth();

  const std::string& boardId(int kind) const;
  void reportScore(const std::string& board, int value);
  void show(int board = 0);
  void showAchievements();
  void reportAchievement(int index);
  void loadBoard(const std::string& board);
  void onScoresLoaded(const std::vector<int>& scores);
  void initAllAchievements();

  bool isAuthenticated = false;
  std::vector<std::string> data;
  std::vector<std::string> achievements;
  kf::DisplayObject* caller = nullptr;
  AuthCallback authFunc;
  ScoreSetter setFunc;
  ScoreGetter getFunc;
  std::function<void()> closeFunc;
  std::string playerID;
  FlagStore achievementStore;

 private:
  static void logLine(std::string_view line);
};
