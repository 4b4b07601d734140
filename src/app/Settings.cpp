#include "app/Settings.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using nlohmann::json;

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
  if (it->is_number_float() && std::trunc(v) != v) {
    error = name + " must be a whole number";
    return false;
  }
  if (v < lo || v > hi) {
    error = name + " must be between " + std::to_string(lo) + " and " + std::to_string(hi);
    return false;
  }
  out = static_cast<int>(v);
  return true;
}

// Five groups of 8, 4, 4, 4 and 12 upper-case hexadecimal digits joined by "-".
bool isUuid(const std::string& text) {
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
  const bool secure = url.rfind("https://", 0) == 0;
  if (!secure && url.rfind("http://", 0) != 0) return false;
  const std::string suffix = "/v1/data/";
  if (url.size() < suffix.size() || url.compare(url.size() - suffix.size(), suffix.size(), suffix) != 0 ||
      url.find_first_of("?#") != std::string::npos)
    return false;
  const size_t start = url.find("//") + 2;
  const std::string authority = url.substr(start, url.find('/', start) - start);
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  if (secure) return true;
  const std::string host = authority[0] == '[' ? authority.substr(0, authority.find(']') + 1)
                                               : authority.substr(0, authority.find(':'));
  const bool loopbackV4 =
      host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
  return host == "localhost" || host == "[::1]" || loopbackV4;
}

bool checkKeys(const json& object, std::initializer_list<const char*> known, const std::string& where,
               std::string& error) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool ok = false;
    for (const char* k : known) ok = ok || it.key() == k;
    if (!ok) {
      error = "unknown key \"" + where + it.key() + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace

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
  auto fail = [&]() { return kf::Error{path + ": " + error}; };
  if (!checkKeys(root,
                 {"frameRate", "renderer", "soundFont", "audioBufferFrames", "timeServiceUrl", "cloud",
                  "accounts", "ads", "storeUrls", "keys"},
                 "", error)) {
    return fail();
  }
  if (!readInteger(root, "frameRate", kMinFrameRate, kMaxFrameRate, s.frameRate, error) ||
      !read(root, "soundFont", s.soundFont, error) ||
      !readInteger(root, "audioBufferFrames", kMinAudioBufferFrames, kMaxAudioBufferFrames,
                   s.audioBufferFrames, error) ||
      !read(root, "timeServiceUrl", s.timeServiceUrl, error) || !read(root, "renderer", s.renderer, error)) {
    return fail();
  }
  if (s.renderer != "auto" && s.renderer != "gpu" && s.renderer != "software") {
    error = "\"renderer\" must be \"auto\", \"gpu\" or \"software\"";
    return fail();
  }
  auto section = [&](const char* name, std::initializer_list<const char*> known) -> const json* {
    auto it = root.find(name);
    if (it == root.end()) return nullptr;
    if (!it->is_object()) {
      error = std::string("\"") + name + "\" must be an object";
      return nullptr;
    }
    if (!checkKeys(*it, known, std::string(name) + ".", error)) return nullptr;
    return &*it;
  };
  if (const json* c = section("cloud", {"baseUrl", "applicationId", "secretKey"})) {
    if (!read(*c, "baseUrl", s.cloud.baseUrl, error) ||
        !read(*c, "applicationId", s.cloud.applicationId, error) ||
        !read(*c, "secretKey", s.cloud.secretKey, error)) {
      return fail();
    }
    // The values are not repeated in the message: the key is a secret.
    if (!s.cloud.baseUrl.empty() && !isCloudAddress(s.cloud.baseUrl)) {
      error = "\"cloud.baseUrl\" must be an https address ending in /v1/data/ (http only to this machine)";
    } else if (!s.cloud.applicationId.empty() && !isUuid(s.cloud.applicationId)) {
      error = "\"cloud.applicationId\" must be 8-4-4-4-12 upper-case hexadecimal digits";
    } else if (!s.cloud.secretKey.empty() && !isUuid(s.cloud.secretKey)) {
      error = "\"cloud.secretKey\" must be 8-4-4-4-12 upper-case hexadecimal digits";
    }
  }
  if (!error.empty()) return fail();
  if (const json* a = section("accounts", {"twitter", "instagram"})) {
    if (!read(*a, "twitter", s.shell.twitterAccount, error) ||
        !read(*a, "instagram", s.instagramAccount, error)) {
      return fail();
    }
  }
  if (!error.empty()) return fail();
  if (const json* u = section("storeUrls", {"appStore", "googlePlay"})) {
    if (!read(*u, "appStore", s.shell.appStoreUrl, error) ||
        !read(*u, "googlePlay", s.shell.googlePlayUrl, error)) {
      return fail();
    }
  }
  if (!error.empty()) return fail();
  if (const json* k = section("keys", {"columns"})) {
    std::vector<std::string> names;
    if (!read(*k, "columns", names, error)) {
      error = "\"keys.columns\" must be a list of four key names";
      return fail();
    }
    if (k->contains("columns")) {
      auto columns = kf::KeyMap::columnKeys(names);
      if (!columns) {
        error = "\"keys.columns\": " + columns.error().message;
        return fail();
      }
      s.keys.setExtraColumns(columns.value());
    }
  }
  if (!error.empty()) return fail();
  ShellSettings& sh = s.shell;
  if (const json* ad =
          section("ads", {"admobUnitIos", "admobUnitAndroid", "chartboostAppIdIos", "chartboostSignatureIos",
                          "chartboostAppIdAndroid", "chartboostSignatureAndroid", "adcolonyAppIdIos",
                          "adcolonyZoneIdIos", "adcolonyAppIdAndroid", "adcolonyZoneIdAndroid",
                          "vungleAppIdIos", "applovinSdkKey"})) {
    const std::pair<const char*, std::string*> fields[] = {
        {"admobUnitIos", &sh.admobUnitIos},
        {"admobUnitAndroid", &sh.admobUnitAndroid},
        {"chartboostAppIdIos", &sh.chartboostAppIdIos},
        {"chartboostSignatureIos", &sh.chartboostSignatureIos},
        {"chartboostAppIdAndroid", &sh.chartboostAppIdAndroid},
        {"chartboostSignatureAndroid", &sh.chartboostSignatureAndroid},
        {"adcolonyAppIdIos", &sh.adcolonyAppIdIos},
        {"adcolonyZoneIdIos", &sh.adcolonyZoneIdIos},
        {"adcolonyAppIdAndroid", &sh.adcolonyAppIdAndroid},
        {"adcolonyZoneIdAndroid", &sh.adcolonyZoneIdAndroid},
        {"vungleAppIdIos", &sh.vungleAppIdIos},
        {"applovinSdkKey", &sh.applovinSdkKey},
    };
    for (const auto& [key, field] : fields) {
      if (!read(*ad, key, *field, error)) return fail();
    }
  }
  if (!error.empty()) return fail();
  return s;
}
