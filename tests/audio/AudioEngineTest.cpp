/*
 * Plays short MML texts through the audio engine without a sound card and measures the samples
 * that come out: silence, loudness, pitch, timbre and timing. A text is compiled to a sequence,
 * sent with a voice and a track, and heard only once frames are rendered. Many tests share the
 * engine of `audiotest::engine()`, so they first send a restart and render a little to clear what
 * an earlier test left sounding. Tests that would leave the engine silent or flooded make their
 * own, and those that load another SoundFont into the shared one load the installed one again at
 * the end. The SoundFont cutter and the WAV writer are checked here too, through the files they
 * write.
 */
#include "platform/audio/AudioEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AudioTestKit.h"
#include "keyfall/music/Songs.h"
#include "platform/audio/Limiter.h"
#include "platform/audio/MmlCompiler.h"
#include "platform/audio/SoundFontSubset.h"
#include "platform/audio/Synthesizer.h"
#include "platform/audio/VoiceTable.h"
#include "platform/audio/WavWriter.h"
#include "support/TempFolder.h"

#include <SDL.h>

namespace {

using audiotest::renderLeft;

kf::Voice grandPiano() {
  return kf::VoiceTable::get().findOrDefault("keyfall.piano1");
}

// Renders `frames` stereo frames of `text` in `voice`, from a silenced engine.
std::vector<float> soundOf(const char* text, const kf::Voice& voice, int frames) {
  kf::AudioEngine& engine = audiotest::engine();
  // The restart is a command like a note and takes effect while rendering. The 480 frames (10 ms)
  // after it let the old sound be cut before the note is sent, so the returned buffer starts with
  // the note alone.
  engine.restartOutput(kf::compileMml("r"), kf::EffectReset::Reset);
  renderLeft(engine, 480);
  engine.sequenceOn(kf::compileMml(text), voice, 0);
  std::vector<float> stereo(static_cast<size_t>(frames) * 2);
  engine.renderHeadless(stereo.data(), frames);
  return stereo;
}

// How loud a sound is to the ear and to the converter: its loudest 100 ms (root-mean-square, in
// steps of 10 ms) and its peak, over both channels.
struct Loudness {
  // Both values are linear amplitudes. The caller turns a ratio of two of them into decibels.
  double loudest = 0;
  double peak = 0;
};

Loudness loudnessOf(const std::vector<float>& stereo) {
  Loudness l;
  // Counted in floats, two to a frame: 4800 frames are 100 ms at 48 kHz, 480 are 10 ms. One second
  // of sound (96000 floats) gives 91 overlapping windows; a buffer shorter than one window leaves
  // `loudest` at 0.
  constexpr size_t kWindow = 2 * 4800, kStep = 2 * 480;
  for (size_t from = 0; from + kWindow <= stereo.size(); from += kStep) {
    l.loudest = std::max(l.loudest, audiotest::rms(stereo, from, from + kWindow));
  }
  l.peak = audiotest::peak(stereo, 0, stereo.size());
  return l;
}

// A failed load must leave an engine that takes every call and renders zeros, with an error of one
// line that names the cause.
TEST(AudioEngine, WithoutSoundFontRunsSilent) {
  const testsupport::TempFolder folder;
  const std::string notSf2 = folder.file("not-a-soundfont.sf2");
  std::ofstream(notSf2) << "just some text";
  struct Case {
    std::string path;
    std::string says;
  };
  for (const Case& c : {Case{"/no/such/dir/none.sf2", "/no/such/dir/none.sf2: no such file"},
                        Case{notSf2, notSf2 + ": not a SoundFont"}, Case{"/tmp", "/tmp: is a folder"},
                        Case{"", "no SoundFont set"}}) {
    auto engine = std::make_unique<kf::AudioEngine>();
    // `SettingOnly` keeps the engine from falling back to an installed SoundFont, which would make
    // these loads succeed.
    const auto result = engine->init({c.path, kf::SoundFontSearch::SettingOnly});
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_NE(result.error().message.find(c.says), std::string::npos) << result.error().message;
    EXPECT_EQ(result.error().message.find('\n'), std::string::npos);
    EXPECT_TRUE(engine->silent());
    // Everything still works, silently.
    engine->sequenceOn(kf::compileMml("c"), grandPiano(), 1);
    engine->sequenceOff(1);
    engine->restartOutput(kf::compileMml("r"), kf::EffectReset::Reset);
    // Filled with ones, so that a peak of 0 shows the engine wrote the silence and did not just
    // leave the buffer alone.
    std::vector<float> out(1600, 1.0f);
    engine->renderHeadless(out.data(), 800);
    EXPECT_EQ(audiotest::peak(out, 0, out.size()), 0.0);
    EXPECT_FALSE(engine->openDevice().ok());
  }
}

// Without `SettingOnly` a bad path is no error: the search goes on to the installed list. The
// engine must end up with the first entry of that list, so the test needs that file on the
// machine.
TEST(AudioEngine, BrokenSettingFallsBackToTheInstalledList) {
  auto engine = std::make_unique<kf::AudioEngine>();
  ASSERT_TRUE(engine->init({"/no/such.sf2"}).ok());
  EXPECT_FALSE(engine->silent());
  EXPECT_EQ(engine->soundFontPath(), std::string(kf::soundFontSearchList()[0]));
}

// Start-up goes on while the SoundFont loads; a run sounds the same as one that waited for it.
TEST(AudioEngine, BackgroundLoadSoundsLikeALoadThatWaited) {
  const kf::SequenceHandle note = kf::compileMml("t120 o5 e8 g8");
  auto play = [&](bool background) {
    auto engine = std::make_unique<kf::AudioEngine>();
    if (background) {
      engine->initInBackground({});
      // While the load is still running the engine does not yet count as silent, so a note sent
      // now is kept and not thrown away.
      EXPECT_FALSE(engine->silent());  // commands queue meanwhile
    } else {
      EXPECT_TRUE(engine->init({}).ok());
    }
    // Nothing sent yet: silence either way (a loaded synthesizer's reverb hums far below one bit).
    std::vector<float> before = renderLeft(*engine, 480);
    // One step of 16-bit sound is about 3e-5, so this limit lies some thirty times below what
    // could be heard in the output.
    EXPECT_LT(audiotest::peak(before, 0, before.size()), 1e-6);
    engine->sequenceOn(note, grandPiano(), 2);
    std::vector<float> out = renderLeft(*engine, 24000);
    EXPECT_FALSE(engine->silent());
    EXPECT_EQ(engine->soundFontPath(), std::string(kf::soundFontSearchList()[0]));
    return out;
  };
  const std::vector<float> waited = play(false);
  const std::vector<float> background = play(true);
  EXPECT_GT(audiotest::rms(waited, 0, waited.size()), 0.01);
  // Compared sample for sample. Both runs render the same number of frames, so equality means that
  // no part of the note was lost or moved while the SoundFont loaded.
  EXPECT_EQ(waited, background);

  // A SoundFont that cannot load leaves the game silent, as a load that waited would.
  auto broken = std::make_unique<kf::AudioEngine>();
  broken->initInBackground({"/no/such.sf2", kf::SoundFontSearch::SettingOnly});
  broken->sequenceOn(note, grandPiano(), 2);
  std::vector<float> out = renderLeft(*broken, 4800);
  // `silent()` is asked only after the wait, because it answers false while a load is under way.
  broken->waitUntilLoaded();
  EXPECT_TRUE(broken->silent());
  EXPECT_NE(broken->silenceReason().find("/no/such.sf2"), std::string::npos);
  EXPECT_EQ(audiotest::peak(out, 0, out.size()), 0.0);
}

TEST(AudioEngine, MissingDeviceRunsSilent) {
  // An engine of its own, because a device that fails to open turns the engine silent, and the
  // shared one must go on sounding for other tests.
  auto owned = std::make_unique<kf::AudioEngine>();
  kf::AudioEngine& engine = *owned;
  ASSERT_TRUE(engine.init({}).ok());
  // SDL takes the name of its audio driver from this variable. It is unset right after the
  // attempt, so that later tests open the device as usual.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  const auto opened = engine.openDevice();
  unsetenv("SDL_AUDIODRIVER");
  ASSERT_FALSE(opened.ok());
  EXPECT_TRUE(engine.silent());
  engine.sequenceOn(kf::compileMml("c"), grandPiano(), 1);
  EXPECT_EQ(engine.retainedSequences(), 0);  // nothing is kept for a device that is not there
}

TEST(AudioEngine, DeviceCallbackRendersCommands) {
  kf::AudioEngine& engine = audiotest::engine();
  // SDL's dummy driver plays to nothing but still calls the callback, so the path through the
  // device runs on a machine without sound.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const auto opened = engine.openDevice();
  unsetenv("SDL_AUDIODRIVER");
  if (!opened.ok()) GTEST_SKIP() << opened.error().message;
  engine.resetLatency();
  const kf::SequenceHandle note = kf::compileMml("t240 c16");
  engine.sequenceOn(note, grandPiano(), 3);
  // The callback runs on SDL's thread, so the test polls for the note, for at most 200 * 5 ms = 1
  // s.
  for (int i = 0; i < 200 && engine.latency().total == 0; ++i) SDL_Delay(5);
  EXPECT_EQ(engine.latency().total, 1);
  // Headless rendering stands aside while the device renders.
  std::vector<float> out(512, 1.0f);
  // While the device is open, the headless call gives zeros and leaves the queued commands and the
  // sound to the callback.
  engine.renderHeadless(out.data(), 256);
  EXPECT_EQ(audiotest::peak(out, 0, out.size()), 0.0);
  // The shared engine must be given back with its device closed, or every later headless render
  // would come out silent.
  engine.closeDevice();
  EXPECT_FALSE(engine.deviceOpen());
}

// The callback counts a note as heard in the buffer that carries its first sound: a note delayed by
// 300 frames comes out in the third buffer of 128, and a rest never does.
TEST(AudioEngine, ANoteIsHeardInTheBufferThatCarriesItsFirstSound) {
  kf::AudioEngine& engine = audiotest::engine();
  engine.restartOutput(kf::compileMml("r"), kf::EffectReset::Reset);
  renderLeft(engine, 4800);
  std::vector<float> buffer(2 * 128);
  // The serial goes up by one with each onset heard, so comparing with this value leaves out the
  // notes of earlier tests.
  const uint64_t before = engine.lastOnset().serial;
  engine.resetLatency();
  engine.sequenceOn(kf::compileMml("r4"), grandPiano(), 6);
  // The last argument delays the note by 300 frames. Two buffers cover frames 0 to 255, and the
  // third, 256 to 383, holds the start at its frame 44.
  engine.sequenceOn(kf::compileMml("t120 o5 c8"), grandPiano(), 7, 0, 300);
  for (int i = 0; i < 2; ++i) {
    engine.renderForDevice(buffer.data(), 128);
    EXPECT_EQ(engine.lastOnset().serial, before) << "buffer " << i;
  }
  engine.renderForDevice(buffer.data(), 128);
  const kf::Onset heard = engine.lastOnset();
  EXPECT_EQ(heard.serial, before + 1);
  EXPECT_EQ(heard.track, 7);
  EXPECT_GE(heard.heardNanos, heard.sentNanos);
  EXPECT_GT(audiotest::peak(buffer, 0, buffer.size()), 0.0);
  // Two sequences were sent but one was counted: the rest on track 6 makes no sound and so has no
  // latency.
  EXPECT_EQ(engine.latency().total, 1);
  renderLeft(engine, 4800);
}

TEST(AudioEngine, TicketsComeBackWhenSequencesEnd) {
  kf::AudioEngine& engine = audiotest::engine();
  // One second of rendering lets notes of earlier tests run out before the retained sequences are
  // counted.
  renderLeft(engine, 48000);
  const int before = engine.retainedSequences();
  for (int i = 0; i < 10; ++i) engine.sequenceOn(kf::compileMml("t240 c32"), grandPiano(), i);
  EXPECT_EQ(engine.retainedSequences(), before + 10);
  // A 32nd at tempo 240 lasts 31.25 ms, or 1500 frames, so all ten notes are over well within
  // these 4800.
  renderLeft(engine, 4800);
  engine.sequenceOn(kf::compileMml("r"), grandPiano(), 1);  // collects on the next send
  renderLeft(engine, 10);
  EXPECT_EQ(engine.retainedSequences(), before);
  EXPECT_EQ(engine.droppedCommands(), 0);
}

TEST(AudioEngine, FloodOfNotesNeverCrowdsOutAStop) {
  // An engine of its own, because this test makes it drop commands, and another test expects the
  // shared engine to have dropped none.
  auto owned = std::make_unique<kf::AudioEngine>();
  kf::AudioEngine& engine = *owned;
  ASSERT_TRUE(engine.init({}).ok());
  const kf::SequenceHandle note = kf::compileMml("c1");
  // Commands are taken out only by rendering, so 3000 in a row overflow the queue. The restart
  // sent after them must get through all the same, or the whole notes would sound on.
  for (int i = 0; i < 3000; ++i) engine.sequenceOn(note, grandPiano(), i % 100);  // nothing renders meanwhile
  EXPECT_GT(engine.droppedCommands(), 0);
  engine.restartOutput(kf::compileMml("r"), kf::EffectReset::Reset);
  std::vector<float> out(2 * 4800);
  // The first 100 ms are rendered but not judged, as the cut may still be fading the sound there.
  // The next 100 ms must be silent.
  engine.renderHeadless(out.data(), 4800);
  const std::vector<float> after = renderLeft(engine, 4800);
  EXPECT_LT(audiotest::peak(after, 0, after.size()), 1e-5);
}

// Plays the same note in every voice and compares the timbres pair by pair, so two keys that lead
// to the same sound fail. The peak limits also catch a voice that is nearly mute or close to full
// scale.
TEST(AudioEngine, TwentyVoicesAreDistinct) {
  kf::AudioEngine& engine = audiotest::engine();
  const auto entries = kf::VoiceTable::get().entries();
  std::vector<std::vector<double>> prints;
  const kf::SequenceHandle note = kf::compileMml("t120 o5 c2");
  for (const kf::VoiceEntry& e : entries) {
    engine.restartOutput(kf::compileMml("r"), kf::EffectReset::Reset);
    renderLeft(engine, 480);
    engine.sequenceOn(note, e.voice, 1);
    const std::vector<float> sound = renderLeft(engine, 60000);
    EXPECT_GT(audiotest::peak(sound, 0, sound.size()), 0.03) << e.key;
    EXPECT_LT(audiotest::peak(sound, 0, sound.size()), 0.9) << e.key;
    prints.push_back(audiotest::timbre(sound, 2400, 24));
  }
  for (size_t i = 0; i < prints.size(); ++i) {
    // Starting at i + 1 compares each pair once and no voice with itself; 20 voices make 190
    // pairs.
    for (size_t j = i + 1; j < prints.size(); ++j) {
      EXPECT_GT(audiotest::distance(prints[i], prints[j]), 3.0) << entries[i].key << " vs " << entries[j].key;
    }
  }
}

// The SoundFonts a pitch test plays: each the game may find installed (the desktop's) or be shipped
// (the web build's subset cut from it).
struct PitchFont {
  const char* name;
  const char* path;
  // When true, `path` is the source, and the test plays a subset that `SetUp` cuts from it.
  bool subset;
};

// Puts the SoundFont of the parameter into the shared engine for one test and the installed one
// back afterwards.
class VoicePitch : public testing::TestWithParam<PitchFont> {
 protected:
  void SetUp() override {
    kf::AudioEngine& engine = audiotest::engine();
    // Must be read before `init`, which replaces the engine's path with that of the font under
    // test.
    installed_ = engine.soundFontPath();
    std::string font = GetParam().path;
    // GoogleTest still calls `TearDown` after a skip here. `changed_` is false then, so the engine
    // is not loaded again for nothing.
    if (!std::ifstream(font)) GTEST_SKIP() << font << " is not installed";
    if (GetParam().subset) {
      font = folder_.file("keyfall-web.sf2");
      auto written = kf::writeSoundFontSubset(GetParam().path, font, kf::presetsTheGameUses());
      ASSERT_TRUE(written.ok()) << written.error().message;
    }
    auto loaded = engine.init({font, kf::SoundFontSearch::SettingOnly});
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    changed_ = true;
  }
  void TearDown() override {
    if (changed_) {
      EXPECT_TRUE(audiotest::engine().init({installed_}).ok());
    }
  }

  testsupport::TempFolder folder_;
  std::string installed_;
  bool changed_ = false;
};

// Every instrument sounds the note written: its fundamental within a semitone, low, in the middle and
// high in the songs' range.
TEST_P(VoicePitch, EveryVoiceSoundsAtTheWrittenPitch) {
  kf::AudioEngine& engine = audiotest::engine();
  struct Note {
    const char* text;
    double hz;
  };
  for (const kf::VoiceEntry& e : kf::VoiceTable::get().entries()) {
    // The octaves count one higher than in scientific pitch: `o5g` is the G of 392 Hz, usually
    // written G4.
    for (const Note& note : {Note{"t60 o4g4", 196.00}, Note{"t60 o5g4", 392.00}, Note{"t60 o6e4", 659.26}}) {
      engine.restartOutput(kf::compileMml("r"), kf::EffectReset::Reset);
      renderLeft(engine, 480);
      engine.sequenceOn(kf::compileMml(note.text), e.voice, 1);
      // 19200 frames are 400 ms, and a quarter at tempo 60 lasts a second, so the note is held
      // through the whole measurement.
      const double hz = audiotest::fundamentalHz(renderLeft(engine, 19200), 2400, engine.sampleRate());
      // The distance in semitones, whatever the octave: 400 Hz for 392 is 0.35 and passes, while a
      // voice an octave off gives 12 and fails.
      EXPECT_LT(std::fabs(12 * std::log2(hz / note.hz)), 1.0)
          << e.key << " plays " << note.text << " at " << hz << " Hz";
    }
  }
}

// Each source is played whole and as its subset. GoogleTest makes the returned name part of the
// test's name, so `name` may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    SoundFonts, VoicePitch,
    testing::Values(PitchFont{"FluidR3", "/usr/share/sounds/sf2/FluidR3_GM.sf2", false},
                    PitchFont{"FluidR3Subset", "/usr/share/sounds/sf2/FluidR3_GM.sf2", true},
                    PitchFont{"TimGM6mb", "/usr/share/sounds/sf2/TimGM6mb.sf2", false},
                    PitchFont{"TimGM6mbSubset", "/usr/share/sounds/sf2/TimGM6mb.sf2", true}),
    [](const testing::TestParamInfo<PitchFont>& param) { return std::string(param.param.name); });

// The subset of either SoundFont the web build may be cut from plays every voice and cue exactly as
// its source does, and is a fraction of its size.
TEST(SoundFontSubset, EveryVoiceAndCueSoundsAsInItsSource) {
  kf::AudioEngine& engine = audiotest::engine();
  const std::string installed = engine.soundFontPath();
  testsupport::TempFolder folder;
  std::vector<kf::Voice> voices(kf::cueVoices().begin(), kf::cueVoices().end());
  // Cue voices come first, then the table's, so the voice number in a failure counts through both.
  // Both renderings follow this order, which lets them be compared by index.
  for (const kf::VoiceEntry& e : kf::VoiceTable::get().entries()) voices.push_back(e.voice);
  auto play = [&engine, &voices](const std::string& font) {
    EXPECT_TRUE(engine.init({font, kf::SoundFontSearch::SettingOnly}).ok()) << font;
    std::vector<std::vector<float>> sounds;
    for (const kf::Voice& voice : voices) {
      // Each voice starts from a reset engine. Sound or effects left from the voice before could
      // hide or feign a difference between the two fonts.
      engine.restartOutput(kf::compileMml("r"), kf::EffectReset::Reset);
      renderLeft(engine, 480);
      engine.sequenceOn(kf::compileMml("t120 o5 c8 g8"), voice, 1);
      sounds.push_back(renderLeft(engine, 24000));
    }
    return sounds;
  };
  for (const char* source : {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"}) {
    if (!std::ifstream(source)) continue;
    const std::string subset = folder.file("keyfall-web.sf2");
    auto written = kf::writeSoundFontSubset(source, subset, kf::presetsTheGameUses());
    ASSERT_TRUE(written.ok()) << written.error().message;
    std::ifstream full(source, std::ios::binary | std::ios::ate);
    // The file was opened at its end, so `tellg` is its size. The subset must be smaller than a
    // quarter of it.
    EXPECT_LT(written.value().bytes * 4, static_cast<uint64_t>(full.tellg())) << source;
    const auto expected = play(source), heard = play(subset);
    for (size_t v = 0; v < voices.size(); ++v) {
      // Without this, two silent renderings would count as a perfect match.
      EXPECT_GT(audiotest::peak(expected[v], 0, expected[v].size()), 0.01) << source << " voice " << v;
      double difference = 0;
      for (size_t i = 0; i < expected[v].size(); ++i)
        difference = std::max(difference, std::fabs(static_cast<double>(expected[v][i] - heard[v][i])));
      EXPECT_LT(difference, 1e-6) << source << " voice " << v;
    }
  }
  EXPECT_TRUE(engine.init({installed}).ok());
}

// A file that is not a whole SoundFont gives an error naming it, and writes nothing.
TEST(SoundFontSubset, ABrokenSourceIsRefused) {
  testsupport::TempFolder folder;
  std::string font;
  if (std::ifstream in("/usr/share/sounds/sf2/TimGM6mb.sf2", std::ios::binary); in) {
    font.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (font.empty()) GTEST_SKIP() << "TimGM6mb is not installed";
  // `cut` ends in the middle of the file. `noHydra` stops before the last `pdta`, so it keeps what
  // comes earlier but has no preset data; searching from the end avoids the same four letters
  // turning up among the samples.
  const std::string cut = font.substr(0, font.size() / 2), noHydra = font.substr(0, font.rfind("pdta"));
  std::string badIndex = font;  // every preset's zones past the end of the zone list
  // A chunk has four letters and a four-byte size before its data, hence the 8.
  const size_t presets = font.rfind("phdr") + 8, presetsEnd = font.find("pbag", presets);
  // A preset record in a SoundFont is 38 bytes: 20 of name, 2 of preset, 2 of bank, and then, at
  // 24, the index of its first zone. The two bytes written there are little-endian 0x7FFF, or
  // 32767.
  for (size_t at = presets; at + 38 <= presetsEnd; at += 38) badIndex.replace(at + 24, 2, "\xff\x7f");
  for (const std::string& bytes :
       {std::string("RIFF\x04\0\0\0WAVE"), std::string(), cut, noHydra, badIndex}) {
    const std::string source = folder.file("broken.sf2"), subset = folder.file("subset.sf2");
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the cutter reads it.
    std::ofstream(source, std::ios::binary) << bytes;
    auto written = kf::writeSoundFontSubset(source, subset, kf::presetsTheGameUses());
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().message.find(source), std::string::npos) << written.error().message;
    // The stream tests false when the file cannot be opened, so a half-written subset would fail
    // here.
    EXPECT_FALSE(std::ifstream(subset));
  }
}

// The loudest moment the game can make: a chord of long notes in the loudest voice, and every cue at
// once over it. The mix comes out below full scale.
TEST(AudioEngine, EveryCueOverTheMelodyStaysBelowFullScale) {
  kf::AudioEngine& engine = audiotest::engine();
  engine.restartOutput(kf::compileMml("r"), kf::EffectReset::Reset);
  renderLeft(engine, 480);
  const kf::Voice loudest = kf::VoiceTable::get().findOrDefault("keyfall.guitar7");
  int64_t track = 1;
  // A whole note at tempo 60 lasts four seconds, so the chord still sounds through the two seconds
  // rendered below. Each note has a track of its own, 1 to 6, and the cues share track 0.
  for (const char* note : {"t60 o4g1", "t60 o5c1", "t60 o5e1", "t60 o5g1", "t60 o6c1", "t60 o6e1"}) {
    engine.sequenceOn(kf::compileMml(note), loudest, track++);
  }
  for (const char* cue :
       {Songs::START_GAME_SEQUENCE, Songs::EARN_SEQUENCE, Songs::GAME_OVER_INTRO_SEQUENCE,
        Songs::PLOP_SEQUENCE, Songs::BURST_SEQUENCE_1, Songs::BURST_SEQUENCE_2, Songs::BURST_SEQUENCE_3,
        Songs::BURST_SEQUENCE_4, Songs::BURST_SEQUENCE_5, Songs::BEST_SEQUENCE, Songs::LEVEL_UP_SEQUENCE,
        Songs::SELECT_SEQUENCE, Songs::PING_SEQUENCE, Songs::STAR_SEQUENCE, Songs::FASTER_SEQUENCE,
        Songs::GRAB_SEQUENCE, Songs::LOSING_SEQUENCE}) {
    engine.sequenceOn(kf::compileMml(cue), loudest, 0);
  }
  std::vector<float> mix(48000 * 2 * 2);
  engine.renderHeadless(mix.data(), 48000 * 2);
  const double peak = audiotest::peak(mix, 0, mix.size());
  // A mix that stayed under the knee would pass the two limits below without the limiter doing
  // anything.
  EXPECT_GT(peak, kf::Limiter::kKnee);  // loud enough to need the limiter
  EXPECT_LE(peak, kf::Limiter::kCeiling);
  EXPECT_LT(peak, 1.0);
}

struct CueCase {
  const char* name;
  const char* text;
};

class CueSound : public testing::TestWithParam<CueCase> {};

// Every cue is heard at once and is over within two seconds.
TEST_P(CueSound, IsShortAndAudible) {
  kf::AudioEngine& engine = audiotest::engine();
  engine.restartOutput(kf::compileMml("r"), kf::EffectReset::Reset);
  renderLeft(engine, 480);
  engine.sequenceOn(kf::compileMml(GetParam().text), grandPiano(), 0);
  const std::vector<float> sound = renderLeft(engine, 48000 * 3);
  // `renderLeft` gives one value per frame, so this is the first 100 ms: a cue with a slow start
  // fails even if it grows loud later.
  EXPECT_GT(audiotest::rms(sound, 0, 4800), 3e-3);
  EXPECT_LT(audiotest::peak(sound, 0, sound.size()), 0.99);
  EXPECT_LT(audiotest::rms(sound, 96000, 144000), 6e-4);  // over (-64 dBFS) after two seconds
}

// A cue stands out from the melody, by at most about 6 dB: its loudest 100 ms and its peak against
// those of a melody note of the grand piano, the voice a new player hears.
TEST_P(CueSound, StaysWithinSixDecibelsOfAMelodyNote) {
  // Being static, the note is rendered once, by the first cue that gets here, and serves the
  // others as their measure.
  static const Loudness kNote = loudnessOf(soundOf("t120 o5c8", grandPiano(), 48000));
  const Loudness cue = loudnessOf(soundOf(GetParam().text, grandPiano(), 48000 * 2));
  // 6 dB is a factor of just under 2 in amplitude. A cue softer than the note gives a negative
  // number and passes, so only the upper side is limited.
  EXPECT_LE(20 * std::log10(cue.loudest / kNote.loudest), 6.0);
  EXPECT_LE(20 * std::log10(cue.peak / kNote.peak), 6.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cues, CueSound,
    testing::Values(CueCase{"StartGame", Songs::START_GAME_SEQUENCE}, CueCase{"Earn", Songs::EARN_SEQUENCE},
                    CueCase{"GameOverIntro", Songs::GAME_OVER_INTRO_SEQUENCE},
                    CueCase{"Plop", Songs::PLOP_SEQUENCE}, CueCase{"Burst1", Songs::BURST_SEQUENCE_1},
                    CueCase{"Burst2", Songs::BURST_SEQUENCE_2}, CueCase{"Burst3", Songs::BURST_SEQUENCE_3},
                    CueCase{"Burst4", Songs::BURST_SEQUENCE_4}, CueCase{"Burst5", Songs::BURST_SEQUENCE_5},
                    CueCase{"Best", Songs::BEST_SEQUENCE}, CueCase{"LevelUp", Songs::LEVEL_UP_SEQUENCE},
                    CueCase{"Select", Songs::SELECT_SEQUENCE}, CueCase{"Ping", Songs::PING_SEQUENCE},
                    CueCase{"Star", Songs::STAR_SEQUENCE}, CueCase{"Faster", Songs::FASTER_SEQUENCE},
                    CueCase{"Losing", Songs::LOSING_SEQUENCE}),
    [](const testing::TestParamInfo<CueCase>& p) { return std::string(p.param.name); });

TEST(WavWriter, WritesPcmThatReadsBack) {
  const testsupport::TempFolder folder;
  const std::string path = folder.file("out.wav");
  {
    // The inner scope destroys the writer before the file is read back.
    auto created = kf::WavWriter::create(path, 48000);
    ASSERT_TRUE(created.ok()) << created.error().message;
    kf::WavWriter wav = created.release_value();
    // Three stereo frames, left and right in turn. The last one lies outside -1 to 1 to show the
    // clamping.
    const std::vector<float> frames = {0.0f, 1.0f, -1.0f, 0.5f, 2.0f, -2.0f};
    ASSERT_TRUE(wav.write(frames.data(), 3).ok());
    EXPECT_EQ(wav.framesWritten(), 3);
    ASSERT_TRUE(wav.finish().ok());
    EXPECT_FALSE(wav.write(frames.data(), 1).ok());
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  // A header of 44 bytes, then 6 samples of 2 bytes each.
  ASSERT_EQ(bytes.size(), 44u + 12u);
  auto u32 = [&](size_t at) {
    // WAV numbers have their lowest byte first, and `<<` binds tighter than `|`, so no brackets
    // are needed.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24;
  };
  auto s16 = [&](size_t at) { return static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8); };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes of the file: 56 - 8 = 48.
  EXPECT_EQ(u32(4), 36u + 12u);
  EXPECT_EQ(u32(24), 48000u);
  EXPECT_EQ(u32(40), 12u);
  EXPECT_EQ(s16(44), 0);
  EXPECT_EQ(s16(46), 32767);
  // Samples are scaled by 32767 both ways, so -1 does not reach -32768. The next one, 0.5, gives
  // 16383.5 and is rounded to 16384.
  EXPECT_EQ(s16(48), -32767);
  EXPECT_EQ(s16(50), 16384);
  EXPECT_EQ(s16(52), 32767);  // clamped
  EXPECT_FALSE(kf::WavWriter::create("/no/such/dir/out.wav", 48000).ok());
  // A full disk is reported, at the latest by finish.
  if (auto full = kf::WavWriter::create("/dev/full", 48000); full.ok()) {
    kf::WavWriter wav = full.release_value();
    // Linux opens `/dev/full` without complaint but fails each write to it for lack of space. The
    // error may show only when buffered data is flushed, so the result of `write` is ignored and
    // `finish` is the call that must fail.
    const std::vector<float> second(48000 * 2, 0.25f);
    (void)wav.write(second.data(), 48000);
    EXPECT_FALSE(wav.finish().ok());
  }
}

}  // namespace
