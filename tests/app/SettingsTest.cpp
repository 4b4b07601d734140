// The settings file: numbers are taken only when they are whole and in range.
#include "app/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

TEST(SettingsFile, FrameRateMustBeAWholeNumberInRange) {
  struct Case {
    const char* value;
    int expected;         // the frame rate taken; 0 when the file is refused
    const char* message;  // what the refusal says after the file's name
  };
  const Case cases[] = {
      {"60", 60, ""},
      {"10", 10, ""},
      {"240", 240, ""},
      {"60.0", 60, ""},
      {"9", 0, "\"frameRate\" must be between 10 and 240"},
      {"241", 0, "\"frameRate\" must be between 10 and 240"},
      {"-60", 0, "\"frameRate\" must be between 10 and 240"},
      {"4294967356", 0, "\"frameRate\" must be between 10 and 240"},
      {"18446744073709551615", 0, "\"frameRate\" must be between 10 and 240"},
      {"1e10", 0, "\"frameRate\" must be between 10 and 240"},
      {"-1e300", 0, "\"frameRate\" must be between 10 and 240"},
      {"60.9", 0, "\"frameRate\" must be a whole number"},
      {"\"60\"", 0, "\"frameRate\" has the wrong type"},
      {"true", 0, "\"frameRate\" has the wrong type"},
  };
  const testsupport::TempFolder folder;
  const fs::path file = folder.path() / "keyfall.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::ofstream(file) << "{\"frameRate\": " << c.value << "}";
    auto loaded = Settings::load(file.string());
    if (c.expected != 0) {
      ASSERT_TRUE(loaded) << loaded.error().message;
      EXPECT_EQ(loaded.value().frameRate, c.expected);
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().message, file.string() + ": " + c.message);
    }
  }
}

}  // namespace
