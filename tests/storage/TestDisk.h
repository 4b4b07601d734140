#pragma once
// A disk for tests: a VFS over SQLite's default one that forwards every call, and that can kill the
// process at a chosen point of its traffic or make it fail the way a real disk does.
//
// Kills. It counts, over every file opened through it, the kill points: each sync, and the first write
// after a sync (the start of a commit). Armed with n, the process sends itself SIGKILL just before its
// n-th point since arming, so the files hold exactly what a real kill there leaves: every write before
// it (the kernel keeps those), nothing after. A process kill cannot tell the writes between two points
// apart, so these points reach every state a kill can leave. Meant for a child process (fork).
//
// Faults. fail(error, moment, file) makes every call of that moment, on the files whose path starts
// with `file` (every file when empty), fail as the kernel would with errno `error` (ENOSPC, EIO, EROFS,
// EACCES, ...), until heal():
//   Open    opening a file for writing (a read-only open still works, as it does on a read-only disk)
//   Write   writing, truncating, growing the shared-memory index
//   Sync    syncing (the bytes were handed over, but the device did not confirm them)
// SQLite's own code follows the error: SQLITE_FULL for a full disk, else an I/O error or a file that
// cannot be opened, with the errno as the system error.
//
//   install        makes this VFS the default (once per process; stores opened later use it)
//   arm / points   kills, as above; arm(0) counts without killing
//   fail / heal    faults, as above
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kf::testing {

class TestDisk {
 public:
  enum class Moment { Open, Write, Sync };

  static void install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    real() = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs vfs;
    std::memcpy(&vfs, real(), sizeof vfs);
    vfs.zName = "keyfall-test-disk";
    vfs.szOsFile = static_cast<int>(sizeof(File)) + real()->szOsFile;
    vfs.pNext = nullptr;
    vfs.xOpen = open;
    vfs.xGetLastError = [](sqlite3_vfs* v, int n, char* out) {
      return lastError_ != 0 ? lastError_ : real()->xGetLastError(v, n, out);
    };
    sqlite3_vfs_register(&vfs, 1);
  }
  static void arm(int killAt) {
    killAt_ = killAt;
    points_ = 0;
    afterSync_ = true;
  }
  static int points() { return points_; }

  static void fail(int error, Moment moment, std::string file = {}) {
    install();
    error_ = error;
    moment_ = moment;
    file_ = std::move(file);
  }
  static void heal() {
    error_ = 0;
    lastError_ = 0;
  }

 private:
  struct File {
    sqlite3_file base;
    char path[512];
    sqlite3_file* real;  // right behind this record, in the same allocation
  };

  static sqlite3_vfs*& real() {
    static sqlite3_vfs* vfs = nullptr;
    return vfs;
  }
  static sqlite3_file* inner(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

  static bool faulty(Moment moment, const char* path) {
    return error_ != 0 && moment_ == moment && path && std::strncmp(path, file_.c_str(), file_.size()) == 0;
  }
  // The code SQLite's own VFS gives for that errno at that moment.
  static int inject(int ioCode) {
    lastError_ = error_;
    errno = error_;
    return error_ == ENOSPC ? SQLITE_FULL : ioCode;
  }
  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* wrapper = reinterpret_cast<File*>(file);
    wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    wrapper->base.pMethods = nullptr;
    std::strncpy(wrapper->path, name ? name : "", sizeof wrapper->path - 1);
    wrapper->path[sizeof wrapper->path - 1] = '\0';
    if ((flags & SQLITE_OPEN_READWRITE) && faulty(Moment::Open, wrapper->path)) {
      lastError_ = error_;
      return SQLITE_CANTOPEN;
    }
    const int rc = real()->xOpen(real(), name, wrapper->real, flags, outFlags);
    wrapper->base.pMethods = rc == SQLITE_OK && wrapper->real->pMethods ? &methods() : nullptr;
    return rc;
  }
  static const char* pathOf(sqlite3_file* file) { return reinterpret_cast<File*>(file)->path; }

  static void point() {
    if (++points_ == killAt_) ::kill(::getpid(), SIGKILL);
  }

  static int write(sqlite3_file* file, const void* bytes, int n, sqlite3_int64 offset) {
    if (afterSync_) point();
    afterSync_ = false;
    if (faulty(Moment::Write, pathOf(file))) return inject(SQLITE_IOERR_WRITE);
    return inner(file)->pMethods->xWrite(inner(file), bytes, n, offset);
  }

  static int sync(sqlite3_file* file, int flags) {
    point();
    afterSync_ = true;
    if (faulty(Moment::Sync, pathOf(file))) return inject(SQLITE_IOERR_FSYNC);
    return inner(file)->pMethods->xSync(inner(file), flags);
  }

  static int truncate(sqlite3_file* file, sqlite3_int64 size) {
    if (faulty(Moment::Write, pathOf(file))) return inject(SQLITE_IOERR_TRUNCATE);
    return inner(file)->pMethods->xTruncate(inner(file), size);
  }

  static int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    if (extend && faulty(Moment::Write, pathOf(file))) {
      lastError_ = error_;
      return SQLITE_IOERR_SHMSIZE;
    }
    return inner(file)->pMethods->xShmMap(inner(file), region, size, extend, out);
  }

  static const sqlite3_io_methods& methods() {
    static const sqlite3_io_methods m = {
        3,
        [](sqlite3_file* f) { return inner(f)->pMethods->xClose(inner(f)); },
        [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
          return inner(f)->pMethods->xRead(inner(f), b, n, o);
        },
        write,
        truncate,
        sync,
        [](sqlite3_file* f, sqlite3_int64* size) { return inner(f)->pMethods->xFileSize(inner(f), size); },
        [](sqlite3_file* f, int lock) { return inner(f)->pMethods->xLock(inner(f), lock); },
        [](sqlite3_file* f, int lock) { return inner(f)->pMethods->xUnlock(inner(f), lock); },
        [](sqlite3_file* f, int* out) { return inner(f)->pMethods->xCheckReservedLock(inner(f), out); },
        [](sqlite3_file* f, int op, void* arg) {
          if (op == SQLITE_FCNTL_LAST_ERRNO && lastError_ != 0) {
            *static_cast<int*>(arg) = lastError_;
            return SQLITE_OK;
          }
          return inner(f)->pMethods->xFileControl(inner(f), op, arg);
        },
        [](sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); },
        [](sqlite3_file* f) { return inner(f)->pMethods->xDeviceCharacteristics(inner(f)); },
        shmMap,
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
  static inline int error_ = 0;
  static inline int lastError_ = 0;
  static inline Moment moment_ = Moment::Write;
  static inline std::string file_;
};

}  // namespace kf::testing
