#pragma once
// The local store: a named key-value store in the data folder and its mirror, both written through on
// every change and synced to the device before a write returns.
//
//   initObject        opens the mirror and the main store; false when the store is new
//   getProperty       the value under a key, none when absent or unreadable
//   setProperty       mirror value, main value, mirror synced, main synced, change callback
//   Batch             while one lives, every write joins one transaction per file, committed when the
//                     outermost ends: a group of changes that must hold together, kept all or nothing;
//                     commit() ends it early and says whether it reached the files
//   allStored         whether the files hold every write made so far (none held back by the disk)
//   storeUnsaved      another try at what earlier commits could not store (nothing to do when all is)
//   unsavedCallback   told once per run when progress cannot be stored, why and where (optional)
//   faultReason       the plain words for a kind of storage fault ("The disk is full")
//   cleanObject       empties both stores
//   testAvailability  whether a store can be written at all ("connectionTest")
//   didCreateObject   whether a store of that name holds the "init" marker
//   changeCallback    receives the key after each successful write (optional)
//   errorCallback     called on every storage error (optional); lastError() says what it was
//   closeObject       a last try at what is held, then closes both stores (end of the program; tests
//                     use it to restart)
//
// Files: <data folder>/<name>.sqlite and <data folder>/<name>mirror.sqlite, the data folder being the
// device's (kf::Runtime). A store name is a plain file name: letters, digits, '_' and '-'.
//
// A damaged store never costs the player's progress; docs/storage.md has the rules. In short: every
// commit stores a generation number in both copies; at open, a file that fails its check is renamed
// aside (".damaged-<time>"), and the copy with the higher generation wins and rebuilds the other; a
// set-aside copy newer than both comes back; a value that cannot be read is taken from the mirror.
// Every such event goes to the error callback, never to the player.
//
// A disk that is full, read-only, not ours to write or failing is not damage: the files stay exactly as
// they are, the game goes on with what it read, and every write it makes meanwhile is kept here and
// stored, all of it in one commit, as soon as the disk takes it again (docs/storage.md, Faults). That
// one the player is told of, once per run (unsavedCallback).
#include <functional>
#include <string>

#include "platform/storage/KeyValueStore.h"
#include "platform/storage/Value.h"

class Memory {
 public:
  static inline const std::string INIT_KEY = "init";
  static inline const std::string MIRROR_SUFFIX = "mirror";
  static inline const std::string FILE_EXTENSION = ".sqlite";

  // Scoped: `{ Memory::Batch grant; ...setProperty... }`. The writes of a batch reach the files together
  // when it ends; when that commit fails they stay in memory, whole, for the next one.
  class Batch {
   public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Ends the group here, as leaving the scope would (once: later calls repeat the answer). True when
    // the files hold it; false when it is only held here (the disk refused it, or an earlier group it
    // waits behind) or no store was started. An inner group cannot know: the outermost one commits it,
    // so it answers whether a store is there to take it.
    [[nodiscard]] bool commit();

   private:
    bool ended_ = false;
    bool stored_ = false;
  };

  static bool initObject(const std::string& storeName);
  static kf::Value getProperty(const std::string& key);
  static void setProperty(const std::string& key, const kf::Value& value);
  static void cleanObject();
  static void storeUnsaved();
  static bool allStored();
  static bool testAvailability();
  static bool didCreateObject(const std::string& storeName);

  static inline std::function<void(const std::string& key)> changeCallback;
  static inline std::function<void()> errorCallback;
  static inline std::function<void(const std::string& why, const std::string& folder)> unsavedCallback;
  static std::string faultReason(kf::StoreFault fault);

  // The end of the run: one last try at storing what is not yet stored; what still is not is named in
  // the log.
  static void closeObject();
  // The last storage error, one line naming the file; empty before the first.
  static const std::string& lastError();
  // The file of a store in the data folder; empty when the name is not a plain file name.
  static std::string storePath(const std::string& storeName);
  // How the files journal their commits; takes effect at the next initObject.
  static void setJournalMode(kf::JournalMode mode);
};
