#pragma once
// The FluidSynth synthesizer with a General MIDI SoundFont: the note sink the sequencer plays into.
//
//   soundFontSearchList   the SoundFonts tried, in order, when the settings name none
//   Synthesizer::load     loads one SoundFont file; a clear error names the file and the fault
//   NoteSink calls        audio thread only, once loaded; FluidSynth runs without its own locks
#include <array>
#include <bitset>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/ErrorOr.h"
#include "platform/audio/NoteSink.h"

struct _fluid_hashtable_t;  // NOLINT(bugprone-reserved-identifier): FluidSynth's name
struct _fluid_synth_t;      // NOLINT(bugprone-reserved-identifier): FluidSynth's name

namespace kf {

std::span<const std::string_view> soundFontSearchList();

class Synthesizer final : public NoteSink {
 public:
  static ErrorOr<std::unique_ptr<Synthesizer>> load(const std::string& soundFontPath, int sampleRate,
                                                    int channels);
  ~Synthesizer() override;
  Synthesizer(const Synthesizer&) = delete;
  Synthesizer& operator=(const Synthesizer&) = delete;

  const std::string& soundFontPath() const { return path_; }
  bool hasPreset(int bank, int program) const;
  int activeVoices() const;

  void beginTrack(int channel, const Voice& voice) override;
  void setVoice(int channel, const Voice& voice) override;
  void noteOn(int channel, int key, int velocity) override;
  void noteOff(int channel, int key) override;
  void pitchBend(int channel, int cents) override;
  void endTrack(int channel, Release release) override;
  void resetAll() override;
  void render(float* interleavedStereo, int frames) override;

 private:
  Synthesizer() = default;
  void selectPreset(int channel, const Voice& voice);
  void setUpChannels();

  _fluid_hashtable_t* settings_ = nullptr;
  _fluid_synth_t* synth_ = nullptr;
  int soundFont_ = -1;
  std::string path_;
  static constexpr int kDiscardFrames = 64;  // one FluidSynth block
  std::array<float, kDiscardFrames * 2> discard_{};
  std::bitset<129 * 128> presets_;  // which bank/program pairs the SoundFont holds (banks 0-128)
};

}  // namespace kf
