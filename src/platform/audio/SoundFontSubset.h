#pragma once
// A SoundFont cut down to the presets the game plays, for the web build's download: the presets of
// the instrument voices and the cue voices, with what the synthesizer falls back to, their
// instruments and samples, and nothing else. Read and written as SF2 (RIFF) here: the instruments'
// zones, generators and modulators are copied unchanged, only their indices and the samples'
// positions are renumbered.
//
//   PresetNumber          a bank and a program
//   presetsTheGameUses    every preset a voice or a cue can select on the synthesizer
//   writeSoundFontSubset  reads an SF2, writes the subset of the presets given
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ErrorOr.h"

namespace kf {

struct PresetNumber {
  int bank = 0;
  int program = 0;
  bool operator==(const PresetNumber&) const = default;
};

std::vector<PresetNumber> presetsTheGameUses();

struct SubsetFigures {
  int presets = 0;  // kept of those asked for (some may be missing from the source)
  int instruments = 0;
  int samples = 0;
  uint64_t bytes = 0;  // the file written
};

ErrorOr<SubsetFigures> writeSoundFontSubset(const std::string& from, const std::string& to,
                                            const std::vector<PresetNumber>& presets);

}  // namespace kf
