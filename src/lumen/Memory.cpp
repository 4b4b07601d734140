#include "lumen/Memory.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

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
  // The highest generation either copy holds; the next commit stores one more in both.
  int64_t generation = 0;
  // The open group of writes: how many Batch scopes are alive, whether its transactions are open,
  // whether one of its writes failed (then the rest of it is dropped), and the keys written in it.
  int batchDepth = 0;
  bool writeOpen = false;
  bool batchFailed = false;
  std::vector<std::string> batchKeys;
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

// Makes `target` an exact copy of `source`; false (reported) when it could not. A mirror exactly one
// commit ahead is what a kill between the two commits leaves: that is logged, not reported.
bool rebuild(KeyValueStore& target, KeyValueStore& source, bool interruptedWrite = false) {
  if (auto r = target.copyFrom(source); !r) {
    report(r.error().message);
    return false;
  }
  const std::string line = target.path() + ": rebuilt from " + source.path();
  if (interruptedWrite) {
    Log::debug("MEMORY: " + line + " (completing a write cut short)");
  } else {
    report(line);
  }
  return true;
}

std::optional<int64_t> generationOf(KeyValueStore& store) {
  auto generation = store.generation();
  if (generation) return generation.value();
  report(generation.error().message);
  return std::nullopt;
}

// Drops the open transactions of the group (nothing of it reaches either file) and the rest of it.
void abortBatch(const kf::Error& error) {
  State& s = state();
  if (s.mirror) s.mirror->rollbackWrite();
  if (s.main) s.main->rollbackWrite();
  s.writeOpen = false;
  s.batchFailed = true;
  s.batchKeys.clear();
  report(error.message);
}

// Applies one change to the mirror and then to the main store, inside the group's transactions.
template <typename Change>
bool stage(const std::string& what, const Change& change) {
  State& s = state();
  if (!s.main) {
    report("no store is open (" + what + ")");
    return false;
  }
  if (s.batchFailed) {
    report("not stored (" + what + "): an earlier write of the same group failed");
    return false;
  }
  auto fail = [](const kf::Error& error) {
    abortBatch(error);
    return false;
  };
  if (!s.writeOpen) {
    if (s.mirror) {
      if (auto r = s.mirror->beginWrite(); !r) return fail(r.error());
    }
    if (auto r = s.main->beginWrite(); !r) return fail(r.error());
    s.writeOpen = true;
  }
  if (s.mirror) {
    if (auto r = change(*s.mirror); !r) return fail(r.error());
  }
  if (auto r = change(*s.main); !r) return fail(r.error());
  return true;
}

// The end of the outermost group: the next generation into both, mirror committed, main committed,
// then the change callback for each key. A group that changed nothing leaves nothing to sync.
void commitBatch() {
  State& s = state();
  if (s.writeOpen) {
    KeyValueStore* mirror = s.mirror.get();
    KeyValueStore& main = *s.main;
    if (main.writeChanged() || (mirror && mirror->writeChanged())) {
      const int64_t next = s.generation + 1;
      if (mirror) {
        if (auto r = mirror->setGeneration(next); !r) return abortBatch(r.error());
      }
      if (auto r = main.setGeneration(next); !r) return abortBatch(r.error());
      if (mirror) {
        if (auto r = mirror->commitWrite(); !r) return abortBatch(r.error());
      }
      s.generation = next;  // the mirror holds it now, whatever becomes of the main commit
      if (auto r = main.commitWrite(); !r) return abortBatch(r.error());
    } else {
      if (mirror) mirror->rollbackWrite();
      main.rollbackWrite();
    }
    s.writeOpen = false;
  }
  const std::vector<std::string> keys = std::move(s.batchKeys);
  s.batchKeys.clear();
  if (Memory::changeCallback)
    for (const std::string& key : keys) Memory::changeCallback(key);
}

}  // namespace

Memory::Batch::Batch() {
  ++state().batchDepth;
}

Memory::Batch::~Batch() {
  State& s = state();
  if (--s.batchDepth > 0) return;
  commitBatch();
  s.batchFailed = false;  // the next group starts clean
}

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

  // The copy with the higher generation holds the later commits (the mirror commits first; a lost or
  // damaged journal takes a copy back to an earlier state): it wins and rebuilds the other. Between
  // copies of the same generation (files of older builds are all generation 0) the marker decides.
  const std::optional<int64_t> mainGeneration = generationOf(*s.main);
  const std::optional<int64_t> mirrorGeneration = s.mirror ? generationOf(*s.mirror) : std::nullopt;
  s.generation = std::max(mainGeneration.value_or(0), mirrorGeneration.value_or(0));
  const bool compared = mainGeneration && mirrorGeneration;
  // A main store that cannot take the newer content would otherwise be used, and written, as it is.
  auto takeMirror = [&] {
    report(s.main->path() + ": cannot be rebuilt; running on " + s.mirror->path() + " alone");
    s.main = std::move(s.mirror);
  };
  if (compared && *mirrorGeneration > *mainGeneration) {
    if (!rebuild(*s.main, *s.mirror, *mirrorGeneration == *mainGeneration + 1)) takeMirror();
  } else if (compared && *mainGeneration > *mirrorGeneration) {
    rebuild(*s.mirror, *s.main);
  } else {
    const bool mainHasMarker = hasMarker(*s.main);
    const bool mirrorHasMarker = s.mirror && hasMarker(*s.mirror);
    if (!mainHasMarker && mirrorHasMarker) {
      // A main store that lost its content (cut short, replaced, set aside) while the mirror kept it.
      if (!rebuild(*s.main, *s.mirror)) takeMirror();
    } else if (mainHasMarker && s.mirror && !mirrorHasMarker) {
      rebuild(*s.mirror, *s.main);
    }
  }
  if (hasMarker(*s.main)) return true;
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
  // A write of its own is a group of one. The order is fixed: mirror value, main value, mirror synced,
  // main synced. A failure stops there, so the mirror may be one commit ahead of the main store, never
  // behind it.
  Batch one;
  const std::string encoded = kf::encodeValue(value);
  if (stage("writing \"" + key + "\"", [&](KeyValueStore& store) { return store.putEncoded(key, encoded); }))
    state().batchKeys.push_back(key);
}

void Memory::cleanObject() {
  Batch one;
  stage("cleaning", [](KeyValueStore& store) { return store.clear(); });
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
  if (s.writeOpen) abortBatch(kf::Error{s.name + ": closed inside a group of writes; the group is dropped"});
  s.main.reset();
  s.mirror.reset();
  s.name.clear();
  s.generation = 0;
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
