#pragma once
// A real small file system for the tests of a full or read-only disk: a tmpfs of the given size ("256k")
// mounted at a folder of the test's own, unmounted when it goes. Mounting needs the right to (root);
// mounted() says whether the machine gave it, and a test without it skips.
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

class SmallDisk {
 public:
  SmallDisk(std::filesystem::path at, const std::string& size) : at_(std::move(at)), size_("size=" + size) {
    std::filesystem::create_directories(at_);
    mounted_ = ::mount("keyfall-test", at_.c_str(), "tmpfs", 0, size_.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Takes every byte left, in a file of its own.
  void fill() const {
    std::ofstream out(at_ / "filler", std::ios::binary);
    const std::string block(4096, '\0');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
  }
  void free() const { std::filesystem::remove(at_ / "filler"); }
  bool remount(bool readOnly) const {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount(nullptr, at_.c_str(), nullptr, flags, size_.c_str()) == 0;
  }

 private:
  std::filesystem::path at_;
  std::string size_;
  bool mounted_ = false;
};

}  // namespace testsupport
