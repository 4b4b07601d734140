/*
 * Turns MML text into a time-sorted list of note, voice and bend events in one pass from left to
 * right. compileMml builds one Compiler, whose run reads part after part; the parts share the read
 * position, the tempo and the pitch tables, while each keeps its own clock from 0, so they overlay
 * one another once sorted. Because notes become events as they are read, a tempo or table affects
 * just the notes later in the text, later parts included. The small readers move the position past
 * what they accept and otherwise leave it in place.
 */
#include "platform/audio/MmlCompiler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "platform/audio/VoiceTable.h"

namespace kf {

namespace {

constexpr int kDefaultTempo = 120;
constexpr int kDefaultOctave = 5;
constexpr int kDefaultLength = 4;
constexpr int kDefaultGate = 8;             // q8: a note sounds for its whole length
constexpr int kDefaultVolume = 13;          // of 16
constexpr double kShortestGate = 0.015;     // q0 still gives an audible pluck
constexpr double kTableFrame = 1.0 / 60.0;  // one step of a modulation table
// Low enough that the negative fits an int, and that a table value times 100 / 64 (1,562,500,000
// at most) still fits one too.
constexpr int kMaxNumber = 1'000'000'000;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool isUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

// State that runs across the ";" parts of one text: the tempo and the tables.
struct Shared {
  int tempo = kDefaultTempo;
  std::array<std::vector<int>, MmlLimits::kTables> tables;
};

class Compiler {
 public:
  explicit Compiler(std::string_view text) : s_(text) {}

  Sequence run() {
    Sequence seq;
    seq.text = std::string(s_);
    while (pos_ < s_.size()) {
      part(seq);
    }
    // Parts are appended one after the other, each from time 0, so they are merged here. Events
    // equal in time and kind keep their written order: of two voice changes at one instant, the
    // later one is applied last.
    std::stable_sort(seq.events.begin(), seq.events.end(),
                     [](const SequenceEvent& a, const SequenceEvent& b) {
                       if (a.seconds != b.seconds) return a.seconds < b.seconds;
                       return a.kind < b.kind;
                     });
    // The length of the longest part, which can lie after the last event.
    seq.seconds = end_;
    return seq;
  }

 private:
  // One ";" part: its own octave, lengths, gate, volume and clock, all starting at time 0.
  void part(Sequence& seq) {
    int octave = kDefaultOctave;
    int length = kDefaultLength;
    int lengthDots = 0;
    int gate = kDefaultGate;
    int volume = kDefaultVolume;
    int module = 0;
    int pitchTable = -1;
    int pitchFrames = 1;
    int lastBend = 0;
    double time = 0;

    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      switch (c) {
        case ';':
          end_ = std::max(end_, time);
          return;
        case 'a':
        case 'b':
        case 'c':
        case 'd':
        case 'e':
        case 'f':
        case 'g': {
          // Semitones above c for the letters a to g, since the octave starts at c: o5a is 5 * 12
          // + 9 = 69.
          static constexpr std::array<int, 7> kPitch = {9, 11, 0, 2, 4, 5, 7};
          int key = octave * 12 + kPitch[static_cast<size_t>(c - 'a')];
          while (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '#' || s_[pos_] == '-')) {
            key += s_[pos_++] == '-' ? -1 : 1;
          }
          // Read before the checks below, so a note that stays silent (v0, or a key outside 0 to
          // 127) still consumes its length and moves the clock.
          const double seconds = duration(length, lengthDots);
          if (key >= 0 && key <= 127 && volume > 0 && seconds > 1e-6) {
            // With q4 a half-second note sounds for 0.25 s. With q8 the product equals the length
            // exactly, so the note-off gets the same time value as a note that follows directly,
            // and sorts ahead of it.
            const double sounding = std::max(seconds * gate / 8.0, std::min(seconds, kShortestGate));
            emitBends(seq, time, sounding, pitchTable, pitchFrames, lastBend);
            // Rounds to the nearest velocity: v13 gives (1651 + 8) / 16 = 103, v16 gives 127.
            const auto velocity = static_cast<uint8_t>(std::clamp((127 * volume + 8) / 16, 1, 127));
            seq.events.push_back({time, EventKind::NoteOn, static_cast<uint8_t>(key), velocity, 0, 0});
            seq.events.push_back({time + sounding, EventKind::NoteOff, static_cast<uint8_t>(key), 0, 0, 0});
            ++seq.notes;
          }
          time += seconds;
          break;
        }
        case 'r':
          while (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '#' || s_[pos_] == '-')) ++pos_;
          time += duration(length, lengthDots);
          break;
        case 'o': {
          const bool negative =
              pos_ < s_.size() && s_[pos_] == '-' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1]);
          if (negative) ++pos_;
          if (auto n = number()) octave = clampOctave(negative ? -*n : *n);
          break;
        }
        case '<':
          octave = clampOctave(octave + 1);
          break;
        case '>':
          octave = clampOctave(octave - 1);
          break;
        case 'l':
          if (auto n = number(); n && *n > 0) length = *n;
          // Replaced on each "l", even one without a number: after "l8.", a bare "l" keeps the
          // eighth but drops the dot.
          lengthDots = dots();
          break;
        case 't':
          // Zero is ignored, since duration() divides by the tempo.
          if (auto n = number(); n && *n > 0) shared_.tempo = std::min(*n, MmlLimits::kMaxTempo);
          break;
        case 'q':
          if (auto n = number()) gate = std::min(*n, 8);
          break;
        case 'v':
          if (auto n = number()) volume = std::min(*n, 16);
          break;
        case '%':
          // Emits nothing by itself: the number is used with each later "@" number to look up a
          // voice.
          if (auto n = number()) module = *n;
          break;
        case '@':
          if (pos_ < s_.size() && isLower(s_[pos_])) {
            ++pos_;  // "@v", "@q" and the like: fine settings we leave out
            arguments();
          } else if (auto n = number()) {
            // A pair that matches no voice adds no event, so the current voice stays.
            if (auto index = cueVoiceIndex(module, *n)) {
              seq.events.push_back({time, EventKind::Voice, 0, 0, *index, 0});
            }
          }
          break;
        case 'n':
          if (pos_ < s_.size() && isLower(s_[pos_])) {
            const char which = s_[pos_++];
            const Arguments args = arguments();
            if (which == 'p') {  // pitch table; "na" and the others are left out
              // A bare "np" or "np-1" turns the table off for the notes that follow.
              pitchTable = args[0].value_or(-1);
              pitchFrames = std::max(args[1].value_or(1), 1);
            }
          } else {
            arguments();
          }
          break;
        case 's':
          arguments();  // release sweep: left out
          break;
        // Not reached directly after a note or rest: there the "#" has already been read as a
        // sharp.
        case '#':
          definition();
          break;
        default:
          break;  // anything else, stray digits and dots included, is skipped
      }
    }
    end_ = std::max(end_, time);
  }

  static int clampOctave(int octave) {
    return std::clamp(octave, MmlLimits::kMinOctave, MmlLimits::kMaxOctave);
  }

  // Seconds for one note or rest, with an optional length and dots read at the position. A written
  // length drops the default's dots, while dots alone add to them: after "l4.", "c8" is a plain
  // eighth and "c." a double-dotted quarter.
  double duration(int written, int defaultDots) {
    int length = written;
    int dotCount = defaultDots;
    if (auto n = number(); n && *n > 0) {
      length = *n;
      dotCount = 0;
    }
    dotCount += dots();
    // A quarter is one beat; one dot makes it 1.5 and two make it 1.75, so at tempo 120 a dotted
    // quarter lasts 0.75 s. More dots approach double the length, which is why the cap at 30 makes
    // no audible difference.
    const double beats = 4.0 / length * (2.0 - std::pow(0.5, std::min(dotCount, 30)));
    return beats * 60.0 / shared_.tempo;
  }

  std::optional<int> number() {
    if (pos_ >= s_.size() || !isDigit(s_[pos_])) return std::nullopt;
    int64_t value = 0;
    while (pos_ < s_.size() && isDigit(s_[pos_])) {
      // Capped at each digit, so the product cannot overflow; digits beyond the cap are still
      // consumed rather than left for the caller.
      value = std::min<int64_t>(value * 10 + (s_[pos_++] - '0'), kMaxNumber);
    }
    return static_cast<int>(value);
  }

  int dots() {
    int count = 0;
    while (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      ++count;
    }
    return count;
  }

  // Comma-separated, optionally negative numbers; the first two are returned.
  using Arguments = std::array<std::optional<int>, 2>;
  Arguments arguments() {
    Arguments out;
    size_t index = 0;
    while (pos_ < s_.size()) {
      // A minus counts just with a digit right behind it, so number() then succeeds.
      const bool negative = s_[pos_] == '-' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1]);
      if (negative) ++pos_;
      if (auto n = number()) {
        if (index < out.size()) out[index] = negative ? -*n : *n;
      } else if (!negative) {
        break;
      }
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        ++index;
      } else {
        break;
      }
    }
    return out;
  }

  // "#NAMEn{...}", "#NAME@n{...}" or "#NAME=...;" defines something: tables we keep, everything
  // else is skipped whole.
  void definition() {
    const size_t nameStart = pos_;
    while (pos_ < s_.size() && isUpper(s_[pos_])) ++pos_;
    const std::string_view name = s_.substr(nameStart, pos_ - nameStart);
    if (pos_ < s_.size() && s_[pos_] == '@') ++pos_;
    const std::optional<int> id = number();
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    // Stops at the ";" without reading it, so part() sees it next and ends there too.
    if (pos_ < s_.size() && s_[pos_] == '=' && !name.empty()) {
      while (pos_ < s_.size() && s_[pos_] != ';') ++pos_;
      return;
    }
    if (pos_ >= s_.size() || s_[pos_] != '{') return;
    const size_t bodyStart = ++pos_;
    int depth = 1;
    while (pos_ < s_.size() && depth > 0) {
      if (s_[pos_] == '{') ++depth;
      if (s_[pos_] == '}') --depth;
      ++pos_;
    }
    // A closed body leaves out its final brace; an unclosed one runs to the end of the text.
    const size_t bodyEnd = depth == 0 ? pos_ - 1 : pos_;
    if (name == "TABLE" && id && *id < MmlLimits::kTables) {
      shared_.tables[static_cast<size_t>(*id)] = table(s_.substr(bodyStart, bodyEnd - bodyStart));
    }
  }

  // A table body: numbers, and ramps "(from,to)steps" that run from `from` to `to` in `steps` steps.
  static std::vector<int> table(std::string_view body) {
    std::vector<int> values;
    // A second compiler over the body alone, used for its readers; its tempo, tables and clock
    // play no part.
    Compiler reader(body);
    while (reader.pos_ < body.size() && values.size() < MmlLimits::kTableValues) {
      const char c = body[reader.pos_];
      if (c == '(') {
        ++reader.pos_;
        const Arguments ends = reader.arguments();
        if (reader.pos_ < body.size() && body[reader.pos_] == ')') ++reader.pos_;
        const int steps = std::clamp(reader.number().value_or(1), 1, MmlLimits::kTableValues);
        const int from = ends[0].value_or(0);
        const int to = ends[1].value_or(from);
        // Both ends are included, so n steps give n + 1 values: "(0,64)4" yields 0, 16, 32, 48,
        // 64. The product is taken in 64 bits because a wide range times the step would overflow
        // an int.
        for (int i = 0; i <= steps && values.size() < MmlLimits::kTableValues; ++i) {
          values.push_back(static_cast<int>(from + (static_cast<int64_t>(to) - from) * i / steps));
        }
      } else if (isDigit(c) ||
                 (c == '-' && reader.pos_ + 1 < body.size() && isDigit(body[reader.pos_ + 1]))) {
        values.push_back(reader.arguments()[0].value_or(0));
      } else {
        ++reader.pos_;
      }
    }
    return values;
  }

  // Pitch table steps for one note: one bend per step while the note sounds, held after the table.
  void emitBends(Sequence& seq, double start, double sounding, int tableId, int frames, int& lastBend) {
    const std::vector<int>* values = nullptr;
    if (tableId >= 0 && tableId < MmlLimits::kTables &&
        !shared_.tables[static_cast<size_t>(tableId)].empty()) {
      values = &shared_.tables[static_cast<size_t>(tableId)];
    }
    if (!values) {
      // A bend lasts on the channel beyond its note, so a note without a table has to undo the one
      // left before it.
      if (lastBend != 0) seq.events.push_back({start, EventKind::Bend, 0, 0, 0, 0});
      lastBend = 0;
      return;
    }
    for (size_t i = 0; i < values->size(); ++i) {
      const double at = start + static_cast<double>(i) * frames * kTableFrame;
      // Steps at or after the note's end are dropped: a half-second note takes about 30 of them at
      // one frame each.
      if (i > 0 && at >= start + sounding) break;
      // Table units are 1/64 of a semitone.
      const int cents = std::clamp(static_cast<int>((static_cast<int64_t>((*values)[i]) * 100) / 64),
                                   -MmlLimits::kMaxBendCents, MmlLimits::kMaxBendCents);
      // The first step is written even when unchanged, later repeats are not: table values 64, 64,
      // 32 give two bends, 100 and 50 cents.
      if (i == 0 || cents != lastBend) {
        seq.events.push_back({at, EventKind::Bend, 0, 0, 0, static_cast<int16_t>(cents)});
      }
      lastBend = cents;
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  double end_ = 0;
  Shared shared_;
};

}  // namespace

// The result holds its own copy of the text, so the caller's buffer has to last just for this
// call.
SequenceHandle compileMml(std::string_view text) {
  Compiler compiler(text);
  return std::make_shared<const Sequence>(compiler.run());
}

}  // namespace kf
