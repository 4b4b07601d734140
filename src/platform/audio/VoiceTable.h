#pragma once
// The preset voices by key, and the timbres that voice commands of a cue text select.
//
//   VoiceEntry      one row: key, voice, why it was chosen
//   VoiceTable      find(key): the voice of an instrument key ("keyfall.piano1", "gm.strings1")
//   cueVoice        the timbre chosen by "%m@n" inside an MML text
//
// Keys are the bank name, a dot, the family and a number. The bank "keyfall" is our own table of
// instrument voices; the bank "gm" addresses General MIDI by family and position (gm.piano1 is program
// 0, gm.strings1 program 40).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/audio/Voice.h"

namespace kf {

struct VoiceEntry {
  std::string_view key;
  Voice voice;
  std::string_view reason;
};

class VoiceTable {
 public:
  static const VoiceTable& get();

  // The voice of a key; nothing for a key neither bank knows.
  std::optional<Voice> find(std::string_view key) const;
  // The voice of a key, or the grand piano for an unknown key.
  Voice findOrDefault(std::string_view key) const;
  // The instrument voices, in the order of the game's instrument list.
  std::span<const VoiceEntry> entries() const;
};

// Voice commands inside a text: "%m" picks a module, "@n" a voice of it. Returns the index of the
// timbre in cueVoices(), or nothing when the pair keeps the voice the sequence was started with.
std::optional<uint8_t> cueVoiceIndex(int module, int number);
std::span<const Voice> cueVoices();

// The voices were tuned by ear against FluidR3_GM. Another SoundFont's preset may sound away from
// FluidR3's: the semitones to add to every key of `bank`/`program` in the SoundFont whose INFO name
// is `soundFontName` (0 for every preset of FluidR3 and of a SoundFont not listed).
int presetTuning(std::string_view soundFontName, int bank, int program);

}  // namespace kf
