#include "platform/audio/Synthesizer.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/audio/VoiceTable.h"

namespace kf {

namespace {

constexpr std::array<std::string_view, 7> kSearchList = {
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",    "/usr/share/soundfonts/FluidR3_GM.sf2",
    "/usr/share/soundfonts/default.sf2",       "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/local/share/soundfonts/default.sf2",
};

constexpr int kBendRangeSemitones = 48;
constexpr int kMaxResetPasses = 8;
constexpr float kFastReleaseCents = -7200;  // a 64th of the voice's own release time

// FluidSynth's own chatter would bypass our one-line errors; we report failures ourselves.
void quietFluidSynth() {
  static const bool kDone = [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, nullptr, nullptr);
    }
    return true;
  }();
  (void)kDone;
}

// The INAM text of the INFO list that opens a SoundFont's body, or "" without one.
std::string readSoundFontName(std::FILE* f) {
  std::array<char, 12> list{};
  if (std::fread(list.data(), 1, list.size(), f) != list.size() || std::memcmp(list.data(), "LIST", 4) != 0 ||
      std::memcmp(list.data() + 8, "INFO", 4) != 0)
    return "";
  uint32_t left = 0;
  std::memcpy(&left, list.data() + 4, 4);  // RIFF sizes are little-endian, as every machine we build for
  left = left >= 4 ? left - 4 : 0;
  while (left >= 8) {
    std::array<char, 8> header{};
    if (std::fread(header.data(), 1, header.size(), f) != header.size()) return "";
    uint32_t size = 0;
    std::memcpy(&size, header.data() + 4, 4);
    const uint32_t padded = size + (size & 1);
    if (padded > left - 8) return "";
    if (std::memcmp(header.data(), "INAM", 4) == 0) {
      std::string name(std::min<uint32_t>(size, 256), '\0');
      if (std::fread(name.data(), 1, name.size(), f) != name.size()) return "";
      return name.substr(0, name.find('\0'));
    }
    if (std::fseek(f, static_cast<long>(padded), SEEK_CUR) != 0) return "";
    left -= 8 + padded;
  }
  return "";
}

// Reads the RIFF header, so a wrong file is named with what is wrong rather than a generic failure, and
// the SoundFont's name.
ErrorOr<std::string> checkSoundFontFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return Error{"SoundFont " + path + ": no such file"};
  if (std::filesystem::is_directory(path, ec))
    return Error{"SoundFont " + path + ": is a folder, not a file"};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Error{"SoundFont " + path + ": cannot be read (" + std::strerror(errno) + ")"};
  std::array<char, 12> header{};
  const size_t got = std::fread(header.data(), 1, header.size(), f);
  if (got < header.size() || std::memcmp(header.data(), "RIFF", 4) != 0 ||
      (std::memcmp(header.data() + 8, "sfbk", 4) != 0)) {
    std::fclose(f);
    return Error{"SoundFont " + path + ": not a SoundFont (no RIFF sfbk header)"};
  }
  std::string name = readSoundFontName(f);
  std::fclose(f);
  return name;
}

}  // namespace

std::span<const std::string_view> soundFontSearchList() {
  return kSearchList;
}

ErrorOr<std::unique_ptr<Synthesizer>> Synthesizer::load(const std::string& soundFontPath, int sampleRate,
                                                        int channels) {
  quietFluidSynth();
  auto checked = checkSoundFontFile(soundFontPath);
  if (!checked) return checked.error();
  std::unique_ptr<Synthesizer> s(new Synthesizer(sampleRate));
  s->name_ = checked.release_value();
  s->settings_ = new_fluid_settings();
  if (!s->settings_) return Error{"synthesizer: cannot create FluidSynth settings"};
  const int midiChannels = (channels + 15) / 16 * 16;
  fluid_settings_setnum(s->settings_, "synth.sample-rate", sampleRate);
  fluid_settings_setint(s->settings_, "synth.midi-channels", midiChannels);
  // Each channel on an output of its own, so that we can send each to the reverb by its own amount.
  fluid_settings_setint(s->settings_, "synth.audio-channels", midiChannels);
  fluid_settings_setint(s->settings_, "synth.audio-groups", midiChannels);
  fluid_settings_setint(s->settings_, "synth.polyphony", 256);
  fluid_settings_setint(s->settings_, "synth.cpu-cores", 1);
  // Every call comes from the one audio thread (or the headless frame loop), so FluidSynth's own
  // mutex would only cost time on the real-time path.
  fluid_settings_setint(s->settings_, "synth.threadsafe-api", 0);
  fluid_settings_setint(s->settings_, "synth.dynamic-sample-loading", 1);
  // Full gain puts a melody near -24 dBFS RMS with peaks near -10 dBFS: loud on a phone speaker, with
  // room left for the cues.
  fluid_settings_setnum(s->settings_, "synth.gain", 1.0);
  // With either effect on, each render would allocate (see Synthesizer.h); the reverb is ours.
  fluid_settings_setint(s->settings_, "synth.reverb.active", 0);
  fluid_settings_setint(s->settings_, "synth.chorus.active", 0);
  s->synth_ = new_fluid_synth(s->settings_);
  if (!s->synth_)
    return Error{"synthesizer: cannot create FluidSynth at " + std::to_string(sampleRate) + " Hz"};
  s->channels_ = fluid_synth_count_midi_channels(s->synth_);
  s->channelOut_.assign(static_cast<size_t>(s->channels_) * 2 * kBlock, 0.0f);
  for (size_t i = 0; i < static_cast<size_t>(s->channels_) * 2; ++i) {
    s->channelOutputs_.push_back(s->channelOut_.data() + i * kBlock);
  }
  s->reverbSend_.assign(static_cast<size_t>(s->channels_), 0.0f);
  // No preset chosen yet: the channels' General MIDI defaults (a drum kit among them) would be read
  // only to be dropped again.
  s->soundFont_ = fluid_synth_sfload(s->synth_, soundFontPath.c_str(), 0);
  if (s->soundFont_ == FLUID_FAILED) {
    return Error{"SoundFont " + soundFontPath + ": FluidSynth cannot load it (damaged or unsupported)"};
  }
  s->path_ = soundFontPath;
  fluid_sfont_t* font = fluid_synth_get_sfont_by_id(s->synth_, s->soundFont_);
  fluid_sfont_iteration_start(font);
  while (fluid_preset_t* preset = fluid_sfont_iteration_next(font)) {
    const int bank = fluid_preset_get_banknum(preset);
    const int program = fluid_preset_get_num(preset);
    if (bank >= 0 && bank <= 128 && program >= 0 && program < 128)
      s->presets_.set(static_cast<size_t>(bank) * 128 + static_cast<size_t>(program));
  }
  if (!s->presets_.any()) return Error{"SoundFont " + soundFontPath + ": holds no presets"};
  s->pin(Voice{});
  for (const VoiceEntry& entry : VoiceTable::get().entries()) s->pin(entry.voice);
  for (const Voice& cue : cueVoices()) s->pin(cue);
  s->setUpChannels();
  return s;
}

void Synthesizer::setUpChannels() {
  for (int c = 0; c < channels_; ++c) {
    fluid_synth_set_channel_type(synth_, c, CHANNEL_TYPE_MELODIC);  // no drum channel: every track is a voice
    fluid_synth_pitch_wheel_sens(synth_, c, kBendRangeSemitones);
    selectPreset(c, Voice{});
  }
}

Synthesizer::~Synthesizer() {
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

bool Synthesizer::hasPreset(int bank, int program) const {
  if (bank < 0 || bank > 128 || program < 0 || program > 127) return false;
  return presets_.test(static_cast<size_t>(bank) * 128 + static_cast<size_t>(program));
}

int Synthesizer::activeVoices() const {
  return fluid_synth_get_active_voice_count(synth_);
}

bool Synthesizer::isPinned(int bank, int program) const {
  return hasPreset(bank, program) &&
         pinned_.test(static_cast<size_t>(bank) * 128 + static_cast<size_t>(program));
}

bool Synthesizer::resolve(const Voice& voice, int& bank, int& program) const {
  bank = voice.bank;
  program = voice.program;
  if (!isPinned(bank, program)) bank = 0;  // a variation bank the SoundFont lacks: its General MIDI original
  if (!isPinned(bank, program)) program = 0;
  return isPinned(bank, program);
}

void Synthesizer::pin(const Voice& voice) {
  int bank = voice.bank, program = voice.program;
  if (!hasPreset(bank, program)) bank = 0;
  if (!hasPreset(bank, program)) program = 0;
  if (!hasPreset(bank, program)) return;
  if (fluid_synth_pin_preset(synth_, soundFont_, bank, program) == FLUID_OK)
    pinned_.set(static_cast<size_t>(bank) * 128 + static_cast<size_t>(program));
}

void Synthesizer::selectPreset(int channel, const Voice& voice) {
  int bank = 0, program = 0;
  if (resolve(voice, bank, program)) fluid_synth_program_select(synth_, channel, soundFont_, bank, program);
}

int Synthesizer::keyShift(const Voice& voice) const {
  int bank = 0, program = 0;
  return resolve(voice, bank, program) ? presetTuning(name_, bank, program) : 0;
}

void Synthesizer::beginTrack(int channel, const Voice& voice) {
  fluid_synth_set_gen(synth_, channel, GEN_VOLENVRELEASE, 0);
  fluid_synth_pitch_bend(synth_, channel, 8192);
  fluid_synth_cc(synth_, channel, 7, 100);
  fluid_synth_cc(synth_, channel, 11, 127);
  setVoice(channel, voice);
}

void Synthesizer::setVoice(int channel, const Voice& voice) {
  selectPreset(channel, voice);
  fluid_synth_set_gen(synth_, channel, GEN_FILTERFC, voice.filterCents);
  if (channel >= 0 && channel < channels_)
    reverbSend_[static_cast<size_t>(channel)] = static_cast<float>(std::min<int>(voice.reverb, 127)) / 127;
}

void Synthesizer::noteOn(int channel, int key, int velocity) {
  fluid_synth_noteon(synth_, channel, key, velocity);
}

void Synthesizer::noteOff(int channel, int key) {
  fluid_synth_noteoff(synth_, channel, key);
}

void Synthesizer::pitchBend(int channel, int cents) {
  const int value = 8192 + cents * 8192 / (kBendRangeSemitones * 100);
  fluid_synth_pitch_bend(synth_, channel, std::clamp(value, 0, 16383));
}

void Synthesizer::endTrack(int channel, Release release) {
  if (release == Release::Fast) fluid_synth_set_gen(synth_, channel, GEN_VOLENVRELEASE, kFastReleaseCents);
  fluid_synth_all_notes_off(synth_, channel);
}

// Sounds off finishes every voice at the next rendered block; FluidSynth's system reset would too, but
// it allocates (a mutex per channel), and every channel a track uses is set up again when the track
// begins. The engine has faded the output out before, so nothing clicks; the blocks rendered here
// are thrown away.
void Synthesizer::resetAll() {
  fluid_synth_all_sounds_off(synth_, -1);
  // Until a whole block comes out silent: FluidSynth keeps the rest of a block rendered before.
  for (int pass = 0; pass < kMaxResetPasses; ++pass) {
    renderChannels(static_cast<int>(kBlock));
    float loudest = 0;
    for (float v : channelOut_) loudest = std::max(loudest, std::fabs(v));
    if (pass >= 1 && loudest < 1e-7f) break;
  }
  reverb_.clear();
  setUpChannels();
}

void Synthesizer::renderChannels(int frames) {
  std::fill(channelOut_.begin(), channelOut_.end(), 0.0f);  // FluidSynth adds to what is there
  fluid_synth_process(synth_, frames, 0, nullptr, static_cast<int>(channelOutputs_.size()),
                      channelOutputs_.data());
}

void Synthesizer::render(float* interleavedStereo, int frames) {
  for (int done = 0; done < frames;) {
    const int n = std::min(static_cast<int>(kBlock), frames - done);
    renderChannels(n);
    // Whole blocks (the frames past n are zeros) and local sums, so that the loops vectorise.
    std::array<float, kBlock> left{}, right{}, wet{};
    for (size_t c = 0; c < static_cast<size_t>(channels_); ++c) {
      const float* l = channelOutputs_[2 * c];
      const float* r = channelOutputs_[2 * c + 1];
      // Most channels are silent at any moment: a glance at their bits saves mixing them.
      uint32_t bits = 0;
      for (size_t i = 0; i < kBlock; ++i)
        bits |= std::bit_cast<uint32_t>(l[i]) | std::bit_cast<uint32_t>(r[i]);
      if ((bits & 0x7fffffffu) == 0) continue;
      if (c < 64) sounded_ |= uint64_t{1} << c;
      const float send = reverbSend_[c];
      for (size_t i = 0; i < kBlock; ++i) {
        left[i] += l[i];
        right[i] += r[i];
        wet[i] += send * (l[i] + r[i]);
      }
    }
    float* out = interleavedStereo + static_cast<ptrdiff_t>(done) * 2;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      out[2 * i] = left[i];
      out[2 * i + 1] = right[i];
    }
    reverb_.process(wet.data(), out, n);
    done += n;
  }
}

}  // namespace kf
