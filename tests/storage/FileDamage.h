#pragma once
// Damage done to a store file by hand, as a faulty disk or another program would do it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/Files.h"

namespace kf::testing {

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Exchanges two texts of the same length where they first occur in a file: two keys of a closed store
// swapped this way are out of order, which only SQLite's full integrity check notices.
inline void swapText(const std::string& path, const std::string& a, const std::string& b) {
  std::string bytes = testsupport::slurp(path);
  const size_t at = bytes.find(a);
  const size_t bt = bytes.find(b);
  ASSERT_TRUE(at != std::string::npos && bt != std::string::npos && a.size() == b.size()) << path;
  bytes.replace(at, a.size(), b);
  bytes.replace(bt, b.size(), a);
  writeFile(path, bytes);
}

}  // namespace kf::testing
