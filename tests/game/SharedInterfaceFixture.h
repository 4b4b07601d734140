#pragma once
// The player state on a fresh data folder: a seeded runtime, the store closed, every variable at its
// first-start value, before and after each test.
#include <gtest/gtest.h>

#include "keyfall/player/SharedInterface.h"
#include "platform/Runtime.h"
#include "support/GameState.h"
#include "support/TempFolder.h"

class SharedInterfaceFixture : public ::testing::Test {
 protected:
  SharedInterfaceFixture() : runtime_(options(folder_.path().string())) {}

  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  // What a new program start sees: nothing open, every variable at its start value.
  static void reset() { testsupport::resetGameState(); }

  // A restart: a new program begins with every variable at its start value and then loads.
  static void restart() {
    reset();
    SharedInterface::init();
  }

  const testsupport::TempFolder& folder() const { return folder_; }

 private:
  static kf::Runtime::Options options(const std::string& dataDir) {
    kf::Runtime::Options o;
    o.device.dataDir = dataDir;
    o.seed = 7;
    o.clockAtStart = kf::DateTime{1'798'043'400'000, 60};
    return o;
  }

  testsupport::TempFolder folder_;
  kf::Runtime runtime_;
};
