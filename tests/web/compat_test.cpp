// What the web build fills in for emscripten's libraries, run as WebAssembly under node (make web-test):
// platform/WebCompat.h's from_chars, renameat2 and getrandom, and the GLib stand-in FluidSynth runs on
// (per-thread data, threads, argument splitting). Prints "N passed, M failed" and exits non-zero on a
// failure.
#include <glib.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Tallies a series of checks that main() runs group by group. Each check() call adds to one of
// these two counters, and a failed one prints its label at once and lets the run go on; the totals
// decide the exit status. The counters are plain ints, so only the main thread may call check():
// the worker threads hand back a pointer that is judged after the join.
int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

void fromChars() {
  struct Case {
    const char* text;
    std::errc error;
    size_t consumed;
    double value;
  };
  // `consumed` is how far the returned pointer moved: "-2.25e2x" stops at the x after 7
  // characters, giving -2.25 * 100 = -225. Text that is no number leaves it at the start, while an
  // overflowing number is still consumed whole.
  const Case cases[] = {
      {"1.5", std::errc{}, 3, 1.5},
      {"-2.25e2x", std::errc{}, 7, -225},
      {"7", std::errc{}, 1, 7},
      {".5", std::errc{}, 2, 0.5},
      {"0x1A", std::errc{}, 1, 0},  // no hexadecimal: the 0 alone
      {"+1", std::errc::invalid_argument, 0, 0},
      {" 1", std::errc::invalid_argument, 0, 0},
      {"", std::errc::invalid_argument, 0, 0},
      {"-", std::errc::invalid_argument, 0, 0},
      {"abc", std::errc::invalid_argument, 0, 0},
      {"1e999", std::errc::result_out_of_range, 5, 0},
  };
  for (const Case& c : cases) {
    double value = 0;
    const char* end = c.text + std::strlen(c.text);
    auto [ptr, ec] = std::from_chars(c.text, end, value);
    check(ec == c.error, std::string("from_chars error for \"") + c.text + "\"");
    check(static_cast<size_t>(ptr - c.text) == c.consumed,
          std::string("from_chars end for \"") + c.text + "\"");
    // On an error from_chars leaves `value` untouched, so the failing rows' value is not compared.
    if (c.error == std::errc{})
      check(value == c.value, std::string("from_chars value for \"") + c.text + "\"");
  }
  // Only the given range is read, even when digits follow it.
  const char digits[] = "12345";
  float f = 0;
  auto [ptr, ec] = std::from_chars(digits, digits + 2, f);
  check(ec == std::errc{} && f == 12 && ptr == digits + 2, "from_chars stops at the range's end");
  // A number longer than the stack buffer.
  const std::string longNumber = "1" + std::string(200, '0') + ".5";
  // The text is 1 followed by 200 zeros, about 1e200. Losing even one digit would give 1e199,
  // below the 9e199 bound.
  double big = 0;
  auto result = std::from_chars(longNumber.data(), longNumber.data() + longNumber.size(), big);
  check(result.ec == std::errc{} && result.ptr == longNumber.data() + longNumber.size() &&
            std::isfinite(big) && big > 9e199,
        "from_chars reads a long number whole");
}

void renameNoReplace() {
  std::FILE* a = std::fopen("/tmp/compat-a", "w");
  std::FILE* b = std::fopen("/tmp/compat-b", "w");
  if (!a || !b) return check(false, "renameat2 fixture");
  std::fputs("a", a);
  std::fputs("b", b);
  // Closing flushes the letters to the files, so the 'b' can be read back below.
  std::fclose(a);
  std::fclose(b);
  check(renameat2(AT_FDCWD, "/tmp/compat-a", AT_FDCWD, "/tmp/compat-b", RENAME_NOREPLACE) == -1 &&
            errno == EEXIST,
        "renameat2 refuses to replace");
  std::FILE* kept = std::fopen("/tmp/compat-b", "r");
  check(kept && std::fgetc(kept) == 'b', "renameat2 left the target as it was");
  if (kept) std::fclose(kept);
  // Frees the target name, so the same call that was just refused must now succeed.
  std::remove("/tmp/compat-b");
  check(renameat2(AT_FDCWD, "/tmp/compat-a", AT_FDCWD, "/tmp/compat-b", RENAME_NOREPLACE) == 0,
        "renameat2 renames onto a free name");
  struct stat info {};
  check(stat("/tmp/compat-a", &info) != 0 && stat("/tmp/compat-b", &info) == 0, "renameat2 moved the file");
  check(renameat2(AT_FDCWD, "/tmp/compat-b", AT_FDCWD, "/tmp/compat-c", 4) == -1 && errno == EINVAL,
        "renameat2 refuses unknown flags");
  std::remove("/tmp/compat-b");
}

void randomBytes() {
  std::vector<unsigned char> bytes(1000, 0);
  check(getrandom(bytes.data(), bytes.size(), 0) == 1000, "getrandom fills more than 256 bytes");
  int zeros = 0;
  for (unsigned char c : bytes) zeros += c == 0;
  // Random bytes hold about 1000 / 256, or 4, zeros; filling only the first 256 would leave at
  // least 744.
  check(zeros < 30, "getrandom's bytes are not left zero");
}

// One key for three threads. The stored pointers are to locals of glibStandIn(), so the slot owns
// nothing.
GPrivate slot = {0, nullptr};

gpointer ownValue(gpointer data) {
  g_private_set(&slot, data);
  g_usleep(20000);  // the other thread sets its own value meanwhile
  return g_private_get(&slot);
}

void glibStandIn() {
  int one = 1, two = 2;
  g_private_set(&slot, &one);
  // The two workers store different pointers, so with one shared value the later write would show
  // up in the other's result.
  GThread* a = g_thread_try_new("a", ownValue, &two, nullptr);
  GThread* b = g_thread_try_new("b", ownValue, &one, nullptr);
  check(a && b, "g_thread_try_new starts threads");
  if (a && b) {
    // A join returns what ownValue() returned, the value read back after the sleep.
    check(g_thread_join(a) == &two && g_thread_join(b) == &one, "each thread keeps its own GPrivate value");
  }
  check(g_private_get(&slot) == &one, "the main thread's GPrivate value is its own");
  check(g_thread_self() == g_thread_self(), "g_thread_self is the same for one thread");

  struct Case {
    const char* line;
    std::vector<std::string> words;  // empty: the line is refused
  };
  // An empty word list means refusal, which covers a blank line as well as an unclosed quote.
  const Case cases[] = {
      {"gain 0.5", {"gain", "0.5"}},
      {"  select   0 1 2 3 ", {"select", "0", "1", "2", "3"}},
      {"load '/a b/c.sf2'", {"load", "/a b/c.sf2"}},
      {"echo \"x \\\" y\"", {"echo", "x \" y"}},
      {"a\\ b c", {"a b", "c"}},
      {"'unclosed", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    gint count = 0;
    gchar** words = nullptr;
    const bool ok = g_shell_parse_argv(c.line, &count, &words, nullptr);
    check(ok == !c.words.empty(), std::string("g_shell_parse_argv accepts or refuses \"") + c.line + "\"");
    if (!ok) continue;
    std::vector<std::string> got(words, words + count);
    // The closing null is checked first because g_strfreev relies on it to find the end; `got`
    // holds copies.
    check(got == c.words && words[count] == nullptr,
          std::string("g_shell_parse_argv splits \"") + c.line + "\"");
    g_strfreev(words);
  }
}

}  // namespace

int main() {
  fromChars();
  renameNoReplace();
  randomBytes();
  glibStandIn();
  std::printf("%d passed, %d failed\n", passed, failed);
  // Returns 1 rather than the count, since an exit status keeps 8 bits and 256 failures would read
  // as 0.
  return failed == 0 ? 0 : 1;
}
