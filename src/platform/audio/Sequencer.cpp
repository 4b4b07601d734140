/*
 * Splits each audio block at the samples where a slot has something to do, so that events reach
 * the sink between two stretches of rendered sound. A command claims or frees slots; render then
 * has runDue play whatever is due in them, and nextAt tells it how far it may go before looking
 * again. All slot times are absolute samples on the clock position_, which only render moves. A
 * slot that was taken ends through finish, which hands its ticket back once.
 */
#include "platform/audio/Sequencer.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/VoiceTable.h"

namespace kf {

// Slots still waiting out a delay count too, since start marks them active before their track has
// begun.
int Sequencer::activeSlots() const {
  return static_cast<int>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.active; }));
}

void Sequencer::apply(const SequencerCommand& command, NoteSink& sink) {
  switch (command.kind) {
    case CommandKind::Start:
      start(command, command.track, sink);
      break;
    case CommandKind::Stop:
      for (int i = 0; i < kSlots; ++i) {
        if (slots_[static_cast<size_t>(i)].active && slots_[static_cast<size_t>(i)].track == command.track) {
          finish(i, command.release, sink);
        }
      }
      break;
    case CommandKind::Restart:
      for (int i = 0; i < kSlots; ++i) {
        if (slots_[static_cast<size_t>(i)].active) finish(i, command.release, sink);
      }
      // The score ignores the command's own track, and it starts after the old slots are finished,
      // so it finds a free one and steals nothing.
      start(command, kScoreTrack, sink);
      break;
  }
}

void Sequencer::start(const SequencerCommand& command, int64_t track, NoteSink& sink) {
  lastStart_ = -1;
  if (!command.sequence || command.sequence->events.empty()) {
    returns_.push(command.ticket);  // nothing to sound: a rest is done at once
    return;
  }
  int chosen = -1;
  for (int i = 0; i < kSlots; ++i) {
    const Slot& s = slots_[static_cast<size_t>(i)];
    // The slot free for longest wins, which leaves notes released on the other channels the most
    // time to fade. A slot never used has order 0 and goes first.
    if (!s.active && (chosen < 0 || s.order < slots_[static_cast<size_t>(chosen)].order)) chosen = i;
  }
  if (chosen < 0) {
    chosen = 0;
    for (int i = 1; i < kSlots; ++i) {
      if (slots_[static_cast<size_t>(i)].order < slots_[static_cast<size_t>(chosen)].order) chosen = i;
    }
    finish(chosen, Release::Natural, sink);
    ++stolen_;
  }
  lastStart_ = chosen;
  Slot& slot = slots_[static_cast<size_t>(chosen)];
  slot.sequence = command.sequence;
  slot.ticket = command.ticket;
  slot.track = track;
  // The length counts from the delayed start: position 1000, delay 500 and length 2000 give start
  // 1500 and stopAt 3500. A negative delay counts as none.
  slot.start = position_ + std::max<int64_t>(command.delaySamples, 0);
  slot.stopAt =
      command.lengthSamples > 0 ? slot.start + command.lengthSamples : std::numeric_limits<int64_t>::max();
  slot.order = ++counter_;
  slot.cursor = 0;
  slot.voice = command.voice;
  slot.active = true;
  slot.begun = false;
  slot.sounding.fill(kSilent);
  updateNext(slot);
}

void Sequencer::finish(int index, Release release, NoteSink& sink) {
  Slot& slot = slots_[static_cast<size_t>(index)];
  if (slot.begun) sink.endTrack(index, release);
  slot.active = false;
  slot.begun = false;
  // Dropped before the ticket goes back, because the game thread may release the sequence as soon
  // as it sees the ticket.
  slot.sequence = nullptr;
  slot.order = ++counter_;
  // The return queue holds more tickets than can ever be out, so this push cannot fail.
  returns_.push(slot.ticket);
}

int64_t Sequencer::eventSample(const Slot& slot, uint32_t index) const {
  // Each event is rounded from the start of the sequence, not from the event before it, so
  // rounding errors never add up over a long piece.
  return slot.start + std::llround(slot.sequence->events[index].seconds * rate_);
}

void Sequencer::updateNext(Slot& slot) const {
  const int64_t next = !slot.begun                                  ? slot.start
                       : slot.cursor < slot.sequence->events.size() ? eventSample(slot, slot.cursor)
                                                                    : slot.start;
  slot.nextAt = std::min(next, slot.stopAt);
}

void Sequencer::runDue(int index, NoteSink& sink) {
  Slot& slot = slots_[static_cast<size_t>(index)];
  // Checked before the events, so a note written on the very sample of the stop does not begin.
  if (slot.stopAt <= position_) {
    finish(index, Release::Natural, sink);
    return;
  }
  if (!slot.begun) {
    sink.beginTrack(index, slot.voice);
    slot.keyShift = sink.keyShift(slot.voice);
    slot.begun = true;
  }
  const auto& events = slot.sequence->events;
  while (slot.cursor < events.size() && eventSample(slot, slot.cursor) <= position_) {
    const SequenceEvent& e = events[slot.cursor++];
    switch (e.kind) {
      case EventKind::NoteOn: {
        const int key = e.key + slot.voice.transpose + slot.keyShift;
        // Transposed off the keyboard: silent, like any note written there.
        if (e.key >= slot.sounding.size() || key < 0 || key > 127) break;
        slot.sounding[e.key] = static_cast<uint8_t>(key);
        // With velocityScale 80, a velocity of 100 becomes 80. The floor of 1 matters because MIDI
        // reads a note-on with velocity 0 as a note-off.
        sink.noteOn(index, key, std::clamp(e.velocity * slot.voice.velocityScale / 100, 1, 127));
        break;
      }
      case EventKind::NoteOff:
        if (e.key < slot.sounding.size() && slot.sounding[e.key] != kSilent) {
          sink.noteOff(index, slot.sounding[e.key]);
          slot.sounding[e.key] = kSilent;
        }
        break;
      case EventKind::Voice:
        if (e.cueVoice < cueVoices().size()) {
          slot.voice = cueVoices()[e.cueVoice];
          sink.setVoice(index, slot.voice);
          slot.keyShift = sink.keyShift(slot.voice);
        }
        break;
      case EventKind::Bend:
        sink.pitchBend(index, e.bendCents);
        break;
    }
  }
  // The slot ends with its last event; trailing rests do not hold it.
  if (slot.cursor >= events.size()) {
    finish(index, Release::Natural, sink);
    return;
  }
  updateNext(slot);
}

void Sequencer::render(float* out, int frames, NoteSink& sink) {
  int done = 0;
  while (true) {
    int64_t next = std::numeric_limits<int64_t>::max();
    for (int i = 0; i < kSlots; ++i) {
      Slot& slot = slots_[static_cast<size_t>(i)];
      if (!slot.active) continue;
      if (slot.nextAt <= position_) runDue(i, sink);
      if (slot.active) next = std::min(next, slot.nextAt);
    }
    // Tested after the scan, so events due on the sample just past the block are sent before
    // returning. With 512 frames and events 100 and 300 samples in, the chunks are 100, 200 and
    // 212. runDue leaves nextAt beyond position_ or the slot inactive, so a chunk is at least one
    // frame.
    if (done == frames) break;
    const int chunk = static_cast<int>(std::min<int64_t>(frames - done, next - position_));
    sink.render(out + static_cast<ptrdiff_t>(done) * 2, chunk);
    done += chunk;
    position_ += chunk;
  }
}

}  // namespace kf
