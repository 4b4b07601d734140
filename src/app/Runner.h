#pragma once
// The headless runner: runs frames on the virtual clock, feeds scripted input, prints snapshots and
// writes screenshots and the audio of the run.
#include <cstdio>
#include <istream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/Script.h"
#include "platform/DisplayObject.h"
#include "platform/audio/WavWriter.h"

class Runner {
 public:
  Runner(App& app, std::FILE* out, std::FILE* err);
  ~Runner();

  // Writes every rendered sample to a 48 kHz stereo WAV file.
  kf::ErrorOr<void> setAudioOut(const std::string& path);
  // Lays the game out as a desktop window of that many pixels does: on the viewport of the game's shape
  // (the screen the game sees), screenshots of the whole window with the night sky beside the game;
  // `resize` then resizes the window.
  kf::ErrorOr<void> setWindow(int width, int height);
  // A phone's screen whose top and bottom bands (its notch or status bar, its home indicator) the game
  // keeps clear of: the game is laid out for the area between them; screenshots show the whole screen,
  // the bands in the night sky's colour, as the page shows them; `resize` then resizes the whole screen.
  void setSafeArea(int screenWidth, int screenHeight, int top, int bottom);

  // Runs n frames.
  void runFrames(int n);
  // Runs a script to its end or to quit. Returns the exit status: 0, or 2 after an error line.
  int runScript(std::istream& script);

  // The parts a dotted PATH names (see the contract): the visible one drawn on top, and the hidden one
  // drawn on top (itself or an ancestor invisible); either is null when nothing of its kind matches.
  struct PartMatch {
    kf::DisplayObject* visible = nullptr;
    kf::DisplayObject* hidden = nullptr;
  };
  static PartMatch findPart(kf::DisplayObject& root, std::string_view path);

 private:
  struct Outcome {
    bool quit = false;
    std::string error;
  };
  Outcome execute(const Command& c);
  void frame();
  void printLine(const std::string& line);
  void key(const Command& c);
  void resizeWindow(int width, int height);
  void screenshot(const std::string& path, std::string& error) const;

  App& app_;
  std::FILE* out_;
  std::FILE* err_;
  std::optional<kf::WavWriter> wav_;
  std::vector<float> audioBlock_;
  double sampleCarry_ = 0;
  bool autoplay_ = false;
  int windowWidth_ = 0;  // a desktop window's size (setWindow); 0 for a device's screen
  int windowHeight_ = 0;
  int safeTop_ = 0;  // the safe area's bands (setSafeArea) and the whole screen's height
  int safeBottom_ = 0;
  int fullHeight_ = 0;
  std::shared_ptr<kf::DisplayObject> sky_;  // beside the game in a wide window
  std::set<int> keysHeld_;  // touch ids of the keys and buttons down: the runner sends no repeats
};
