#pragma once
// A preset voice of the synthesizer: which SoundFont preset sounds and how it is coloured.
#include <cstdint>

namespace kf {

struct Voice {
  int16_t bank = 0;             // SoundFont bank (0 is General MIDI; missing banks fall back to 0)
  int16_t program = 0;          // General MIDI program, 0-127
  int16_t filterCents = 0;      // offset of the low-pass cutoff; negative is darker
  uint8_t reverb = 40;          // reverb send, 0-127
  uint8_t velocityScale = 100;  // percent applied to every note's velocity
  int8_t transpose = 0;         // semitones added to every key, for a preset that sounds away from its key

  friend bool operator==(const Voice&, const Voice&) = default;
};

}  // namespace kf
