// The local store opened from a damaged pair of files. The pair is laid as a kill leaves it, each copy
// with the write-ahead journal that holds its latest commits; the input is a list of damages, four bytes
// each (what, where high, where low, byte): bytes changed, files cut short or deleted. The store must
// open and read every key; when only one copy lost bytes (cut or deleted, never changed), every key
// reads back as it was written; and a write it acknowledged (no error reported) survives a restart.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumen/Memory.h"
#include "platform/Runtime.h"
#include "platform/storage/Value.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using kf::Value;

const std::string kStore = "GameDataSecret";

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// main, main journal, mirror, mirror journal; none: the file is missing.
using Files = std::array<std::optional<std::string>, 4>;

struct Fixture {
  testsupport::TempFolder folder;
  kf::Runtime runtime{options(folder.path().string())};
  std::vector<std::pair<std::string, Value>> values = {
      {"level", 7},
      {"xp", 1234.5},
      {"coins", int64_t{1} << 40},
      {"songs", Value::List{true, false, true, "Clair de lune"}},
      {"lastDiamondBonusDate", kf::DateTime{1'798'043'400'000, 60}},
      {"player", Value::Record{{"name", "Ada"}, {"$id", 3}, {"best", Value::List{1, 2}}}},
  };
  Files sound;

  // Older progress in the files themselves, the latest in their journals: the store as a game killed
  // after its last write leaves it, copied while it is open.
  Fixture() {
    Memory::initObject(kStore);
    for (const auto& [key, value] : values) Memory::setProperty(key, "older progress");
    Memory::closeObject();
    Memory::initObject(kStore);
    for (const auto& [key, value] : values) Memory::setProperty(key, value);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = readFile(path(i));
    Memory::closeObject();
  }

  static kf::Runtime::Options options(const std::string& dataDir) {
    kf::Runtime::Options o;
    o.device.dataDir = dataDir;
    o.clockAtStart = kf::DateTime{1'798'043'400'000, 60};
    return o;
  }
  fs::path path(size_t file) const {
    const std::string copy = kStore + (file < 2 ? "" : Memory::MIRROR_SUFFIX) + Memory::FILE_EXTENSION;
    return folder.path() / (copy + (file % 2 == 1 ? "-wal" : ""));
  }

  void lay(const Files& files) const {
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove_all(entry.path());
    for (size_t i = 0; i < files.size(); ++i) {
      if (!files[i]) continue;
      std::ofstream(path(i), std::ios::binary)
          .write(files[i]->data(), static_cast<std::streamsize>(files[i]->size()));
    }
  }
};

struct Damage {
  Files files;
  bool oneCopyLostBytes = true;  // every damage cut or deleted a file of the same copy
};

Damage damaged(const Files& sound, const uint8_t* data, size_t size) {
  Damage d{sound};
  std::optional<size_t> copy;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const size_t which = data[i] & 3;
    const int kind = (data[i] >> 2) % 4;
    const size_t where = static_cast<size_t>(data[i + 1] << 8 | data[i + 2]);
    const auto byte = static_cast<char>(data[i + 3]);
    std::optional<std::string>& file = d.files[which];
    if (!file) continue;
    const bool losesBytes = kind == 1 || kind == 2;
    d.oneCopyLostBytes = d.oneCopyLostBytes && losesBytes && (!copy || *copy == which / 2);
    copy = which / 2;
    switch (kind) {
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
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture fixture;
  static int errors = 0;
  static int64_t writes = 0;
  Memory::errorCallback = [] { ++errors; };

  const Damage damage = damaged(fixture.sound, data, size);
  fixture.lay(damage.files);
  Memory::initObject(kStore);
  for (const auto& [key, value] : fixture.values) {
    if (!(Memory::getProperty(key) == value) && damage.oneCopyLostBytes) __builtin_trap();
  }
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
