#include "platform/storage/IdentityFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/storage/DurableWrites.h"
#include "platform/storage/Folders.h"

namespace kf {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBytes = 16;
constexpr size_t kDigits = 2 * kBytes;

std::string describe(int error) {
  return std::strerror(error);
}

// Closes the descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting a failure (a write the device refused shows up here on some file systems).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool isIdentity(const std::string& text) {
  const size_t digits = !text.empty() && text.back() == '\n' ? text.size() - 1 : text.size();
  if (digits != kDigits) return false;
  for (size_t i = 0; i < digits; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

struct Read {
  bool exists = false;
  std::string text;  // at most one byte more than an identity's file, enough to tell it is not one
};

ErrorOr<Read> readFile(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Read{};
    return Error{path + ": cannot be read: " + describe(errno)};
  }
  Read r{true, {}};
  std::array<char, kDigits + 2> buffer{};
  while (r.text.size() < buffer.size()) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size() - r.text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{path + ": cannot be read: " + describe(errno)};
    if (n == 0) break;
    r.text.append(buffer.data(), static_cast<size_t>(n));
  }
  return r;
}

// Moves `from` to `to` unless `to` exists: 0, or the errno of the failure (EEXIST when it exists).
int moveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace move: look first, then move.
  std::error_code ec;
  if (fs::exists(to, ec)) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The folder holding `path`, synced so that a name just made there survives a power cut.
void syncFolderOf(const std::string& path) {
  syncFolder(fs::path(path).parent_path().string());
}

ErrorOr<std::string> setAside(const std::string& path) {
  for (int n = 1;; ++n) {
    // '-' as a char, not a one-letter string: GCC 12 at -O3 falsely warns (-Wrestrict) on the latter.
    const std::string target = path + ".bad" + (n == 1 ? std::string() : '-' + std::to_string(n));
    const int error = moveWithoutReplacing(path, target);
    if (error == 0) {
      syncFolderOf(path);
      return target;
    }
    if (error != EEXIST) return Error{path + ": damaged, and cannot be moved aside: " + describe(error)};
  }
}

std::string hex(const std::array<uint8_t, kBytes>& bytes) {
  static constexpr char kDigitChars[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t b : bytes) {
    text += kDigitChars[b >> 4];
    text += kDigitChars[b & 0xF];
  }
  return text;
}

// Writes a new identity to a temporary file beside `path` and moves it into place. Gives the identity, or
// nullopt when another program placed one first.
ErrorOr<std::optional<std::string>> create(const std::string& path, const RandomSource& random) {
  std::array<uint8_t, kBytes> bytes{};
  if (!random || !random(bytes.data(), bytes.size())) {
    return Error{path + ": no random source to make an identity with"};
  }
  const std::string id = hex(bytes);
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty()) TRY(makeFolders(folder.string()));

  std::string temp = path + ".XXXXXX";
  // mkostemp makes the file readable and writable by its owner only.
  Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return Error{path + ": cannot be written: " + describe(errno)};
  const std::string text = id + "\n";
  int error = 0;
  errno = 0;
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    error = errno ? errno : EIO;
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (!fd.close() && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return Error{path + ": cannot be written: " + describe(error)};
  }
  error = moveWithoutReplacing(temp, path);
  if (error != 0) {
    ::unlink(temp.c_str());
    if (error == EEXIST) return std::optional<std::string>();
    return Error{path + ": cannot be written: " + describe(error)};
  }
  syncFolderOf(path);
  durableWriteDone();
  return std::optional<std::string>(id);
}

}  // namespace

bool systemRandom(uint8_t* out, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::getrandom(out + filled, size - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    filled += static_cast<size_t>(n);
  }
  return true;
}

ErrorOr<Identity> loadIdentity(const std::string& path, const RandomSource& random) {
  Identity identity;
  // Twice at most: a file another program placed while this one was making its own is read once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto read = TRY(readFile(path));
    if (read.exists) {
      if (isIdentity(read.text)) {
        identity.id = read.text.substr(0, kDigits);
        return identity;
      }
      if (!identity.setAside.empty()) break;  // the other program's file is no identity either
      identity.setAside = TRY(setAside(path));
    }
    const auto made = TRY(create(path, random));
    if (made) {
      identity.id = *made;
      identity.created = true;
      return identity;
    }
  }
  return Error{path + ": changed by another program while it was being made"};
}

}  // namespace kf
