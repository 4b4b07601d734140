#pragma once
// The FluidSynth synthesizer with a General MIDI SoundFont: the note sink the sequencer plays into.
//
//   soundFontSearchList   the SoundFonts tried, in order, when the settings name none
//   Synthesizer::load     loads one SoundFont file; a clear error names the file and the fault
//   NoteSink calls        audio thread only, once loaded; FluidSynth runs without its own locks
//
// FluidSynth renders every channel to an output of its own, with its own effects off: Debian builds
// it with OpenMP, and while its reverb or chorus is on, every render enters an OpenMP region whose
// one-thread team libgomp allocates (memalign) and frees again, whatever synth.cpu-cores says
// (measured with Debian's 2.3 build: with the effects on, each of 1000 renders of 64 frames enters
// GOMP_parallel, at one core or four; with them off, none does). We mix the channels ourselves and send
// each, by its voice's amount, into our own reverb (Reverb.h).
//
// Only the samples of the presets our voices use are read (FluidSynth's dynamic sample loading): load
// pins each of them, on the loading thread, so that a preset chosen later on the audio thread is
// already in memory and choosing it only counts a reference. A preset that was not pinned is never
// chosen there (it would be read from disk): it falls back like a preset the SoundFont lacks.
#include <array>
#include <bitset>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ErrorOr.h"
#include "platform/audio/NoteSink.h"
#include "platform/audio/Reverb.h"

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
  bool isPinned(int bank, int program) const;
  int activeVoices() const;

  void beginTrack(int channel, const Voice& voice) override;
  void setVoice(int channel, const Voice& voice) override;
  void noteOn(int channel, int key, int velocity) override;
  void noteOff(int channel, int key) override;
  void pitchBend(int channel, int cents) override;
  void endTrack(int channel, Release release) override;
  void resetAll() override;
  void render(float* interleavedStereo, int frames) override;
  int keyShift(const Voice& voice) const override;
  // The channels (bit c for channel c) whose output was not silent in what render() made since the
  // last call.
  uint64_t takeSounded() {
    const uint64_t s = sounded_;
    sounded_ = 0;
    return s;
  }

 private:
  explicit Synthesizer(int sampleRate) : reverb_(sampleRate) {}
  // The preset a voice sounds with: its own, else its bank's General MIDI original, else the grand
  // piano; false when even that cannot be used.
  bool resolve(const Voice& voice, int& bank, int& program) const;
  void pin(const Voice& voice);
  void selectPreset(int channel, const Voice& voice);
  void setUpChannels();
  // Renders up to kBlock frames of every channel into channelOut_.
  void renderChannels(int frames);

  static constexpr size_t kBlock = 64;  // one FluidSynth block
  _fluid_hashtable_t* settings_ = nullptr;
  _fluid_synth_t* synth_ = nullptr;
  int soundFont_ = -1;
  std::string path_;
  std::string name_;
  std::bitset<129 * 128> presets_;  // which bank/program pairs the SoundFont holds (banks 0-128)
  std::bitset<129 * 128> pinned_;   // which of them are in memory for good
  int channels_ = 0;
  std::vector<float> channelOut_;       // left and right of each channel, kBlock frames each
  std::vector<float*> channelOutputs_;  // where FluidSynth writes them
  std::vector<float> reverbSend_;       // per channel, 0-1
  uint64_t sounded_ = 0;
  Reverb reverb_;
};

}  // namespace kf
