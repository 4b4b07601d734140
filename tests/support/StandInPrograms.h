#pragma once
// Stand-ins for the desktop's programs (xdg-open, systemd-run, …): tiny scripts in a fresh folder that
// becomes the whole PATH while the test runs, each recording the arguments it was started with. The real
// programs are out of reach, so a missing stand-in is a missing command.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Files.h"

namespace testsupport {

class Programs {
 public:
  Programs() {
    std::string pattern = (std::filesystem::temp_directory_path() / "keyfall-standin-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    const char* path = std::getenv("PATH");
    hadPath_ = path != nullptr;
    if (path) oldPath_ = path;
    ::setenv("PATH", dir_.c_str(), 1);
  }
  ~Programs() {
    if (hadPath_) {
      ::setenv("PATH", oldPath_.c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Programs(const Programs&) = delete;
  Programs& operator=(const Programs&) = delete;

  // A program that records its name and arguments (NUL-separated, one record per start, ended by a
  // field holding only the record separator), then exits with `status`. The record is one printf, so one
  // write: programs started at once never interleave their records. `then`, when given, is a shell line
  // run after the record (`exec sleep 30`: a program that hangs).
  void add(const std::string& name, int status = 0, const std::string& then = {}) const {
    const std::string file = dir_ + "/" + name;
    std::ofstream(file) << "#!/bin/sh\n"
                        << "printf '%s\\0' \"${0##*/}\" \"$@\" \"$(printf '\\036')\" >> '" << record()
                        << "'\n"
                        << then << "\n"
                        << "exit " << status << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

  // Every start so far, oldest first: the program's name, then its arguments.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    std::string entry;
    std::vector<std::string> call;
    for (const char c : slurp(record())) {
      if (c != '\0') {
        entry += c;
      } else if (entry == "\036") {
        out.push_back(call);
        call.clear();
        entry.clear();
      } else {
        call.push_back(entry);
        entry.clear();
      }
    }
    return out;
  }
  // For programs started in the background: the calls once there are `count`, or what there is after 10 s.
  std::vector<std::vector<std::string>> waitForCalls(size_t count) const {
    for (int i = 0; i < 1000 && calls().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return calls();
  }

 private:
  std::string record() const { return dir_ + "/.calls"; }

  std::string dir_;
  std::string oldPath_;
  bool hadPath_ = false;
};

// Sets an environment variable (or removes it, for a null value) while the object lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(had_ ? old_.c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const char* value) const {
    if (value) {
      ::setenv(name_.c_str(), value, 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace testsupport
