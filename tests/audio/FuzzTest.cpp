// Arbitrary bytes through the splitter, the compiler and the sequencer. LLVMFuzzerTestOneInput is the
// fuzz target (build it with -fsanitize=fuzzer to explore); the test runs it over a generated corpus.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "AudioTestKit.h"
#include "keyfall/music/NoteSplitter.h"
#include "keyfall/music/Songs.h"
#include "lumen/StringUtils.h"
#include "platform/audio/MmlCompiler.h"
#include "platform/audio/Sequencer.h"

// Failures trap instead of using gtest checks, so the same function works inside the fuzzer, which
// takes a crash as a finding. The return value is 0 for any input that gets through.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes carry no terminator and may contain zeros, so the length is passed along with the
  // pointer.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (int32_t override : {-1, 150}) {
    for (RestTokens rests : {RestTokens::Keep, RestTokens::Drop}) {
      const NoteSplit split = splitNotes(text, override, rests);
      // Tokens are fed back in because the splitter's output has to be digestible for the compiler
      // as well, whatever the input was.
      for (const std::string& token : split.tokens) {
        (void)StringUtils::getNumericSuffix(token);
        (void)kf::compileMml(token);
      }
    }
  }
  const kf::SequenceHandle s = kf::compileMml(text);
  // Events are in time order and every key is a MIDI key.
  for (size_t i = 1; i < s->events.size(); ++i) {
    // Equal times are allowed, as events may fall together. Starting at 1 keeps i - 1 valid and
    // skips an empty list.
    if (s->events[i].seconds < s->events[i - 1].seconds) __builtin_trap();
  }
  for (const kf::SequenceEvent& e : s->events) {
    // Written as a negated comparison so that NaN is caught as well; e.seconds < 0 would let it
    // through.
    if (e.key > 127 || !(e.seconds >= 0)) __builtin_trap();
  }
  // The sequencer plays the first second of it, and stops it.
  kf::TicketQueue returns;
  kf::Sequencer sequencer(48000, returns);
  audiotest::RecordingSink sink;
  kf::SequencerCommand start;
  // A raw pointer: the handle s has to stay alive until the sequencer is done with it.
  start.sequence = s.get();
  start.track = 1;
  start.ticket = 1;
  sequencer.apply(start, sink);
  std::vector<float> buf(2 * 4800);
  // Ten blocks of 4800 frames make one second at 48000 Hz. The fixed amount bounds the work even
  // for a text that would play for hours.
  for (int i = 0; i < 10; ++i) sequencer.render(buf.data(), 4800, sink);
  kf::SequencerCommand stop;
  stop.kind = kf::CommandKind::Stop;
  stop.track = 1;
  sequencer.apply(stop, sink);
  // Must hold whether the sequence was still playing or had already ended by itself.
  if (sequencer.activeSlots() != 0) __builtin_trap();
  return 0;
}

namespace {

// Texts built from the dialect's own pieces, so that the corpus reaches deep into the parser.
std::vector<std::string> corpus() {
  // Hand-picked edges: empty and cut-off commands, numbers too large for an integer, zero lengths,
  // very long runs of one sign, and brackets that do not match.
  std::vector<std::string> texts = {"",
                                    "t",
                                    "o-",
                                    "#",
                                    "#TABLE",
                                    "#TABLE0{",
                                    "#TABLE99{(1,2)3}",
                                    "np",
                                    "n",
                                    "c99999999999999999",
                                    "t99999999999999 c",
                                    "l0 c",
                                    "q99 v99 c",
                                    std::string(5000, '<') + "c",
                                    std::string(5000, '>') + "c",
                                    std::string(3000, '.') + "c" + std::string(3000, '.'),
                                    "#TABLE1{(0,99999999)99999};np1,0 c1",
                                    "#A{{{{{{",
                                    "[[[]]]]]]",
                                    ";;;;;"};
  for (const char* cue : {Songs::START_GAME_SEQUENCE, Songs::EARN_SEQUENCE, Songs::LOSING_SEQUENCE,
                          Songs::FASTER_SEQUENCE, Songs::LEVEL_UP_SEQUENCE}) {
    texts.emplace_back(cue);
  }
  // The last piece needs the count constructor: a plain "\0" literal would convert to an empty
  // string and never put a zero byte into a text.
  const std::vector<std::string> pieces = {
      "a", "b",  "c",   "d",      "e",  "f",  "g",    "r",    "o",
      "t", "l",  "<",   ">",      "(",  ")",  "[",    "]",    "+",
      "#", "-",  ".",   ";",      "q",  "v",  "@",    "%",    "s",
      "n", "na", "np",  "#TABLE", "{",  "}",  ",",    "0",    "1",
      "8", "64", "255", " ",      "\t", "\n", "\xff", "\x80", std::string(1, '\0')};
  // A fixed seed, and plain remainders instead of library distributions, give the same corpus on
  // every run and with every standard library, so a failure can be repeated.
  std::mt19937 random(20240229);
  for (int i = 0; i < 400; ++i) {
    std::string text;
    const int length = static_cast<int>(random() % 120);
    for (int k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
    texts.push_back(std::move(text));
  }
  for (int i = 0; i < 200; ++i) {
    std::string bytes(random() % 300, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    texts.push_back(std::move(bytes));
  }
  // Mutations of a cue: bytes flipped, inserted and cut.
  for (int i = 0; i < 200; ++i) {
    std::string text = Songs::LOSING_SEQUENCE;
    for (int k = 0; k < 4; ++k) {
      // The position may equal the size, which insert and erase both accept. Overwriting a byte
      // there is not allowed, hence the check in the first case.
      const size_t at = random() % (text.size() + 1);
      switch (random() % 3) {
        case 0:
          if (at < text.size()) text[at] = static_cast<char>(random() % 256);
          break;
        case 1:
          text.insert(at, 1, static_cast<char>(random() % 256));
          break;
        default:
          // Removes 0 to 4 bytes; erase stops at the end of the text if fewer are left.
          text.erase(at, random() % 5);
      }
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// There is nothing to expect here: a broken rule traps and ends the whole test process, and a hang
// shows as a test that does not finish.
TEST(Fuzz, ArbitraryTextNeverCrashesOrHangs) {
  for (const std::string& text : corpus()) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
}

}  // namespace
