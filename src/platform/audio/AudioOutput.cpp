#include "platform/audio/AudioOutput.h"

#include <SDL.h>

#include <string>

namespace kf {

ErrorOr<void> AudioOutput::open(int sampleRate, int bufferFrames, Fill fill, void* user) {
  close();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Error{std::string("audio device: ") + SDL_GetError()};
  subsystem_ = true;
  fill_ = fill;
  user_ = user;
  SDL_AudioSpec want{};
  want.freq = sampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(bufferFrames);
  want.callback = &AudioOutput::callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware wants, so the synthesizer's rate and
  // the callback's buffer stay as asked.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    const std::string why = SDL_GetError();
    close();
    return Error{"audio device: cannot open (" + why + ")"};
  }
  bufferFrames_ = have.samples;
  SDL_PauseAudioDevice(device_, 0);
  return {};
}

void AudioOutput::close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (subsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
}

const char* AudioOutput::driverName() const {
  const char* name = SDL_GetCurrentAudioDriver();
  return name ? name : "none";
}

void AudioOutput::callback(void* self, uint8_t* stream, int bytes) {
  auto* out = static_cast<AudioOutput*>(self);
  // The device was opened for 32-bit float samples: the byte stream is a float array.
  // cppcheck-suppress invalidPointerCast
  out->fill_(out->user_, reinterpret_cast<float*>(stream), bytes / static_cast<int>(2 * sizeof(float)));
}

}  // namespace kf
