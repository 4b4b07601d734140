#pragma once
// Plays compiled sequences on numbered tracks, sample-exactly, on the audio thread.
//
//   SequencerCommand   start a sequence on a track, stop a track, restart the output
//   Sequencer          apply(command) at the current sample, render(frames) up to the next events
//
// Tracks: any 64-bit id; a fixed table of kSlots sequences sound at once, each on its own synthesizer
// channel, so a note on one track never cuts a note on another. Several sequences may share a track id;
// stopping the id stops them all. When every slot is busy the oldest sequence is stopped to make room.
// Ownership: the sequencer only borrows sequences; when it is done with one it hands its ticket back
// through the return queue, and the game thread drops its reference then.
// Real time: no locks, no allocation, no system calls.
#include <array>
#include <cstdint>
#include <limits>

#include "platform/audio/CommandQueue.h"
#include "platform/audio/NoteSink.h"
#include "platform/audio/Sequence.h"
#include "platform/audio/Voice.h"

namespace kf {

enum class CommandKind : uint8_t { Start, Stop, Restart };

struct SequencerCommand {
  CommandKind kind = CommandKind::Start;
  Release release = Release::Natural;  // Stop, Restart
  uint32_t ticket = 0;                 // Start, Restart: handed back when the sequence is done
  const Sequence* sequence = nullptr;  // Start, Restart (the score)
  Voice voice;                         // Start, Restart
  int64_t track = 0;                   // Start, Stop
  int64_t lengthSamples = 0;           // Start: 0 plays the sequence's own length
  int64_t delaySamples = 0;            // Start
  int64_t sentNanos = 0;               // when the game thread sent it (steady clock), for latency figures
};

using TicketQueue = CommandQueue<uint32_t, 4096>;

class Sequencer {
 public:
  static constexpr int kSlots = 64;
  static constexpr int64_t kScoreTrack = std::numeric_limits<int64_t>::min();  // the restart's score

  Sequencer(int sampleRate, TicketQueue& returns) : rate_(sampleRate), returns_(returns) {}

  // Takes effect at the current sample, the first of the next render.
  void apply(const SequencerCommand& command, NoteSink& sink);
  // Renders `frames` stereo frames into `out`, applying every event at its own sample.
  void render(float* out, int frames, NoteSink& sink);

  int64_t position() const { return position_; }  // samples rendered so far
  // The slot (the synthesizer channel) the last start command took; -1 when it had nothing to sound.
  int lastStartSlot() const { return lastStart_; }
  int activeSlots() const;
  int64_t stolen() const { return stolen_; }

 private:
  struct Slot {
    const Sequence* sequence = nullptr;
    uint32_t ticket = 0;
    int64_t track = 0;
    int64_t start = 0;
    int64_t stopAt = std::numeric_limits<int64_t>::max();
    int64_t nextAt = 0;  // sample of the next thing to do
    uint64_t order = 0;  // when it was started (steal the oldest) or freed (reuse the longest free)
    uint32_t cursor = 0;
    Voice voice;
    int keyShift = 0;  // the sink's correction for the voice
    bool active = false;
    bool begun = false;
    // The key each written key sounds on (kSilent: none), so that a note ends on the key it began on
    // even when a voice with another transposition takes over meanwhile.
    std::array<uint8_t, 128> sounding{};
  };
  static constexpr uint8_t kSilent = 0xff;

  void start(const SequencerCommand& command, int64_t track, NoteSink& sink);
  void finish(int index, Release release, NoteSink& sink);
  void runDue(int index, NoteSink& sink);
  void updateNext(Slot& slot) const;
  int64_t eventSample(const Slot& slot, uint32_t index) const;

  int rate_;
  TicketQueue& returns_;
  std::array<Slot, kSlots> slots_{};
  int64_t position_ = 0;
  uint64_t counter_ = 0;
  int64_t stolen_ = 0;
  int lastStart_ = -1;
};

}  // namespace kf
