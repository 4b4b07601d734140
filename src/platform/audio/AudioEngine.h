#pragma once
// The game's one sound engine: FluidSynth voices driven by our sequencer, rendered inside the audio
// callback (window) or on the calling thread, sample-exactly (headless).
//
//   AudioSettings     SoundFont path (empty: the search list), rate, device buffer size
//   init              loads the SoundFont; failing that the game runs silent (one log line)
//   initInBackground  the same on a loader thread, so that start-up goes on meanwhile; commands wait
//                     in the queue until the synthesizer is there, and the device plays silence
//   openDevice        window mode: the SDL device renders in its callback
//   renderHeadless    headless mode: the next frames of the stream, on the calling thread
//   renderForDevice   the device callback's work
//   sequenceOn/Off    start a compiled sequence with a voice on a track; stop a track
//   restartOutput     stop everything (naturally, or cut) and play a score; a rest score is silence
//   LatencyFigures    command-to-sound delays measured in the device callback
//   lastOnset         the newest note heard: its track, and when it was sent and came out
//
// Threads. Every call except the device callback comes from the game thread. Commands reach the
// audio thread through a lock-free queue and take effect at the first sample of the next block.
// Ownership. The game thread holds every started sequence in a fixed ticket table until the audio
// thread hands the ticket back, so the audio thread never frees (or allocates) memory.
// Level. The mix ends in a soft limiter (Limiter.h), the same in the window and headless.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/ErrorOr.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/CommandQueue.h"
#include "platform/audio/Limiter.h"
#include "platform/audio/Sequence.h"
#include "platform/audio/Sequencer.h"
#include "platform/audio/Voice.h"

namespace kf {

class Synthesizer;

// Whether the installed SoundFonts are tried when the settings name none or a broken one.
enum class SoundFontSearch : uint8_t { SettingThenInstalled, SettingOnly };

struct AudioSettings {
  std::string soundFontPath;  // empty: the first installed of soundFontSearchList()
  SoundFontSearch search = SoundFontSearch::SettingThenInstalled;
  int sampleRate = 48000;
  int bufferFrames = 128;  // device buffer, 64 to 1024: 128 frames hold a tap back 2.7 ms at most
};

enum class EffectReset : uint8_t { Keep, Reset };

// One note heard (device callback only): `serial` counts them, from 1.
struct Onset {
  uint64_t serial = 0;
  int64_t track = 0;
  int64_t sentNanos = 0;   // steady clock, when the game thread sent it
  int64_t heardNanos = 0;  // steady clock, when the callback carrying its first sound returned
};

// Delays from the game thread sending a start command to the end of the device callback whose buffer
// first carries its sound (its channel's first samples that are not silent). The device's own
// buffering after the callback is not counted.
struct LatencyFigures {
  static constexpr int kBuckets = 64;  // 0.25 ms each; the last one holds everything longer
  std::array<int64_t, kBuckets> counts{};
  int64_t total = 0;
  int64_t maxMicros = 0;
  double percentileMillis(double p) const;  // p in [0, 1]
};

class AudioEngine {
 public:
  AudioEngine();
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  static AudioEngine& get();  // the game's instance

  ErrorOr<void> init(const AudioSettings& settings);
  void initInBackground(const AudioSettings& settings);
  void waitUntilLoaded();  // game thread; returns at once unless a background load is running
  ErrorOr<void> openDevice();
  void closeDevice();
  void renderHeadless(float* interleavedStereo, int frames);
  // What the device callback runs on the audio thread: the queued commands (their delays measured),
  // then the mix. Tests call it on their own thread.
  void renderForDevice(float* interleavedStereo, int frames) { render(interleavedStereo, frames, true); }

  bool silent() const;  // no SoundFont, or the device failed: commands are dropped
  bool deviceOpen() const { return output_.isOpen(); }
  int sampleRate() const { return settings_.sampleRate; }
  const std::string& soundFontPath() const;
  const std::string& silenceReason() const;

  // Starts `sequence` on `track` with `voice`. lengthSamples 0 plays the sequence's own length.
  void sequenceOn(const SequenceHandle& sequence, const Voice& voice, int64_t track,
                  int64_t lengthSamples = 0, int64_t delaySamples = 0);
  // Stops every sequence on `track`; its notes end through their own release.
  void sequenceOff(int64_t track);
  // Stops every sequence, then plays `score`. Reset cuts every note within milliseconds; Keep lets
  // them ring out through their release.
  void restartOutput(const SequenceHandle& score, EffectReset reset);

  int64_t droppedCommands() const { return dropped_; }
  int retainedSequences() const { return kTickets - freeCount_; }
  LatencyFigures latency() const;
  void resetLatency();
  Onset lastOnset() const;

 private:
  static constexpr int kTickets = 2048;
  using Queue = CommandQueue<SequencerCommand, 1024>;
  static constexpr size_t kStopReserve = 128;

  // Idle: never initialised. The loader thread alone writes synth_, sequencer_ and silenceReason_
  // while Loading; the release store of Ready or Failed hands them over.
  enum class Load : uint8_t { Idle, Loading, Ready, Failed };

  void resetState(const AudioSettings& settings);
  ErrorOr<void> load();
  Load loadState() const { return load_.load(std::memory_order_acquire); }
  void send(SequencerCommand command, const SequenceHandle& sequence);
  void collectTickets();
  void render(float* out, int frames, bool measure);
  void take(const SequencerCommand& command, bool measure);
  void noteOnsets();
  static void fillFromDevice(void* self, float* out, int frames);

  AudioSettings settings_;
  std::atomic<Load> load_{Load::Idle};
  std::thread loader_;
  std::unique_ptr<Synthesizer> synth_;
  std::unique_ptr<Sequencer> sequencer_;
  AudioOutput output_;
  bool deviceFailed_ = false;
  std::string silenceReason_ = "audio engine not started";

  Queue commands_;
  TicketQueue returns_;
  std::array<SequenceHandle, kTickets> retained_;
  std::array<uint32_t, kTickets> free_{};
  int freeCount_ = 0;
  int64_t dropped_ = 0;
  int64_t framesBeforeLoad_ = 0;  // headless frames rendered silent while the SoundFont loaded

  // A restart with effect reset first fades the output out over kCutFrames, then resets the
  // synthesizer; commands sent after it wait for the fade. Audio thread only.
  static constexpr int kCutFrames = 240;  // 5 ms at 48 kHz
  bool cutPending_ = false;
  int cutLeft_ = 0;
  SequencerCommand cutCommand_;
  Limiter limiter_{48000};  // the mix's last stage, so that overlapping sounds never clip

  // Notes the callback has started and not yet heard: their channel, when they were sent, their track.
  // Audio thread only.
  struct Pending {
    int slot;
    int64_t sentNanos;
    int64_t track;
  };
  std::array<Pending, Sequencer::kSlots> pending_{};
  int pendingCount_ = 0;

  std::array<std::atomic<int64_t>, LatencyFigures::kBuckets> latencyCounts_{};
  std::atomic<int64_t> latencyMaxMicros_{0};
  // The last onset, written field by field; the serial is odd while they change, and a reader retries
  // until it reads the same even serial before and after.
  std::atomic<uint64_t> onsetSerial_{0};
  std::atomic<int64_t> onsetTrack_{0};
  std::atomic<int64_t> onsetSent_{0};
  std::atomic<int64_t> onsetHeard_{0};
};

}  // namespace kf
