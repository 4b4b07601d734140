#pragma once
// A compiled MML text: timed note events, immutable once built and shared with the audio thread.
//
//   SequenceEvent    one timed event: note on, note off, voice change, pitch bend
//   Sequence         the events of one text in time order, its length and its source text
//   SequenceHandle   how the game holds a sequence (the audio thread only ever sees a raw pointer)
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kf {

// Kinds in the order events of the same instant are applied: a note ends before the next begins.
enum class EventKind : uint8_t { NoteOff, Voice, Bend, NoteOn };

struct SequenceEvent {
  double seconds = 0;  // from the start of the sequence
  EventKind kind = EventKind::NoteOn;
  uint8_t key = 0;        // MIDI key (NoteOn, NoteOff); o5c is 60
  uint8_t velocity = 0;   // NoteOn, 1-127
  uint8_t cueVoice = 0;   // Voice: index into cueVoices()
  int16_t bendCents = 0;  // Bend: offset from the written pitch
};

struct Sequence {
  std::string text;                   // the source text
  std::vector<SequenceEvent> events;  // sorted by (seconds, kind)
  double seconds = 0;                 // length including trailing rests
  int notes = 0;                      // number of NoteOn events
};

using SequenceHandle = std::shared_ptr<const Sequence>;

}  // namespace kf
