#pragma once
// The settings file (JSON): frame rate, who draws the window, SoundFont, audio buffer, service addresses
// and keys, account names, the keys that play the four columns.
// Every key is optional; a missing file means the built-in defaults. Secrets are never logged.
#include <string>

#include "backend/KeyMap.h"
#include "keyfall/main/Main.h"
#include "platform/ErrorOr.h"

struct Settings {
  int frameRate = 60;
  // Who draws the window: "auto" (our software compositor where the GPU is a software one, else the
  // GPU renderer), "gpu" or "software".
  std::string renderer = "auto";
#ifdef __EMSCRIPTEN__
  // The page brings its SoundFont (the subset, in the program's file system) and renders further ahead
  // of its AudioWorklet: at 512 frames (10.7 ms) the browser tests ran short only while the sound
  // started or resumed (docs/web.md).
  std::string soundFont = "/sound/keyfall-web.sf2";
  int audioBufferFrames = 512;
#else
  std::string soundFont;        // empty: the first installed of the synthesizer's list
  int audioBufferFrames = 128;  // the audio device's buffer: 128 frames are 2.7 ms at 48 kHz
#endif
  std::string timeServiceUrl;  // empty: the device clock stands in for the network date
  struct Cloud {
    std::string baseUrl;
    std::string applicationId;
    std::string secretKey;
  } cloud;
  std::string instagramAccount;
  kf::KeyMap keys;  // "keys": {"columns": ["A", "S", "K", "L"]} adds four keys to the defaults
  ShellSettings shell;

  // Reads and validates a settings file; an unknown key is an error (it is almost always a typo).
  static kf::ErrorOr<Settings> load(const std::string& path);
  // The default location: $XDG_CONFIG_HOME/keyfall/keyfall.json (or ~/.config/…), when present.
  static std::string defaultPath();
};
