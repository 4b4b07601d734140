#pragma once
// A runtime whose data folder is a fresh temporary folder, the store closed and its callbacks cleared
// around every test, and direct looks into the two store files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lumen/Memory.h"
#include "platform/Runtime.h"
#include "platform/storage/KeyValueStore.h"
#include "support/TempFolder.h"

class MemoryFixture : public ::testing::Test {
 protected:
  static inline const std::string STORE = "GameDataSecret";

  MemoryFixture() : runtime_(options(folder_.path().string())) {}

  void SetUp() override {
    Memory::closeObject();
    Memory::errorCallback = [this] { ++errors; };
    Memory::changeCallback = [this](const std::string& key) { changes.push_back(key); };
  }
  void TearDown() override {
    Memory::closeObject();
    Memory::errorCallback = {};
    Memory::changeCallback = {};
  }

  std::string mainPath() const { return folder_.file(STORE + ".sqlite"); }
  std::string mirrorPath() const { return folder_.file(STORE + "mirror.sqlite"); }
  const testsupport::TempFolder& folder() const { return folder_; }

  // Everything a store file holds, read through a connection of its own.
  static std::vector<std::pair<std::string, kf::Value>> contents(const std::string& path) {
    auto store = kf::KeyValueStore::open(path);
    EXPECT_TRUE(store) << (store ? "" : store.error().message);
    if (!store) return {};
    auto entries = store.value()->entries();
    EXPECT_TRUE(entries) << (entries ? "" : entries.error().message);
    return entries ? entries.release_value() : std::vector<std::pair<std::string, kf::Value>>{};
  }

  // Closes and opens the store again, as a restart of the program does.
  bool restart() {
    Memory::closeObject();
    return Memory::initObject(STORE);
  }

  int errors = 0;
  std::vector<std::string> changes;

 private:
  static kf::Runtime::Options options(const std::string& dataDir) {
    kf::Runtime::Options o;
    o.device.dataDir = dataDir;
    o.clockAtStart = kf::DateTime{1'798'043'400'000, 60};
    return o;
  }

  testsupport::TempFolder folder_;
  kf::Runtime runtime_;
};
