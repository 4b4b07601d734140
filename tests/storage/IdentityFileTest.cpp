// The player's identity file: made once from the random source, read back unchanged, never replaced, a
// damaged one kept aside, an unreadable one left alone.
#include "platform/storage/IdentityFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/TempFolder.h"

namespace kf::testing {
namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;

using testsupport::slurp;

// Fills with one byte value, so the identity it makes is known.
RandomSource filledWith(uint8_t value) {
  return [value](uint8_t* out, size_t size) {
    std::memset(out, value, size);
    return true;
  };
}

std::vector<std::string> filesIn(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(IdentityFile, TheFirstLoadMakesItAndEveryLaterOneReadsIt) {
  TempFolder folder;
  const std::string path = folder.file("data/player-identity");  // the folder is made too
  auto first = loadIdentity(path);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first.value().created);
  ASSERT_EQ(first.value().id.size(), 32u);
  EXPECT_EQ(first.value().id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(slurp(path), first.value().id + "\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(filesIn(folder), std::vector<std::string>{"data"});
  EXPECT_EQ(fs::directory_iterator(folder.path() / "data")->path().filename(), "player-identity")
      << "no temporary file is left";

  auto again = loadIdentity(path, filledWith(0xAB));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again.value().created);
  EXPECT_EQ(again.value().id, first.value().id);

  // The kernel's bits: another device gets another identity.
  TempFolder other;
  auto second = loadIdentity(other.file("player-identity"));
  ASSERT_TRUE(second);
  EXPECT_NE(second.value().id, first.value().id);
}

TEST(IdentityFile, ADamagedFileIsKeptAsideAndANewIdentityMade) {
  const std::string valid(32, 'c');
  const std::vector<std::string> damaged = {
      "",
      "\n",
      valid.substr(1) + "\n",
      valid + "c\n",
      valid + "\n\n",
      std::string(32, 'C') + "\n",
      valid.substr(0, 31) + "g\n",
      std::string("\0\0\0\0", 4),
      valid + "\r\n",
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(::testing::PrintToString(text));
    TempFolder folder;
    const std::string path = folder.file("player-identity");
    std::ofstream(path, std::ios::binary) << text;
    std::ofstream(path + ".bad") << "an earlier one";
    auto loaded = loadIdentity(path, filledWith(0x5A));
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded.value().id, "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
    EXPECT_TRUE(loaded.value().created);
    EXPECT_EQ(loaded.value().setAside, path + ".bad-2");
    EXPECT_EQ(slurp(path + ".bad-2"), text) << "kept as it was";
    EXPECT_EQ(slurp(path + ".bad"), "an earlier one") << "an earlier one is never replaced";
    EXPECT_EQ(slurp(path), loaded.value().id + "\n");
  }
}

TEST(IdentityFile, WhatCannotBeReadOrMadeIsAnErrorAndTouchesNothing) {
  TempFolder folder;
  // A folder where the file should be: it exists but cannot be read as a file.
  const std::string folderInTheWay = folder.file("player-identity");
  fs::create_directory(folderInTheWay);
  auto unreadable = loadIdentity(folderInTheWay, filledWith(1));
  ASSERT_FALSE(unreadable);
  EXPECT_NE(unreadable.error().message.find(folderInTheWay), std::string::npos);
  EXPECT_TRUE(fs::is_directory(folderInTheWay));

  const std::string path = folder.file("fresh");
  auto noRandom = loadIdentity(path, [](uint8_t*, size_t) { return false; });
  ASSERT_FALSE(noRandom);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(filesIn(folder), std::vector<std::string>{"player-identity"});
}

// Two programs making one at once: the one that lands first wins, the other reads it.
TEST(IdentityFile, AnIdentityPlacedMeanwhileWinsOverTheOneBeingMade) {
  TempFolder folder;
  const std::string path = folder.file("player-identity");
  const std::string theirs(32, 'e');
  auto loaded = loadIdentity(path, [&](uint8_t* out, size_t size) {
    std::ofstream(path) << theirs << "\n";
    std::memset(out, 0x11, size);
    return true;
  });
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded.value().id, theirs);
  EXPECT_FALSE(loaded.value().created);
  EXPECT_EQ(filesIn(folder), std::vector<std::string>{"player-identity"});
}

}  // namespace
}  // namespace kf::testing
