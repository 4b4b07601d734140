#pragma once
// The SDL2 audio device: stereo float frames pulled by SDL's audio thread through one callback.
//
//   open    opens the default device at the given rate and buffer size; the callback starts at once
//   close   stops the callback (waits for a running one to return) and closes the device
#include <cstdint>

#include "platform/ErrorOr.h"

namespace kf {

class AudioOutput {
 public:
  // Called on the audio thread: fill `frames` interleaved stereo frames.
  using Fill = void (*)(void* user, float* interleavedStereo, int frames);

  AudioOutput() = default;
  ~AudioOutput() { close(); }
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  ErrorOr<void> open(int sampleRate, int bufferFrames, Fill fill, void* user);
  void close();
  bool isOpen() const { return device_ != 0; }
  int bufferFrames() const { return bufferFrames_; }
  const char* driverName() const;

 private:
  static void callback(void* self, uint8_t* stream, int bytes);

  uint32_t device_ = 0;
  int bufferFrames_ = 0;
  Fill fill_ = nullptr;
  void* user_ = nullptr;
  bool subsystem_ = false;
};

}  // namespace kf
