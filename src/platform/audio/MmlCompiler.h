#pragma once
// Our MML compiler: any text becomes a sequence of timed note events. Never fails and never loops:
// characters it does not know are skipped. The dialect is written down in docs/mml.md.
//
//   compileMml    text -> immutable compiled sequence
//   MmlLimits     the bounds that keep hostile texts harmless
#include <string_view>

#include "platform/audio/Sequence.h"

namespace kf {

struct MmlLimits {
  static constexpr int kMinOctave = -2;
  static constexpr int kMaxOctave = 12;
  static constexpr int kMaxTempo = 6000;
  static constexpr int kTables = 16;          // #TABLE0 .. #TABLE15
  static constexpr int kTableValues = 256;    // values kept per table
  static constexpr int kMaxBendCents = 4800;  // the synthesizer's pitch wheel range
};

// Compiles `text`. The result keeps the text, so a started sequence can always be named.
SequenceHandle compileMml(std::string_view text);

}  // namespace kf
