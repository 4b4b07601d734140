// The round's speed: one frame of a ten-slot round under autoplay (the tiles falling, refills, the bot's
// taps and holds, notes starting), and building a round for the longest song (split, compile, pool).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "keyfall/music/MMLManager.h"
#include "keyfall/music/Songs.h"
#include "keyfall/round/Game.h"
#include "lumen/DynEvent.h"
#include "platform/Runtime.h"
#include "platform/render/Artwork.h"

namespace {

// A song of the catalogue's largest size (395 tokens, 326 of them notes) in the catalogue's form:
// eighths, quarters, halves and wholes, sixteenths, rests, octave shifts and accidentals.
std::string longSong() {
  const char* bars[] = {"c d e f g4 r ", "a b < c4 > b a r8 ", "g+ f e- d c2 r4 ", "e g < c e g1 > r ",
                        "d16 f16 g a b- r "};
  std::string text = "t132 l8 o5 ";
  int tokens = 0;
  for (int i = 0; tokens < 395; ++i) {
    for (char c : std::string(bars[i % 5])) {
      if (((c >= 'a' && c <= 'g') || c == 'r') && tokens == 395) break;
      text += c;
      if ((c >= 'a' && c <= 'g') || c == 'r') ++tokens;
    }
  }
  return text + " r";
}

SongRecord record(const std::string& mml, bool halfNotes) {
  SongRecord r;
  r.title = "Benchmark";
  r.artist = "Keyfall";
  r.initialTileSpeed = 18;
  r.speedIncrease = 1;
  r.longNoteLimit = 16;
  r.shouldUseSmartNote = true;
  r.baseSmartNoteLength = 8;
  r.allowHalfNote = halfNotes;
  r.mml = mml;
  return r;
}

// The longest text among the catalogue and the made-up song.
std::string longestSong() {
  std::string best = longSong();
  for (const SongRecord& s : Songs::songInfo) {
    if (s.mml.size() > best.size()) best = std::string(s.mml);
  }
  return best;
}

kf::Runtime::Options phone() {
  kf::Runtime::Options o;
  o.device.screenWidth = 640;
  o.device.screenHeight = 1136;
  o.device.osDescription = "Linux";
  return o;
}

void BM_RoundFrameTenSlots(benchmark::State& state) {
  kf::Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
  DynEvent::reset();
  MMLManager::reset();
  kf::Runtime runtime(phone());
  const std::string mml = longSong();
  const SongRecord song = record(mml, true);
  auto game = std::make_shared<Game>(song, 0);
  runtime.stage().addChild(game);
  game->buildScene();
  int64_t frames = 0;
  for (auto _ : state) {
    // Between passes the song is compiled again: that is not a frame of falling tiles.
    if (game->state == Game::STATE_TRANSITIONING || game->lost()) {
      state.PauseTiming();
      while (game->state == Game::STATE_TRANSITIONING) {
        game->autoplayStep();
        runtime.step();
      }
      MMLManager::takeStartedNotes();
      state.ResumeTiming();
    }
    game->autoplayStep();
    runtime.step();
    ++frames;
  }
  state.counters["slots"] = game->slotCount();
  state.counters["stars"] = game->currentStar;
  state.counters["lost"] = game->lost() ? 1 : 0;
  game->destroyScene();
  game->removeFromParent();
  DynEvent::stopAllEventListeners();
}
BENCHMARK(BM_RoundFrameTenSlots)->Unit(benchmark::kMicrosecond);

void BM_BuildRoundLongestSong(benchmark::State& state) {
  kf::Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
  DynEvent::reset();
  MMLManager::reset();
  kf::Runtime runtime(phone());
  const std::string mml = longestSong();
  const SongRecord song = record(mml, true);
  size_t tokens = 0;
  for (auto _ : state) {
    auto game = std::make_shared<Game>(song, 0);
    runtime.stage().addChild(game);
    game->buildScene();
    tokens = game->noteData.size();
    state.PauseTiming();
    game->destroyScene();
    game->removeFromParent();
    game.reset();
    state.ResumeTiming();
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  DynEvent::stopAllEventListeners();
}
BENCHMARK(BM_BuildRoundLongestSong)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
