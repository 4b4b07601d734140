#include "lumen/Memory.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "lumen/Log.h"
#include "platform/Runtime.h"
#include "platform/storage/Folders.h"
#include "platform/storage/ValueCodec.h"

namespace {

namespace fs = std::filesystem;
using kf::KeyValueStore;
using kf::StoreFault;

struct State {
  std::string name;
  // initObject has run for `name` in this run, whether or not its files could be opened.
  bool started = false;
  std::unique_ptr<KeyValueStore> main;
  std::unique_ptr<KeyValueStore> mirror;  // null while running on one copy
  std::string lastError;
  kf::JournalMode journal = kf::JournalMode::WriteAheadLog;
  // The highest generation either copy holds; the next commit stores one more in both.
  int64_t generation = 0;
  int batchDepth = 0;
  // What the files do not hold yet, in the order first written: the open group's writes, and every write
  // that could not be stored since the last commit that worked. Reads look here first; the next commit
  // stores all of it in one transaction per file, so each group in it stays whole.
  std::vector<std::pair<std::string, std::string>> unsaved;  // key, encoded value
  bool cleanUnsaved = false;                                 // cleanObject asked for, not yet stored
  std::vector<std::string> unsavedKeys;                      // for the change callback, once stored
  // A copy is open read-only, or not at all, because of the disk or another process: the next commit
  // opens the pair again first.
  bool reopen = false;
  StoreFault openFault = StoreFault::None;
  // Files that lie there could not be read at the start: this run never writes them, since it does not
  // know what they hold.
  bool hold = false;
  bool told = false;  // the player has been told that progress cannot be saved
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

// Once per run: the player learns that progress is not being saved, and why.
void tell(StoreFault fault) {
  State& s = state();
  if (s.told) return;
  s.told = true;
  if (Memory::unsavedCallback) Memory::unsavedCallback(Memory::faultReason(fault), dataFolder());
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

const std::string* unsavedValue(const std::string& key) {
  for (const auto& [k, encoded] : state().unsaved)
    if (k == key) return &encoded;
  return nullptr;
}

// Whether the store holds the "init" marker, counting what is not yet stored.
bool markerKnown() {
  const State& s = state();
  if (unsavedValue(Memory::INIT_KEY)) return true;
  if (s.cleanUnsaved || !s.main) return false;
  return hasMarker(*s.main);
}

std::string timeStamp() {
  const kf::DateTime now = kf::Runtime::exists() ? kf::Runtime::get().now() : kf::DateTime{};
  const kf::DateTime::Fields f = now.local();
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", f.year, f.month, f.day, f.hour, f.minute,
                f.second);
  return text;
}

std::string folderOf(const std::string& path) {
  return fs::path(path).parent_path().string();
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
  // The new names (and the fresh file made next) must not be lost to a power cut.
  kf::syncFolder(folderOf(path));
  report(path + ": damaged, kept as " + target);
  return true;
}

struct Opened {
  std::unique_ptr<KeyValueStore> store;  // null: it could not be read
  bool exists = false;                   // a file lies there, read or not
  bool retry = false;                    // not writable for now (the disk, another process)
  StoreFault fault = StoreFault::None;
};

// Opens one copy. Only a file that shows damage itself is set aside; one the disk or the folder refuses
// is left exactly as it is, and read as it lies when that is still possible.
Opened openStore(const std::string& path) {
  Opened opened;
  kf::OpenFailure failure = kf::OpenFailure::Damaged;
  auto store = KeyValueStore::open(path, {state().journal}, &failure, &opened.fault);
  std::error_code ec;
  // A file that cannot even be looked at counts as there; an empty one (a first start the disk cut
  // short) holds no save.
  const auto size = fs::file_size(path, ec);
  opened.exists = ec ? ec != std::errc::no_such_file_or_directory : size > 0;
  if (store) {
    opened.store = store.release_value();
    opened.fault = StoreFault::None;
    return opened;
  }
  report(store.error().message);
  if (failure == kf::OpenFailure::Damaged && opened.exists) {
    if (!setAside(path)) return opened;
    opened.exists = false;
    auto fresh = KeyValueStore::open(path, {state().journal}, &failure, &opened.fault);
    if (fresh) {
      opened.store = fresh.release_value();
      opened.fault = StoreFault::None;
      return opened;
    }
    report(fresh.error().message);
    opened.retry = true;
    return opened;
  }
  opened.retry = failure != kf::OpenFailure::Unavailable || opened.fault == StoreFault::Busy;
  if (opened.exists && failure != kf::OpenFailure::Unavailable) {
    KeyValueStore::Options asItLies{state().journal, true};
    auto snapshot = KeyValueStore::open(path, asItLies);
    if (snapshot) {
      Log::debug("MEMORY: " + path + ": read as it lies; it cannot be written for now");
      opened.store = snapshot.release_value();
    } else {
      report(snapshot.error().message);
    }
  }
  return opened;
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

bool writable(const std::unique_ptr<KeyValueStore>& store) {
  return store && !store->readOnly();
}

// A set-aside copy that opens cleanly and holds later commits than both live copies (or the live copies
// hold nothing) was set aside by mistake, as a full disk once made earlier builds do: it becomes the live
// pair again.
void restoreSetAside() {
  State& s = state();
  if (!writable(s.main) || !writable(s.mirror)) return;
  const int64_t live = std::max(generationOf(*s.main).value_or(0), generationOf(*s.mirror).value_or(0));
  const bool liveEmpty = !hasMarker(*s.main) && !hasMarker(*s.mirror);
  std::unique_ptr<KeyValueStore> best;
  int64_t bestGeneration = 0;
  std::error_code ec;
  const std::string folder = folderOf(s.main->path());
  const std::string mainCopy = fs::path(s.main->path()).filename().string() + ".damaged-";
  const std::string mirrorCopy = fs::path(s.mirror->path()).filename().string() + ".damaged-";
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    const bool ours = file.starts_with(mainCopy) || file.starts_with(mirrorCopy);
    const bool journal = file.ends_with("-wal") || file.ends_with("-shm") || file.ends_with("-journal");
    if (!ours || journal) continue;
    auto candidate = KeyValueStore::open(entry.path().string(), {s.journal, true});
    if (!candidate) continue;  // really damaged, or not readable as it lies: it stays where it is
    auto generation = candidate.value()->generation();
    auto marker = candidate.value()->get(Memory::INIT_KEY);
    if (!generation || !marker || !marker.value()) continue;
    if (!best || generation.value() > bestGeneration) {
      best = candidate.release_value();
      bestGeneration = generation.value();
    }
  }
  if (!best || !(bestGeneration > live || liveEmpty)) return;
  if (!rebuild(*s.mirror, *best) || !rebuild(*s.main, *best)) return;
  Log::debug("MEMORY: " + s.main->path() + " and its mirror restored from " + best->path() + " (generation " +
             std::to_string(bestGeneration) + ", the live pair was at " + std::to_string(live) + ")");
}

// The copy with the higher generation holds the later commits (the mirror commits first; a lost or
// damaged journal takes a copy back to an earlier state): it wins and rebuilds the other. Between copies
// of the same generation (files of older builds are all generation 0) the marker decides.
void reconcile() {
  State& s = state();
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
}

// Opens both copies of the store `state().name`, brings back a set-aside pair newer than both, and lets
// the newer copy rebuild the other. At the start of a run, files that lie there but cannot be read at all
// put the run on hold: it keeps its progress in memory only.
void openPair(bool atStart) {
  State& s = state();
  const std::string mainPath = Memory::storePath(s.name);
  Opened mirror = openStore(Memory::storePath(s.name + Memory::MIRROR_SUFFIX));
  Opened main = openStore(mainPath);
  s.mirror = std::move(mirror.store);
  s.main = std::move(main.store);
  s.openFault = main.fault != StoreFault::None ? main.fault : mirror.fault;
  s.reopen =
      main.retry || mirror.retry || (s.main && s.main->readOnly()) || (s.mirror && s.mirror->readOnly());
  if (atStart && !s.main && !s.mirror && (main.exists || mirror.exists)) {
    s.hold = true;
    report(mainPath + ": the save cannot be read; this run keeps its progress in memory and never writes it");
  }
  if (!s.main && s.mirror) {
    // The main file cannot be used at all: carry on with the mirror alone rather than with nothing.
    report(mainPath + ": unusable; running on " + s.mirror->path() + " alone");
    s.main = std::move(s.mirror);
  }
  if (s.main) {
    restoreSetAside();
    reconcile();
  }
  // Folders made, files created or set aside: their names reach the device before anything relies on them.
  kf::syncFolder(folderOf(mainPath));
  if (s.reopen || s.hold) tell(s.openFault);
}

// One transaction per file with everything not yet stored: the next generation into both, the mirror
// committed, then the main store. None when both hold it (or it changed nothing), else the fault that
// stopped it; whatever failed is rolled back, so the mirror may be one commit ahead, never behind.
StoreFault store() {
  State& s = state();
  KeyValueStore* mirror = s.mirror.get();
  KeyValueStore& main = *s.main;
  auto fail = [&](const KeyValueStore& where, const kf::Error& error) {
    if (mirror) mirror->rollbackWrite();
    main.rollbackWrite();
    report(error.message);
    return where.lastFault() == StoreFault::None ? StoreFault::Other : where.lastFault();
  };
  for (KeyValueStore* copy : {mirror, &main}) {
    if (!copy) continue;
    if (auto r = copy->beginWrite(); !r) return fail(*copy, r.error());
    if (s.cleanUnsaved) {
      if (auto r = copy->clear(); !r) return fail(*copy, r.error());
    }
    for (const auto& [key, encoded] : s.unsaved)
      if (auto r = copy->putEncoded(key, encoded); !r) return fail(*copy, r.error());
  }
  if (!main.writeChanged() && !(mirror && mirror->writeChanged())) {
    if (mirror) mirror->rollbackWrite();
    main.rollbackWrite();
    return StoreFault::None;
  }
  const int64_t next = s.generation + 1;
  for (KeyValueStore* copy : {mirror, &main}) {
    if (!copy) continue;
    if (auto r = copy->setGeneration(next); !r) return fail(*copy, r.error());
  }
  if (mirror) {
    if (auto r = mirror->commitWrite(); !r) return fail(*mirror, r.error());
  }
  s.generation = next;  // the mirror holds it now, whatever becomes of the main commit
  if (auto r = main.commitWrite(); !r) return fail(main, r.error());
  return StoreFault::None;
}

// The end of the outermost group: everything not yet stored goes to the files, then the change callback
// for each key. What cannot be stored now stays for the next commit; the player is told once.
void commitUnsaved() {
  State& s = state();
  if (s.unsaved.empty() && !s.cleanUnsaved) return;
  if (!s.started) {
    report("no store is open (writing \"" + s.unsaved.front().first + "\")");
    s.unsaved.clear();
    s.unsavedKeys.clear();
    s.cleanUnsaved = false;
    return;
  }
  if (s.hold) return;
  if (s.reopen) {
    s.main.reset();
    s.mirror.reset();
    openPair(false);
  }
  if (!writable(s.main)) {
    tell(s.openFault);
    return;
  }
  if (const StoreFault fault = store(); fault != StoreFault::None) {
    tell(fault);
    return;
  }
  s.unsaved.clear();
  s.cleanUnsaved = false;
  const std::vector<std::string> keys = std::exchange(s.unsavedKeys, {});
  if (Memory::changeCallback)
    for (const std::string& key : keys) Memory::changeCallback(key);
}

}  // namespace

Memory::Batch::Batch() {
  ++state().batchDepth;
}

Memory::Batch::~Batch() {
  if (!ended_) (void)commit();
}

bool Memory::Batch::commit() {
  if (ended_) return stored_;
  ended_ = true;
  State& s = state();
  if (--s.batchDepth > 0) {
    stored_ = s.started;
    return stored_;
  }
  try {
    commitUnsaved();
  } catch (...) {  // NOLINT(bugprone-empty-catch): only memory running out throws; the group stays held
  }
  stored_ = allStored();
  return stored_;
}

bool Memory::initObject(const std::string& storeName) {
  State& s = state();
  if (!isPlainName(storeName)) {
    report("store name \"" + storeName + "\" is not a plain file name");
    return false;
  }
  if (s.started && s.name == storeName) return markerKnown();
  closeObject();

  const std::string folder = dataFolder();
  if (folder.empty()) {
    report("no data folder is set; the store " + storeName + " stays in memory");
    return false;
  }
  if (auto made = kf::makeFolders(folder); !made) report(made.error().message);

  s.name = storeName;
  s.started = true;
  openPair(true);
  if (markerKnown()) return true;
  setProperty(INIT_KEY, true);
  return false;
}

kf::Value Memory::getProperty(const std::string& key) {
  State& s = state();
  if (const std::string* encoded = unsavedValue(key)) {
    auto value = kf::decodeValue(*encoded);
    return value ? value.release_value() : kf::Value();
  }
  if (s.cleanUnsaved) return {};
  if (!s.main) {
    if (!s.started) report("no store is open (reading \"" + key + "\")");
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
  // behind it; the value stays here until a later commit stores it.
  Batch one;
  State& s = state();
  std::string encoded = kf::encodeValue(value);
  auto it = std::find_if(s.unsaved.begin(), s.unsaved.end(), [&](const auto& u) { return u.first == key; });
  if (it != s.unsaved.end()) {
    it->second = std::move(encoded);
  } else {
    s.unsaved.emplace_back(key, std::move(encoded));
  }
  s.unsavedKeys.push_back(key);
}

void Memory::cleanObject() {
  Batch one;
  State& s = state();
  s.unsaved.clear();
  s.cleanUnsaved = true;
}

bool Memory::allStored() {
  const State& s = state();
  return s.started && !s.hold && s.unsaved.empty() && !s.cleanUnsaved;
}

void Memory::storeUnsaved() {
  if (state().batchDepth == 0) commitUnsaved();
}

bool Memory::testAvailability() {
  const std::string path = storePath("connectionTest");
  if (path.empty()) {
    report("no data folder is set");
    return false;
  }
  if (auto made = kf::makeFolders(dataFolder()); !made) report(made.error().message);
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
  if (s.started && s.name == storeName) return markerKnown();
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
  if (s.started && (!s.unsaved.empty() || s.cleanUnsaved)) {
    // The run's last chance; a group still open is not whole, so nothing of it is stored.
    if (s.batchDepth == 0) commitUnsaved();
    if (!s.unsaved.empty()) {
      std::string keys;
      for (const auto& [key, encoded] : s.unsaved) keys += (keys.empty() ? "" : ", ") + key;
      report(s.name + ": not stored, lost with this run: " + keys);
    }
  }
  // A new run's state; the last error, the journal mode and the groups still open carry over.
  State next;
  next.lastError = std::move(s.lastError);
  next.journal = s.journal;
  next.batchDepth = s.batchDepth;
  s = std::move(next);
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

std::string Memory::faultReason(StoreFault fault) {
  switch (fault) {
    case StoreFault::DiskFull:
      return "The disk is full";
    case StoreFault::ReadOnly:
      return "The save folder is read-only";
    case StoreFault::NoAccess:
      return "The game is not allowed to write in the save folder";
    case StoreFault::DiskError:
      return "The disk reports an error";
    case StoreFault::Busy:
      return "Another copy of the game is using the save";
    case StoreFault::None:
    case StoreFault::Damaged:
    case StoreFault::Other:
      break;
  }
  return "The save files cannot be written";
}
