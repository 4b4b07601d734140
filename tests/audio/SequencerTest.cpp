#include "platform/audio/Sequencer.h"

#include <gtest/gtest.h>

#include <vector>

#include "AudioTestKit.h"
#include "platform/audio/MmlCompiler.h"

namespace {

using audiotest::RecordingSink;
using Call = RecordingSink::Call;

class SequencerTest : public testing::Test {
 protected:
  static constexpr int kRate = 48000;

  void start(const kf::SequenceHandle& s, int64_t track, uint32_t ticket, int64_t delay = 0,
             int64_t length = 0, int8_t transpose = 0) {
    kept.push_back(s);
    kf::SequencerCommand c;
    c.kind = kf::CommandKind::Start;
    c.sequence = s.get();
    c.ticket = ticket;
    c.track = track;
    c.delaySamples = delay;
    c.lengthSamples = length;
    c.voice.program = 7;
    c.voice.transpose = transpose;
    sequencer.apply(c, sink);
  }
  void command(kf::CommandKind kind, int64_t track, kf::Release release = kf::Release::Natural) {
    kf::SequencerCommand c;
    c.kind = kind;
    c.track = track;
    c.release = release;
    c.ticket = 999;
    sequencer.apply(c, sink);
  }
  // Renders in uneven blocks, as a device or a frame clock would.
  void render(int64_t frames, int block = 333) {
    std::vector<float> buf(static_cast<size_t>(block) * 2);
    while (frames > 0) {
      const int n = static_cast<int>(std::min<int64_t>(frames, block));
      sequencer.render(buf.data(), n, sink);
      frames -= n;
    }
  }
  std::vector<uint32_t> returned() {
    std::vector<uint32_t> out;
    uint32_t t = 0;
    while (returns.pop(t)) out.push_back(t);
    return out;
  }

  kf::TicketQueue returns;
  kf::Sequencer sequencer{kRate, returns};
  RecordingSink sink;
  std::vector<kf::SequenceHandle> kept;
};

TEST_F(SequencerTest, EventsLandOnTheirOwnSamples) {
  render(37);
  start(kf::compileMml("t120 c8 d8"), 5, 1, 100);  // eighths of 12000 samples, after a delay of 100
  render(30000);
  const int64_t begin = 37 + 100;
  const std::vector<Call> ons = sink.of(Call::On);
  const std::vector<Call> offs = sink.of(Call::Off);
  ASSERT_EQ(ons.size(), 2u);
  ASSERT_EQ(offs.size(), 2u);
  EXPECT_EQ(sink.of(Call::Begin).at(0).at, begin);
  EXPECT_EQ(ons[0].at, begin);
  EXPECT_EQ(ons[0].value, 60);
  EXPECT_EQ(offs[0].at, begin + 12000);
  EXPECT_EQ(ons[1].at, begin + 12000);
  EXPECT_EQ(ons[1].value, 62);
  EXPECT_EQ(offs[1].at, begin + 24000);
  EXPECT_EQ(sink.of(Call::End).at(0).at, begin + 24000);
  EXPECT_EQ(returned(), std::vector<uint32_t>{1});
  EXPECT_EQ(sequencer.activeSlots(), 0);
}

TEST_F(SequencerTest, StopEndsOnlyThatTrack) {
  start(kf::compileMml("c1"), 1, 1);
  start(kf::compileMml("e1"), 2, 2);
  start(kf::compileMml("g1"), 1, 3);  // a second sequence on track 1
  render(1000);
  command(kf::CommandKind::Stop, 1);
  const std::vector<Call> ends = sink.of(Call::End);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].at, 1000);
  EXPECT_EQ(ends[0].value, static_cast<int>(kf::Release::Natural));
  EXPECT_EQ(returned(), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(sequencer.activeSlots(), 1);
  // The other track sounds on, on its own channel.
  const int otherChannel = sink.of(Call::On)[1].channel;
  EXPECT_NE(otherChannel, ends[0].channel);
  EXPECT_NE(otherChannel, ends[1].channel);
  command(kf::CommandKind::Stop, 42);  // an unknown track is nothing to stop
  EXPECT_EQ(sequencer.activeSlots(), 1);
}

TEST_F(SequencerTest, RestartCutsEverythingAndPlaysTheScore) {
  start(kf::compileMml("c1"), 1, 1);
  start(kf::compileMml("e1"), 2, 2);
  render(500);
  const kf::SequenceHandle rest = kf::compileMml("r");
  kf::SequencerCommand c;
  c.kind = kf::CommandKind::Restart;
  c.release = kf::Release::Fast;
  c.sequence = rest.get();
  c.ticket = 7;
  sequencer.apply(c, sink);
  EXPECT_EQ(sequencer.activeSlots(), 0);
  for (const Call& end : sink.of(Call::End)) EXPECT_EQ(end.value, static_cast<int>(kf::Release::Fast));
  EXPECT_EQ(sink.of(Call::End).size(), 2u);
  EXPECT_EQ(returned(), (std::vector<uint32_t>{1, 2, 7}));  // the rest score is done at once
}

TEST_F(SequencerTest, LengthLimitStopsEarly) {
  start(kf::compileMml("c1"), 1, 1, 0, 4800);
  render(10000);
  ASSERT_EQ(sink.of(Call::End).size(), 1u);
  EXPECT_EQ(sink.of(Call::End)[0].at, 4800);
  EXPECT_TRUE(sink.of(Call::Off).empty());  // the channel is released as a whole
}

TEST_F(SequencerTest, FullTableStealsTheOldest) {
  for (uint32_t i = 0; i < kf::Sequencer::kSlots; ++i) start(kf::compileMml("c1"), i, i);
  render(100);
  start(kf::compileMml("d1"), 1000, 1000);
  EXPECT_EQ(sequencer.activeSlots(), kf::Sequencer::kSlots);
  EXPECT_EQ(sequencer.stolen(), 1);
  EXPECT_EQ(returned(), std::vector<uint32_t>{0});
  render(100);
  // The new sequence sounds on the channel the oldest one gave up.
  EXPECT_EQ(sink.of(Call::On).back().value, 62);
  EXPECT_EQ(sink.of(Call::On).back().channel, sink.of(Call::End)[0].channel);
}

TEST_F(SequencerTest, VoiceCommandsChangeTheChannelVoice) {
  start(kf::compileMml("%6@0 c"), 1, 1);
  render(10);
  ASSERT_EQ(sink.of(Call::Begin).size(), 1u);
  EXPECT_EQ(sink.of(Call::Begin)[0].value, 7);  // the voice the track was started with
  ASSERT_EQ(sink.of(Call::Voice).size(), 1u);
  EXPECT_EQ(sink.of(Call::Voice)[0].value, 9);  // the glockenspiel of module 6
  // In order: the track's own voice, the change, then the note.
  std::vector<Call::Kind> order;
  for (const Call& c : sink.calls) order.push_back(c.kind);
  EXPECT_EQ(order, (std::vector<Call::Kind>{Call::Begin, Call::Voice, Call::On}));
}

// A transposed voice sounds each note on its shifted key and ends it there, also when a voice that is
// not transposed takes over while the note sounds; a note shifted off the keyboard stays silent.
TEST_F(SequencerTest, TransposedVoiceEndsEachNoteOnTheKeyItBegan) {
  start(kf::compileMml("t120 c4; r8 %1@4 d16; o9 g4"), 1, 1, 0, 0, 24);
  render(30000);
  const std::vector<Call> ons = sink.of(Call::On);
  const std::vector<Call> offs = sink.of(Call::Off);
  ASSERT_EQ(ons.size(), 2u);  // o9g (115) would be 139
  EXPECT_EQ(ons[0].value, 84);
  EXPECT_EQ(ons[1].value, 62);  // the sine that took over at the eighth is not transposed
  ASSERT_EQ(offs.size(), 2u);
  EXPECT_EQ(offs[0].value, 62);
  EXPECT_EQ(offs[1].value, 84);
  EXPECT_EQ(offs[1].at, 24000);
}

}  // namespace
