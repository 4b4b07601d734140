#pragma once
// Kills the process at a chosen point of SQLite's disk traffic: a VFS over the default one that
// forwards every call and counts, over every file opened through it, the kill points: each sync, and
// the first write after a sync (the start of a commit). Armed with n, the process sends itself SIGKILL
// just before its n-th point since arming, so the files hold exactly what a real kill there leaves:
// every write before it (the kernel keeps those), nothing after. A process kill cannot tell the writes
// between two points apart, so these points reach every state a kill can leave.
//
//   install   makes the counting VFS the default (once per process; stores opened later use it)
//   arm       starts counting from zero; 0 counts without killing
//   points    the kill points passed since the last arm
//
// Meant for a child process (fork): the parent never installs it.
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>

namespace kf::testing {

class SyncKiller {
 public:
  static void install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    real() = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs vfs;
    std::memcpy(&vfs, real(), sizeof vfs);
    vfs.zName = "keyfall-sync-killer";
    vfs.szOsFile = static_cast<int>(sizeof(File)) + real()->szOsFile;
    vfs.pNext = nullptr;
    vfs.xOpen = open;
    sqlite3_vfs_register(&vfs, 1);
  }
  static void arm(int killAt) {
    killAt_ = killAt;
    points_ = 0;
    afterSync_ = true;
  }
  static int points() { return points_; }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;  // right behind this record, in the same allocation
  };

  static sqlite3_vfs*& real() {
    static sqlite3_vfs* vfs = nullptr;
    return vfs;
  }
  static sqlite3_file* inner(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* wrapper = reinterpret_cast<File*>(file);
    wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    const int rc = real()->xOpen(real(), name, wrapper->real, flags, outFlags);
    wrapper->base.pMethods = rc == SQLITE_OK && wrapper->real->pMethods ? &methods() : nullptr;
    return rc;
  }

  static void point() {
    if (++points_ == killAt_) ::kill(::getpid(), SIGKILL);
  }

  static int write(sqlite3_file* file, const void* bytes, int n, sqlite3_int64 offset) {
    if (afterSync_) point();
    afterSync_ = false;
    return inner(file)->pMethods->xWrite(inner(file), bytes, n, offset);
  }

  static int sync(sqlite3_file* file, int flags) {
    point();
    afterSync_ = true;
    return inner(file)->pMethods->xSync(inner(file), flags);
  }

  static const sqlite3_io_methods& methods() {
    static const sqlite3_io_methods m = {
        3,
        [](sqlite3_file* f) { return inner(f)->pMethods->xClose(inner(f)); },
        [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
          return inner(f)->pMethods->xRead(inner(f), b, n, o);
        },
        write,
        [](sqlite3_file* f, sqlite3_int64 size) { return inner(f)->pMethods->xTruncate(inner(f), size); },
        sync,
        [](sqlite3_file* f, sqlite3_int64* size) { return inner(f)->pMethods->xFileSize(inner(f), size); },
        [](sqlite3_file* f, int lock) { return inner(f)->pMethods->xLock(inner(f), lock); },
        [](sqlite3_file* f, int lock) { return inner(f)->pMethods->xUnlock(inner(f), lock); },
        [](sqlite3_file* f, int* out) { return inner(f)->pMethods->xCheckReservedLock(inner(f), out); },
        [](sqlite3_file* f, int op, void* arg) {
          return inner(f)->pMethods->xFileControl(inner(f), op, arg);
        },
        [](sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); },
        [](sqlite3_file* f) { return inner(f)->pMethods->xDeviceCharacteristics(inner(f)); },
        [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
          return inner(f)->pMethods->xShmMap(inner(f), region, size, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) {
          return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags);
        },
        [](sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); },
        [](sqlite3_file* f, int deleteFlag) { return inner(f)->pMethods->xShmUnmap(inner(f), deleteFlag); },
        [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
          return inner(f)->pMethods->xFetch(inner(f), o, n, out);
        },
        [](sqlite3_file* f, sqlite3_int64 o, void* p) {
          return inner(f)->pMethods->xUnfetch(inner(f), o, p);
        },
    };
    return m;
  }

  static inline int killAt_ = 0;
  static inline int points_ = 0;
  static inline bool afterSync_ = true;
};

}  // namespace kf::testing
