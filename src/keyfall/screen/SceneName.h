#pragma once
// The seven scenes by name. The names' texts are the game's own: the listeners' context of a scene,
// the log and the headless snapshot's "scene" say them.
//
//   SceneName   the scenes, in the order the game meets them
//   sceneText   the text of a name ("homeScene")
//   SceneOpening  how a scene opens, as the one that asks for it wants it
//   operator<<  the text, for logs and test messages
#include <array>
#include <cstdint>
#include <ostream>
#include <string>

enum class SceneName : uint8_t { Loading, Home, Songs, Bonus, Options, Game, GameOver };

inline const std::string& sceneText(SceneName scene) {
  static const std::array<std::string, 7> texts{"loadingScene", "homeScene", "songsScene",   "bonusScene",
                                                "optionsScene", "gameScene", "gameOverScene"};
  return texts[static_cast<size_t>(scene)];
}

struct SceneOpening {
  bool playSound = true;         // the home scene's arrival cue
  bool openInstruments = false;  // the settings scene slides its instrument list in once it starts
};

inline std::ostream& operator<<(std::ostream& out, SceneName scene) {
  return out << sceneText(scene);
}
