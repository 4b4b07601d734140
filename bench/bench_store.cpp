// The cost of a durable write of the player state: one counter, the 110 song records, and all twenty
// variables, in both journal modes. Each write reaches the device (two synced commits, mirror and main)
// before it returns, so these are mostly the device's sync times.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterface.h"
#include "keyfall/player/SharedInterfaceWritable.h"
#include "lumen/Memory.h"
#include "platform/Runtime.h"
#include "platform/storage/KeyValueStore.h"
#include "platform/storage/ValueCodec.h"

namespace {

namespace SI = SharedInterface;

// A fresh data folder on the disk of the temporary folder, a runtime pointing at it, and a first start.
class StoreScope {
 public:
  explicit StoreScope(kf::JournalMode mode)
      : folder_(std::filesystem::temp_directory_path() / ("keyfall-bench-" + std::to_string(::getpid()))),
        runtime_(options(folder_.string())) {
    std::filesystem::remove_all(folder_);
    Memory::closeObject();
    Memory::setJournalMode(mode);
    SI::setFirstStartValues();
    SI::init();
  }
  ~StoreScope() {
    Memory::closeObject();
    Memory::setJournalMode(kf::JournalMode::WriteAheadLog);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  StoreScope(const StoreScope&) = delete;
  StoreScope& operator=(const StoreScope&) = delete;

 private:
  static kf::Runtime::Options options(const std::string& dataDir) {
    kf::Runtime::Options o;
    o.device.dataDir = dataDir;
    return o;
  }
  std::filesystem::path folder_;
  kf::Runtime runtime_;
};

kf::JournalMode modeOf(const benchmark::State& state) {
  return state.range(0) == 0 ? kf::JournalMode::WriteAheadLog : kf::JournalMode::Rollback;
}

void setLabel(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "WAL" : "rollback journal");
}

void BM_SetPropertyCounter(benchmark::State& state) {
  StoreScope scope(modeOf(state));
  int32_t n = 0;
  for (auto _ : state) {
    n = n % SI::MAX_COUNT + 1;  // past the largest count the write would be refused, not measured
    if (auto stored = SI::setSharedVariable(SI::Variable::notes, n); !stored) {
      state.SkipWithError(stored.error().message.c_str());
      break;
    }
  }
  setLabel(state);
}

void BM_SetPropertySongData(benchmark::State& state) {
  StoreScope scope(modeOf(state));
  int32_t n = 0;
  for (auto _ : state) {
    SI::writable::songData[0].best = ++n;
    SI::saveSharedVariable(SI::Variable::songData);
  }
  setLabel(state);
}

// As at a first start or after a cloud download: every value is new to the store. (Writing a value
// the store already holds costs next to nothing, since SQLite then has no page to sync.)
void BM_SaveSharedVariables(benchmark::State& state) {
  StoreScope scope(modeOf(state));
  for (auto _ : state) {
    state.PauseTiming();
    Memory::cleanObject();
    state.ResumeTiming();
    SI::saveSharedVariables();
  }
  setLabel(state);
}

// A start of the store on a saved pair: both copies opened and checked whole, the folder looked through
// for set-aside copies, the generations compared.
void BM_OpenSavedPair(benchmark::State& state) {
  StoreScope scope(kf::JournalMode::WriteAheadLog);
  for (auto _ : state) {
    Memory::closeObject();
    if (!Memory::initObject(SI::STORE_NAME)) {
      state.SkipWithError("the saved pair looked new");
      break;
    }
  }
}

// One copy read as it lies, as on a disk that takes no byte: no journal, no shared-memory index.
void BM_OpenAsItLies(benchmark::State& state) {
  StoreScope scope(kf::JournalMode::WriteAheadLog);
  Memory::closeObject();  // the files as a run leaves them
  const std::string path = Memory::storePath(SI::STORE_NAME);
  for (auto _ : state) {
    auto store = kf::KeyValueStore::open(path, {kf::JournalMode::WriteAheadLog, true});
    if (!store) {
      state.SkipWithError(store.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(store.value()->generation());
  }
}

// The part of a songData write that is not the device: building and encoding the value.
void BM_EncodeSongData(benchmark::State& state) {
  StoreScope scope(kf::JournalMode::WriteAheadLog);
  for (auto _ : state)
    benchmark::DoNotOptimize(kf::encodeValue(SI::sharedVariableValue(SI::Variable::songData)));
}

// Its way back at a start: the stored text decoded.
void BM_DecodeSongData(benchmark::State& state) {
  StoreScope scope(kf::JournalMode::WriteAheadLog);
  const std::string text = kf::encodeValue(SI::sharedVariableValue(SI::Variable::songData));
  for (auto _ : state) {
    kf::ErrorOr<kf::Value> value = kf::decodeValue(text);
    if (!value) {
      state.SkipWithError(value.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(value.value());
  }
}

BENCHMARK(BM_SetPropertyCounter)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_SetPropertySongData)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_SaveSharedVariables)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OpenSavedPair)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_OpenAsItLies)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_EncodeSongData)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeSongData)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
