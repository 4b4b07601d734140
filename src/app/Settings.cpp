#include "app/Settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using nlohmann::json;

// Both limits of each range are allowed values. A setting outside them fails the load; it is not
// clamped.
constexpr int kMinFrameRate = 10;
constexpr int kMaxFrameRate = 240;
constexpr int kMinAudioBufferFrames = 64;  // one synthesizer block
constexpr int kMaxAudioBufferFrames = 1024;

// Reads `key` of `object` into `out` when present; a wrong type is an error naming the key.
template <class T>
bool read(const json& object, const char* key, T& out, std::string& error) {
  auto it = object.find(key);
  if (it == object.end()) return true;
  try {
    // get throws before the assignment happens, so out keeps its default after a wrong type. For a
    // string field, null counts as a wrong type too.
    out = it->get<T>();
    return true;
  } catch (const json::exception&) {
    error = std::string("\"") + key + "\" has the wrong type";
    return false;
  }
}

// Reads the whole number `key` of `object` into `out` when present. A fraction, or a value outside
// lo..hi, is an error naming the key: nothing is rounded or narrowed on the way in.
bool readInteger(const json& object, const char* key, int lo, int hi, int& out, std::string& error) {
  auto it = object.find(key);
  if (it == object.end()) return true;
  const std::string name = std::string("\"") + key + "\"";
  if (!it->is_number()) {
    error = name + " has the wrong type";
    return false;
  }
  // Every JSON number has a double near it; near enough to tell whether it lies in a small range.
  const auto v = it->get<double>();
  // 60.0 is stored as a floating-point number but passes as 60, while 59.5 is refused.
  if (it->is_number_float() && std::trunc(v) != v) {
    error = name + " must be a whole number";
    return false;
  }
  // The range test has to come before the cast below: converting a double that int cannot hold is
  // undefined behaviour, and a file may well contain 1e300.
  if (v < lo || v > hi) {
    error = name + " must be between " + std::to_string(lo) + " and " + std::to_string(hi);
    return false;
  }
  out = static_cast<int>(v);
  return true;
}

// Five groups of 8, 4, 4, 4 and 12 upper-case hexadecimal digits joined by "-".
bool isUuid(const std::string& text) {
  // 36 is 32 digits and 4 dashes. The dashes follow 8, 4, 4 and 4 digits, which puts them at 8,
  // 8+1+4 = 13, 18 and 23.
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The player id travels in every request: only an https address, or http to this machine, will do.
bool isCloudAddress(const std::string& url) {
  // rfind with position 0 can match at the start alone, so this is a prefix test.
  const bool secure = url.rfind("https://", 0) == 0;
  if (!secure && url.rfind("http://", 0) != 0) return false;
  const std::string suffix = "/v1/data/";
  // Queries and fragments are refused because one of them could end in the suffix while the path
  // itself does not.
  if (url.size() < suffix.size() || url.compare(url.size() - suffix.size(), suffix.size(), suffix) != 0 ||
      url.find_first_of("?#") != std::string::npos)
    return false;
  const size_t start = url.find("//") + 2;
  // The authority runs up to the first '/' after the scheme; the suffix test above guarantees that
  // there is one.
  const std::string authority = url.substr(start, url.find('/', start) - start);
  // With user information present, the text before the first ':' would not have to be the host, so
  // '@' is refused before the host is cut out.
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  if (secure) return true;
  // Drops the port: localhost:8080 becomes localhost. A bracketed IPv6 host contains colons itself
  // and is cut after ']' instead; without a closing bracket, npos + 1 wraps to 0 and the empty
  // host matches nothing below.
  const std::string host = authority[0] == '[' ? authority.substr(0, authority.find(']') + 1)
                                               : authority.substr(0, authority.find(':'));
  // The digits-and-dots test keeps out a host name that merely begins with 127.
  const bool loopbackV4 =
      host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
  return host == "localhost" || host == "[::1]" || loopbackV4;
}

// One key of the file: where it is, the field it fills, and what its value must be.
struct Key {
  std::string_view section;  // "" for the top level, else the object holding the key
  const char* name;
  std::variant<int*, std::string*, kf::KeyMap*> field;
  int lo = 0, hi = 0;  // a whole number's range
  // A value of the right type must also pass this; it answers what is wrong (naming the key), or "".
  std::string (*check)(const std::string& value) = nullptr;
};

std::string checkRenderer(const std::string& value) {
  return value == "auto" || value == "gpu" || value == "software"
             ? ""
             : "\"renderer\" must be \"auto\", \"gpu\" or \"software\"";
}
// The values are not repeated in the messages: the key is a secret.
std::string checkCloudAddress(const std::string& value) {
  return value.empty() || isCloudAddress(value)
             ? ""
             : "\"cloud.baseUrl\" must be an https address ending in /v1/data/ (http only to this machine)";
}
std::string checkApplicationId(const std::string& value) {
  return value.empty() || isUuid(value)
             ? ""
             : "\"cloud.applicationId\" must be 8-4-4-4-12 upper-case hexadecimal digits";
}
std::string checkSecretKey(const std::string& value) {
  return value.empty() || isUuid(value)
             ? ""
             : "\"cloud.secretKey\" must be 8-4-4-4-12 upper-case hexadecimal digits";
}

// Every key of the file, section by section in the order they are read and checked, filling `s`. The
// README's settings table lists the same keys.
std::vector<Key> keyTable(Settings& s) {
  ShellSettings& sh = s.shell;
  return {
      {"", "frameRate", &s.frameRate, kMinFrameRate, kMaxFrameRate},
      {"", "soundFont", &s.soundFont},
      {"", "audioBufferFrames", &s.audioBufferFrames, kMinAudioBufferFrames, kMaxAudioBufferFrames},
      {"", "timeServiceUrl", &s.timeServiceUrl},
      {"", "renderer", &s.renderer, 0, 0, checkRenderer},
      {"cloud", "baseUrl", &s.cloud.baseUrl, 0, 0, checkCloudAddress},
      {"cloud", "applicationId", &s.cloud.applicationId, 0, 0, checkApplicationId},
      {"cloud", "secretKey", &s.cloud.secretKey, 0, 0, checkSecretKey},
      {"accounts", "twitter", &sh.twitterAccount},
      {"accounts", "instagram", &s.instagramAccount},
      {"storeUrls", "appStore", &sh.appStoreUrl},
      {"storeUrls", "googlePlay", &sh.googlePlayUrl},
      {"keys", "columns", &s.keys},
      {"ads", "admobUnitIos", &sh.admobUnitIos},
      {"ads", "admobUnitAndroid", &sh.admobUnitAndroid},
      {"ads", "chartboostAppIdIos", &sh.chartboostAppIdIos},
      {"ads", "chartboostSignatureIos", &sh.chartboostSignatureIos},
      {"ads", "chartboostAppIdAndroid", &sh.chartboostAppIdAndroid},
      {"ads", "chartboostSignatureAndroid", &sh.chartboostSignatureAndroid},
      {"ads", "adcolonyAppIdIos", &sh.adcolonyAppIdIos},
      {"ads", "adcolonyZoneIdIos", &sh.adcolonyZoneIdIos},
      {"ads", "adcolonyAppIdAndroid", &sh.adcolonyAppIdAndroid},
      {"ads", "adcolonyZoneIdAndroid", &sh.adcolonyZoneIdAndroid},
      {"ads", "vungleAppIdIos", &sh.vungleAppIdIos},
      {"ads", "applovinSdkKey", &sh.applovinSdkKey},
  };
}

// Reads one key of `object` into its field when present; a wrong type or a value out of its range is an
// error naming the key.
bool readKey(const json& object, const Key& key, std::string& error) {
  if (int* const* number = std::get_if<int*>(&key.field))
    return readInteger(object, key.name, key.lo, key.hi, **number, error);
  if (std::string* const* text = std::get_if<std::string*>(&key.field))
    return read(object, key.name, **text, error);
  // The four extra column keys: names of keys, each free and not one the window keeps.
  auto it = object.find(key.name);
  if (it == object.end()) return true;
  std::vector<std::string> names;
  if (!read(object, key.name, names, error)) {
    error = "\"keys.columns\" must be a list of four key names";
    return false;
  }
  auto columns = kf::KeyMap::columnKeys(names);
  if (!columns) {
    error = "\"keys.columns\": " + columns.error().message;
    return false;
  }
  std::get<kf::KeyMap*>(key.field)->setExtraColumns(columns.value());
  return true;
}

// Each key of `object` is one of the table's keys of `section`; the top level also holds the sections.
bool knownKeys(const json& object, std::string_view section, const std::vector<Key>& table,
               std::string& error) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& name = it.key();
    const bool known = std::any_of(table.begin(), table.end(), [&](const Key& k) {
      if (!section.empty()) return k.section == section && name == k.name;
      return k.section.empty() ? name == k.name : name == k.section;
    });
    if (!known) {
      error = "unknown key \"" + (section.empty() ? "" : std::string(section) + ".") + name + "\"";
      return false;
    }
  }
  return true;
}

// Reads and checks every key of the table that `root` holds, section by section: a section's keys are
// all read before any is checked, so a wrong type is told before a wrong value.
bool readTable(const json& root, const std::vector<Key>& table, std::string& error) {
  if (!knownKeys(root, "", table, error)) return false;
  for (auto first = table.begin(); first != table.end();) {
    const auto end =
        std::find_if(first, table.end(), [&](const Key& k) { return k.section != first->section; });
    const json* object = &root;
    if (!first->section.empty()) {
      auto it = root.find(first->section);
      object = it == root.end() ? nullptr : &*it;
      if (object && !object->is_object()) {
        error = "\"" + std::string(first->section) + "\" must be an object";
        return false;
      }
      if (object && !knownKeys(*object, first->section, table, error)) return false;
    }
    for (auto k = first; object && k != end; ++k)
      if (!readKey(*object, *k, error)) return false;
    for (auto k = first; object && k != end; ++k) {
      if (k->check) error = k->check(*std::get<std::string*>(k->field));
      if (!error.empty()) return false;
    }
    first = end;
  }
  return true;
}

}  // namespace

// A variable that is set but empty counts as unset. With neither usable the result is an empty
// string; otherwise the path is built without looking whether the file exists.
std::string Settings::defaultPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path base;
  if (xdg && *xdg) {
    base = xdg;
  } else if (home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return (base / "keyfall" / "keyfall.json").string();
}

kf::ErrorOr<Settings> Settings::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kf::Error{path + ": cannot be read"};
  std::stringstream text;
  text << in.rdbuf();
  json root = json::parse(text.str(), nullptr, false);
  if (root.is_discarded()) return kf::Error{path + ": not valid JSON"};
  if (!root.is_object()) return kf::Error{path + ": the settings must be one JSON object"};

  Settings s;
  std::string error;
  if (!readTable(root, keyTable(s), error)) return kf::Error{path + ": " + error};
  return s;
}
