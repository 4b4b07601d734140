// The settings file: numbers are taken only when they are whole and in range.
#include "app/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

TEST(SettingsFile, WholeNumbersMustLieInTheirRange) {
  struct Case {
    const char* key;
    const char* value;
    int expected;         // the number taken; 0 when the file is refused
    const char* message;  // what the refusal says after the file's name
  };
  // Large values must not wrap into the range: 4294967356 is 2^32 + 60 and would become 60 if cut
  // to 32 bits. What counts is the value and not the spelling, so 60.0 is taken and 1e10 fails on
  // range, while 60.9 lies in range and fails for its fraction. A null is a wrong type, not a
  // missing key.
  const Case cases[] = {
      {"frameRate", "60", 60, ""},
      {"frameRate", "10", 10, ""},
      {"frameRate", "240", 240, ""},
      {"frameRate", "60.0", 60, ""},
      {"frameRate", "9", 0, "\"frameRate\" must be between 10 and 240"},
      {"frameRate", "241", 0, "\"frameRate\" must be between 10 and 240"},
      {"frameRate", "-60", 0, "\"frameRate\" must be between 10 and 240"},
      {"frameRate", "4294967356", 0, "\"frameRate\" must be between 10 and 240"},
      {"frameRate", "18446744073709551615", 0, "\"frameRate\" must be between 10 and 240"},
      {"frameRate", "1e10", 0, "\"frameRate\" must be between 10 and 240"},
      {"frameRate", "-1e300", 0, "\"frameRate\" must be between 10 and 240"},
      {"frameRate", "60.9", 0, "\"frameRate\" must be a whole number"},
      {"frameRate", "\"60\"", 0, "\"frameRate\" has the wrong type"},
      {"frameRate", "true", 0, "\"frameRate\" has the wrong type"},
      {"audioBufferFrames", "64", 64, ""},
      {"audioBufferFrames", "1024", 1024, ""},
      {"audioBufferFrames", "63", 0, "\"audioBufferFrames\" must be between 64 and 1024"},
      {"audioBufferFrames", "1025", 0, "\"audioBufferFrames\" must be between 64 and 1024"},
      {"audioBufferFrames", "128.5", 0, "\"audioBufferFrames\" must be a whole number"},
      {"audioBufferFrames", "null", 0, "\"audioBufferFrames\" has the wrong type"},
  };
  const testsupport::TempFolder folder;
  const fs::path file = folder.path() / "keyfall.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    // The value goes in as raw JSON text, so quotes, null and exponents reach the parser just as
    // the table has them. Opening the file again empties it, and the temporary stream closes
    // before load reads it.
    std::ofstream(file) << "{\"" << c.key << "\": " << c.value << "}";
    auto loaded = Settings::load(file.string());
    // 0 can mark a refusal because it lies outside both ranges.
    if (c.expected != 0) {
      ASSERT_TRUE(loaded) << loaded.error().message;
      const Settings& s = loaded.value();
      // The key is a plain char pointer; without the string_view, == would compare addresses
      // instead of text.
      EXPECT_EQ(std::string_view(c.key) == "frameRate" ? s.frameRate : s.audioBufferFrames, c.expected);
    } else {
      ASSERT_FALSE(loaded);
      // Compared whole, so the message has to begin with the path as it was passed to load, and
      // its wording is fixed as well.
      EXPECT_EQ(loaded.error().message, file.string() + ": " + c.message);
    }
  }
}

TEST(SettingsFile, TheRendererIsOneOfThreeNames) {
  struct Case {
    const char* value;
    const char* taken;  // null when the file is refused
  };
  const std::string refusal = "\"renderer\" must be \"auto\", \"gpu\" or \"software\"";
  const testsupport::TempFolder folder;
  const fs::path file = folder.path() / "keyfall.json";
  // The names are matched exactly: capitals are refused, and an empty string is refused too
  // instead of standing for the default.
  for (const Case c : {Case{"\"auto\"", "auto"}, Case{"\"gpu\"", "gpu"}, Case{"\"software\"", "software"},
                       Case{"\"GPU\"", nullptr}, Case{"\"\"", nullptr}, Case{"\"opengl\"", nullptr}}) {
    SCOPED_TRACE(c.value);
    std::ofstream(file) << "{\"renderer\": " << c.value << "}";
    auto loaded = Settings::load(file.string());
    if (c.taken) {
      ASSERT_TRUE(loaded) << loaded.error().message;
      EXPECT_EQ(loaded.value().renderer, c.taken);
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().message, file.string() + ": " + refusal);
    }
  }
  // A value of another type gets the message about types, not the list of names.
  std::ofstream(file) << "{\"renderer\": 1}";
  auto loaded = Settings::load(file.string());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, file.string() + ": \"renderer\" has the wrong type");
  // A missing key is no error and leaves the default, "auto".
  std::ofstream(file) << "{}";
  EXPECT_EQ(Settings::load(file.string()).value().renderer, "auto");
}

// The cloud's address and keys are checked by form; a refusal never repeats the value (the key is secret).
TEST(SettingsFile, CloudAddressAndKeysMustHaveTheirForm) {
  // Contains all sixteen hexadecimal digits, letters in upper case, and serves as both the id and
  // the key where a row needs them valid.
  const std::string id = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
  const std::string url =
      "\"cloud.baseUrl\" must be an https address ending in /v1/data/ (http only to this machine)";
  const std::string uuid = " must be 8-4-4-4-12 upper-case hexadecimal digits";
  struct Case {
    std::string baseUrl, applicationId, secretKey;
    std::string message;  // empty: taken
  };
  // Three empty strings are taken, so the cloud may be left unset. Plain http passes only when the
  // host itself is this machine: a longer host name that starts with the loopback address is
  // refused, and so is that address placed before an @, where it is a user name. The ending must
  // belong to the path and not to a query, and the host may not be empty. Each refused row has one
  // wrong value, so there is no doubt which message is due.
  const Case cases[] = {
      {"", "", "", ""},
      {"https://cloud.example.com/v1/data/", id, id, ""},
      {"https://cloud.example.com:8443/keyfall/v1/data/", id, id, ""},
      {"http://127.0.0.1:8080/v1/data/", id, id, ""},
      {"http://localhost:8080/v1/data/", id, id, ""},
      {"http://[::1]:8080/v1/data/", id, id, ""},
      {"http://cloud.example.com/v1/data/", id, id, url},
      {"http://127.0.0.1.example.com/v1/data/", id, id, url},
      {"http://127.0.0.1@example.com/v1/data/", id, id, url},
      {"https://cloud.example.com/v1/data", id, id, url},
      {"ftp://cloud.example.com/v1/data/", id, id, url},
      {"https:///v1/data/", id, id, url},
      {"https://cloud.example.com/?next=/v1/data/", id, id, url},
      {"https://cloud.example.com/v1/data/", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", id,
       "\"cloud.applicationId\"" + uuid},
      {"https://cloud.example.com/v1/data/", id, "F9E8D7C6-B5A4-9382-7160-5F4E3D2C1B0",
       "\"cloud.secretKey\"" + uuid},
      {"https://cloud.example.com/v1/data/", id, "F9E8D7C6+B5A4-9382-7160-5F4E3D2C1B0A",
       "\"cloud.secretKey\"" + uuid},
  };
  const testsupport::TempFolder folder;
  const fs::path file = folder.path() / "keyfall.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseUrl + " " + c.applicationId + " " + c.secretKey);
    // The strings are put between the quotes without escaping, so a row may not contain a quote or
    // a backslash.
    std::ofstream(file) << R"({"cloud": {"baseUrl": ")" << c.baseUrl << R"(", "applicationId": ")"
                        << c.applicationId << R"(", "secretKey": ")" << c.secretKey << R"("}})";
    auto loaded = Settings::load(file.string());
    if (c.message.empty()) {
      ASSERT_TRUE(loaded) << loaded.error().message;
      EXPECT_EQ(loaded.value().cloud.secretKey, c.secretKey);
    } else {
      ASSERT_FALSE(loaded);
      // Equality with the whole text also shows that the refused value is not in the message; a
      // search for part of it would miss that.
      EXPECT_EQ(loaded.error().message, file.string() + ": " + c.message);
    }
  }
}

}  // namespace
