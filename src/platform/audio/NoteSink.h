#pragma once
// What the sequencer drives: one channel per track, notes, bends, and rendering. The synthesizer
// implements it; tests record it.
#include <cstdint>

#include "platform/audio/Voice.h"

namespace kf {

// How the notes of a stopped track end: through their voice's own release, or cut within milliseconds.
enum class Release : uint8_t { Natural, Fast };

class NoteSink {
 public:
  virtual ~NoteSink() = default;
  virtual void beginTrack(int channel, const Voice& voice) = 0;  // a fresh channel: voice, bend 0
  virtual void setVoice(int channel, const Voice& voice) = 0;
  virtual void noteOn(int channel, int key, int velocity) = 0;
  virtual void noteOff(int channel, int key) = 0;
  virtual void pitchBend(int channel, int cents) = 0;
  virtual void endTrack(int channel, Release release) = 0;  // every note of the channel is released
  virtual void resetAll() = 0;  // every voice silenced at once and the effect chain emptied
  virtual void render(float* interleavedStereo, int frames) = 0;  // adds nothing: writes the frames
  // Semitones to add to a voice's keys so that it sounds as written with the sink's sounds (a
  // SoundFont whose preset sounds away from the one the voice was tuned with).
  virtual int keyShift(const Voice& /*voice*/) const { return 0; }
};

}  // namespace kf
