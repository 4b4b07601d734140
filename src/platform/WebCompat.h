// What the WebAssembly build's C++ library (emscripten's libc++ 13) and C library lack of what the desktop's
// GCC 12 library gives the game: std::bit_cast, floating-point std::from_chars, std::ranges::none_of,
// renameat2's no-replace rename, getrandom, and posix_spawnp (a page starts no programs). The web build
// includes this header ahead of every file (src/web's CMakeLists.txt), so the game's files stay as the
// desktop compiles them; elsewhere it is empty.
#pragma once
#if defined(__EMSCRIPTEN__) && defined(__cplusplus)

// The C library declares these two without defining them: the declarations its headers make are
// renamed to ours, defined below.
#define getrandom keyfall_web_getrandom
#define posix_spawnp keyfall_web_posix_spawnp
#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>
#include <version>

namespace std {

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
#endif

#if !defined(__cpp_lib_to_chars)
namespace web_compat {
// from_chars's rules for a decimal number (no leading space or '+', no hexadecimal), with the C
// library's strtod/strtof doing the conversion on a terminated copy.
template <class Real, class Convert>
from_chars_result parseReal(const char* first, const char* last, Real& value, Convert convert) {
  const char* digits = first != last && *first == '-' ? first + 1 : first;
  if (digits == last || *digits == '+' || *digits == ' ' || (*digits >= '\t' && *digits <= '\r'))
    return {first, errc::invalid_argument};
  // strtod would read "0x.." as hexadecimal, from_chars reads the "0" alone.
  if (last - digits >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    value = first == digits ? Real(0) : -Real(0);
    return {digits + 1, errc{}};
  }
  const size_t length = static_cast<size_t>(last - first);
  char small[128];
  string large;
  const char* text = small;
  if (length < sizeof small) {
    memcpy(small, first, length);
    small[length] = '\0';
  } else {
    large.assign(first, length);
    text = large.c_str();
  }
  char* end = nullptr;
  errno = 0;
  const Real parsed = convert(text, &end);
  if (end == text) return {first, errc::invalid_argument};
  const char* stop = first + (end - text);
  if (errno == ERANGE) return {stop, errc::result_out_of_range};
  value = parsed;
  return {stop, errc{}};
}
}  // namespace web_compat

inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  return web_compat::parseReal(first, last, value, [](const char* t, char** e) { return strtod(t, e); });
}
inline from_chars_result from_chars(const char* first, const char* last, float& value) {
  return web_compat::parseReal(first, last, value, [](const char* t, char** e) { return strtof(t, e); });
}
#endif

#if !defined(__cpp_lib_ranges)
namespace ranges {
template <class Range, class Predicate>
constexpr bool none_of(Range&& range, Predicate predicate) {
  for (auto&& item : range)
    if (invoke(predicate, item)) return false;
  return true;
}
}  // namespace ranges
#endif

}  // namespace std

// getentropy gives at most 256 bytes a call, from the browser's crypto.getRandomValues.
extern "C" inline ssize_t keyfall_web_getrandom(void* buffer, size_t length, unsigned /*flags*/) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (size_t done = 0; done < length;) {
    const size_t part = length - done < 256 ? length - done : 256;
    if (getentropy(bytes + done, part) != 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += part;
  }
  return static_cast<ssize_t>(length);
}

extern "C" inline int keyfall_web_posix_spawnp(pid_t* /*pid*/, const char* /*file*/,
                                               const posix_spawn_file_actions_t* /*actions*/,
                                               const posix_spawnattr_t* /*attributes*/, char* const* /*argv*/,
                                               char* const* /*environment*/) {
  return ENOSYS;
}

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
// The browser's in-memory file system has this program as its only writer, so a check just before the
// rename keeps the no-replace promise there.
inline int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned flags) {
  if ((flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) != 0) {
    errno = EINVAL;
    return -1;
  }
  if ((flags & RENAME_NOREPLACE) != 0 && faccessat(newDir, newPath, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(oldDir, oldPath, newDir, newPath);
}
#endif

#endif
