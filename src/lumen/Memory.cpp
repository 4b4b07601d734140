#include "lumen/Memory.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "lumen/Log.h"
#include "platform/Runtime.h"
#include "platform/storage/ValueCodec.h"

namespace {

namespace fs = std::filesystem;
using kf::KeyValueStore;

struct State {
  std::string name;
  std::unique_ptr<KeyValueStore> main;
  std::unique_ptr<KeyValueStore> mirror;  // null while running on one copy
  std::string lastError;
  kf::JournalMode journal = kf::JournalMode::WriteAheadLog;
};

State& state() {
  static State s;
  return s;
}

void report(const std::string& message) {
  state().lastError = message;
  Log::debug("MEMORY ERROR: " + message);
  if (Memory::errorCallback) Memory::errorCallback();
}

bool isPlainName(const std::string& name) {
  if (name.empty() || name.size() > 100) return false;
  for (const char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string dataFolder() {
  return kf::Runtime::exists() ? kf::Runtime::get().device().dataDir : std::string();
}

// "Unknown" counts as present: a marker that cannot be read must never make a store look new, or its
// content would be overwritten with first-start values.
bool hasMarker(KeyValueStore& store) {
  auto marker = store.get(Memory::INIT_KEY);
  if (!marker) {
    report(marker.error().message);
    return true;
  }
  return marker.value().has_value();
}

std::string timeStamp() {
  const kf::DateTime now = kf::Runtime::exists() ? kf::Runtime::get().now() : kf::DateTime{};
  const kf::DateTime::Fields f = now.local();
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", f.year, f.month, f.day, f.hour, f.minute,
                f.second);
  return text;
}

// Moves a damaged file (with its journal) out of the way, keeping it for whoever wants to look at it.
bool setAside(const std::string& path) {
  std::string target = path + ".damaged-" + timeStamp();
  for (int n = 1; fs::exists(target); ++n)
    target = path + ".damaged-" + timeStamp() + "-" + std::to_string(n);
  std::error_code ec;
  fs::rename(path, target, ec);
  if (ec) {
    report(path + ": cannot be set aside: " + ec.message());
    return false;
  }
  for (const char* suffix : {"-wal", "-journal"})
    if (fs::exists(path + suffix, ec)) fs::rename(path + suffix, target + suffix, ec);
  fs::remove(path + "-shm", ec);
  report(path + ": damaged, kept as " + target);
  return true;
}

std::unique_ptr<KeyValueStore> openStore(const std::string& path) {
  kf::OpenFailure failure = kf::OpenFailure::Damaged;
  auto store = KeyValueStore::open(path, {state().journal}, &failure);
  if (store) return store.release_value();
  report(store.error().message);
  std::error_code ec;
  if (failure == kf::OpenFailure::Unavailable || !fs::exists(path, ec) || !setAside(path)) return nullptr;
  auto fresh = KeyValueStore::open(path, {state().journal});
  if (fresh) return fresh.release_value();
  report(fresh.error().message);
  return nullptr;
}

// Makes `target` an exact copy of `source`; false (reported) when it could not.
bool rebuild(KeyValueStore& target, KeyValueStore& source) {
  if (auto r = target.copyFrom(source); !r) {
    report(r.error().message);
    return false;
  }
  report(target.path() + ": rebuilt from " + source.path());
  return true;
}

}  // namespace

bool Memory::initObject(const std::string& storeName) {
  State& s = state();
  if (!isPlainName(storeName)) {
    report("store name \"" + storeName + "\" is not a plain file name");
    return false;
  }
  if (s.main && s.name == storeName) return hasMarker(*s.main);
  closeObject();

  const std::string folder = dataFolder();
  if (folder.empty()) {
    report("no data folder is set; the store " + storeName + " stays in memory");
    return false;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) report(folder + ": cannot create the data folder: " + ec.message());

  s.name = storeName;
  s.mirror = openStore(storePath(storeName + MIRROR_SUFFIX));
  s.main = openStore(storePath(storeName));
  if (!s.main && s.mirror) {
    // The main file cannot be used at all: carry on with the mirror alone rather than with nothing.
    report(storePath(storeName) + ": unusable; running on " + s.mirror->path() + " alone");
    s.main = std::move(s.mirror);
  }
  if (!s.main) return false;

  bool mainHasMarker = hasMarker(*s.main);
  const bool mirrorHasMarker = s.mirror && hasMarker(*s.mirror);
  if (!mainHasMarker && mirrorHasMarker) {
    // A main store that lost its content (cut short, replaced, set aside) while the mirror kept it.
    mainHasMarker = rebuild(*s.main, *s.mirror);
  } else if (mainHasMarker && s.mirror && !mirrorHasMarker) {
    rebuild(*s.mirror, *s.main);
  }
  if (mainHasMarker) return true;
  setProperty(INIT_KEY, true);
  return false;
}

kf::Value Memory::getProperty(const std::string& key) {
  State& s = state();
  if (!s.main) {
    report("no store is open (reading \"" + key + "\")");
    return {};
  }
  auto value = s.main->get(key);
  if (value) return value.value() ? *value.value() : kf::Value();
  report(value.error().message);
  if (s.mirror) {
    auto copy = s.mirror->get(key);
    if (copy && copy.value()) return *copy.value();
  }
  return {};
}

void Memory::setProperty(const std::string& key, const kf::Value& value) {
  State& s = state();
  if (!s.main) {
    report("no store is open (writing \"" + key + "\")");
    return;
  }
  KeyValueStore* mirror = s.mirror.get();
  KeyValueStore& main = *s.main;
  auto fail = [&](const kf::Error& error) {
    if (mirror) mirror->rollbackWrite();
    main.rollbackWrite();
    report(error.message);
  };
  // The order is fixed: mirror value, main value, mirror synced, main synced. A failure stops there, so
  // the mirror may be one write ahead of the main store, never behind it.
  const std::string encoded = kf::encodeValue(value);
  if (mirror) {
    if (auto r = mirror->beginWrite(); !r) return fail(r.error());
    if (auto r = mirror->putEncoded(key, encoded); !r) return fail(r.error());
  }
  if (auto r = main.beginWrite(); !r) return fail(r.error());
  if (auto r = main.putEncoded(key, encoded); !r) return fail(r.error());
  if (mirror) {
    if (auto r = mirror->commitWrite(); !r) return fail(r.error());
  }
  if (auto r = main.commitWrite(); !r) return fail(r.error());
  if (changeCallback) changeCallback(key);
}

void Memory::cleanObject() {
  State& s = state();
  if (!s.main) {
    report("no store is open (cleaning)");
    return;
  }
  for (KeyValueStore* store : {s.mirror.get(), s.main.get()}) {
    if (!store) continue;
    if (auto r = store->clear(); !r) {
      report(r.error().message);
      return;
    }
  }
}

bool Memory::testAvailability() {
  const std::string path = storePath("connectionTest");
  if (path.empty()) {
    report("no data folder is set");
    return false;
  }
  std::error_code ec;
  fs::create_directories(dataFolder(), ec);
  auto store = KeyValueStore::open(path, {state().journal});
  if (!store) {
    report(store.error().message);
    return false;
  }
  if (auto r = store.value()->put("info", "Ok."); !r) {
    report(r.error().message);
    return false;
  }
  return true;
}

bool Memory::didCreateObject(const std::string& storeName) {
  const State& s = state();
  if (s.main && s.name == storeName) return hasMarker(*s.main);
  const std::string path = storePath(storeName);
  std::error_code ec;
  if (path.empty() || !fs::exists(path, ec)) return false;
  auto store = KeyValueStore::open(path, {state().journal});
  if (!store) {
    report(store.error().message);
    return false;
  }
  return hasMarker(*store.value());
}

void Memory::closeObject() {
  State& s = state();
  s.main.reset();
  s.mirror.reset();
  s.name.clear();
}

const std::string& Memory::lastError() {
  return state().lastError;
}

std::string Memory::storePath(const std::string& storeName) {
  const std::string folder = dataFolder();
  if (folder.empty() || !isPlainName(storeName)) return {};
  return (fs::path(folder) / (storeName + FILE_EXTENSION)).string();
}

void Memory::setJournalMode(kf::JournalMode mode) {
  state().journal = mode;
}
