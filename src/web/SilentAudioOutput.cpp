// The web build's audio device (platform/audio/AudioOutput.h). The page has no audio output yet: opening
// fails with a reason, the engine logs it and the game plays silently, as on a desktop without a sound
// device. Headless renders (the runner's audio file) do not use the device and work as on the desktop.
#include "platform/audio/AudioOutput.h"

namespace kf {

ErrorOr<void> AudioOutput::open(int /*sampleRate*/, int /*bufferFrames*/, Fill fill, void* user) {
  close();
  fill_ = fill;
  user_ = user;
  return Error{"audio device: the page has no audio output"};
}

void AudioOutput::close() {
  device_ = 0;
  subsystem_ = false;
  fill_ = nullptr;
  user_ = nullptr;
}

const char* AudioOutput::driverName() const {
  return "none";
}

void AudioOutput::callback(void* /*self*/, uint8_t* /*stream*/, int /*bytes*/) {}

}  // namespace kf
