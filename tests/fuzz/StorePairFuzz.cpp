// The local store opened from a damaged pair of files. The input is a list of damages, four bytes each
// (what, where high, where low, byte), done to a sound pair that the store itself wrote: bytes changed,
// files cut short or deleted, in the main file or its mirror. The store must open, read every key, and
// keep a write it acknowledged (no error reported) across a restart.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "lumen/Memory.h"
#include "platform/Runtime.h"
#include "platform/storage/Value.h"
#include "storage/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using kf::Value;

const std::string kStore = "GameDataSecret";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Pair {
  std::optional<std::string> main, mirror;  // none: the file is missing
};

// A store in `folder` as a game would leave it: values of every kind, closed cleanly.
struct Fixture {
  kf::testing::TempFolder folder;
  kf::Runtime runtime{options(folder.path().string())};
  Pair sound;
  std::vector<std::string> keys = {"init", "level", "xp", "coins", "songs", "lastDiamondBonusDate", "player"};

  Fixture() {
    Memory::initObject(kStore);
    Memory::setProperty("level", 7);
    Memory::setProperty("xp", 1234.5);
    Memory::setProperty("coins", int64_t{1} << 40);
    Memory::setProperty("songs", Value::List{true, false, true, "Clair de lune"});
    Memory::setProperty("lastDiamondBonusDate", kf::DateTime{1'798'043'400'000, 60});
    Memory::setProperty("player", Value::Record{{"name", "Ada"}, {"$id", 3}, {"best", Value::List{1, 2}}});
    Memory::closeObject();
    sound = {readFile(mainPath()), readFile(mirrorPath())};
  }

  static kf::Runtime::Options options(const std::string& dataDir) {
    kf::Runtime::Options o;
    o.device.dataDir = dataDir;
    o.clockAtStart = kf::DateTime{1'798'043'400'000, 60};
    return o;
  }
  fs::path mainPath() const { return folder.path() / (kStore + Memory::FILE_EXTENSION); }
  fs::path mirrorPath() const { return folder.path() / (kStore + Memory::MIRROR_SUFFIX + Memory::FILE_EXTENSION); }

  void lay(const Pair& pair) const {
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove_all(entry.path());
    const auto write = [](const fs::path& path, const std::optional<std::string>& bytes) {
      if (bytes) std::ofstream(path, std::ios::binary).write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    };
    write(mainPath(), pair.main);
    write(mirrorPath(), pair.mirror);
  }
};

Pair damaged(const Pair& sound, const uint8_t* data, size_t size) {
  Pair pair = sound;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const uint8_t what = data[i];
    std::optional<std::string>& file = (what & 1) != 0 ? pair.mirror : pair.main;
    if (!file) continue;
    const size_t where = static_cast<size_t>(data[i + 1] << 8 | data[i + 2]);
    const auto byte = static_cast<char>(data[i + 3]);
    switch ((what >> 1) % 4) {
      case 0:  // one byte changed; `where` counts from the start, so headers and first pages get most
        if (!file->empty()) (*file)[where % file->size()] = byte;
        break;
      case 1:  // cut short
        file->resize(std::min(file->size(), where));
        break;
      case 2:  // gone
        file.reset();
        break;
      default:  // a run of bytes overwritten, as a torn page write leaves it
        for (size_t k = 0; k < 512 && !file->empty(); ++k) (*file)[(where * 512 + k) % file->size()] = byte;
    }
  }
  return pair;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture fixture;
  static int errors = 0;
  static int64_t writes = 0;
  Memory::errorCallback = [] { ++errors; };

  fixture.lay(damaged(fixture.sound, data, size));
  Memory::initObject(kStore);
  for (const std::string& key : fixture.keys) (void)Memory::getProperty(key);
  const Value written = ++writes;
  const int before = errors;
  Memory::setProperty("level", written);
  const bool acknowledged = errors == before;
  Memory::closeObject();

  Memory::initObject(kStore);
  if (acknowledged && !(Memory::getProperty("level") == written)) __builtin_trap();
  Memory::closeObject();
  return 0;
}
