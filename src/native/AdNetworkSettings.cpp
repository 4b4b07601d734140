/*
 * Checks that the settings given for an ad network have the right number and textual form before
 * they are used. Each network id maps to an ordered list of Setting entries, each pairing a form
 * test with the wording for its error. checkNetworkSettings walks that list beside the given texts
 * and reports the first mismatch. Only the form is tested, not whether the network knows the id or
 * key.
 */
#include "native/AdNetworkSettings.h"

#include <algorithm>
#include <string_view>

#include "native/AdManager.h"

namespace {

enum class Hex : uint8_t { Lower, AnyCase };

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHexDigit(char c, Hex hex) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (hex == Hex::AnyCase && c >= 'A' && c <= 'F');
}

// `prefix` followed by exactly `count` characters that pass `accept`.
template <class Accept>
bool hasForm(std::string_view text, std::string_view prefix, size_t count, Accept accept) {
  // The exact length is compared first, so both shorter and longer texts fail, and the iterator
  // offset below cannot pass the end.
  if (text.size() != prefix.size() + count || text.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(prefix.size()), text.end(), accept);
}

bool isHex(std::string_view text, std::string_view prefix, size_t count, Hex hex) {
  return hasForm(text, prefix, count, [hex](char c) { return isHexDigit(c, hex); });
}

bool isAdUnitId(std::string_view text) {
  const size_t slash = text.find('/');
  // The first slash splits the text, and the second part keeps it as its prefix. Any further slash
  // fails the digit test. A matching text has 11 + 16 + 1 + 10 = 38 characters.
  return slash != std::string_view::npos && hasForm(text.substr(0, slash), "ca-app-pub-", 16, isDigit) &&
         hasForm(text.substr(slash), "/", 10, isDigit);
}

bool isSdkKey(std::string_view text) {
  return hasForm(text, "", 86, [](char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
  });
}

// One expected setting: its name and form appear in the error message, so the form text must be
// kept in step with the test.
struct Setting {
  const char* name;
  bool (*hasItsForm)(std::string_view);
  const char* form;
};

constexpr Setting kAdUnit{"ad unit id", isAdUnitId, "\"ca-app-pub-\", 16 digits, a slash and 10 digits"};
// A lambda without captures converts to the plain function pointer that Setting holds.
constexpr Setting kChartboostAppId{"app id", [](std::string_view t) { return isHex(t, "", 24, Hex::Lower); },
                                   "24 lowercase hexadecimal digits"};
constexpr Setting kChartboostSignature{"app signature",
                                       [](std::string_view t) { return isHex(t, "", 40, Hex::Lower); },
                                       "40 lowercase hexadecimal digits"};
constexpr Setting kSdkKey{"SDK key", isSdkKey, "86 letters, digits, \"_\" or \"-\""};
constexpr Setting kVungleAppId{"app id", [](std::string_view t) { return isHex(t, "", 24, Hex::Lower); },
                               "24 lowercase hexadecimal digits"};
constexpr Setting kAdColonyAppId{"app id",
                                 [](std::string_view t) { return isHex(t, "app", 18, Hex::AnyCase); },
                                 "\"app\" and 18 hexadecimal digits"};
constexpr Setting kAdColonyZone{"zone id",
                                [](std::string_view t) { return isHex(t, "vz", 18, Hex::AnyCase); },
                                "\"vz\" and 18 hexadecimal digits"};

// The order is the order in which callers must pass the settings, since they are matched by
// position.
std::vector<Setting> settingsOf(int id) {
  switch (id) {
    case AdManager::ADMOB:
      return {kAdUnit, kAdUnit};
    case AdManager::CHARTBOOST:
      return {kChartboostAppId, kChartboostSignature};
    case AdManager::APPLOVIN:
      return {kSdkKey};
    case AdManager::VUNGLE:
      return {kVungleAppId};
    case AdManager::ADCOLONY:
      // Both zones share one form, so swapping the two would not be noticed here.
      return {kAdColonyAppId, kAdColonyZone, kAdColonyZone};
    default:
      return {};
  }
}

}  // namespace

kf::ErrorOr<void> checkNetworkSettings(int id, const std::vector<std::string>& settings) {
  const std::string network = AdManager::getNetworkName(id);
  // An empty name is how getNetworkName marks an unknown id, so a network added there needs an
  // entry in settingsOf as well.
  if (network.empty()) return kf::Error{"no ad network has the id " + std::to_string(id)};
  const std::vector<Setting> expected = settingsOf(id);
  // Equal sizes are required before the loop below, which uses one index for both lists.
  if (settings.size() != expected.size()) {
    return kf::Error{network + " takes " + std::to_string(expected.size()) + " settings, not " +
                     std::to_string(settings.size())};
  }
  // Settings that are all empty are accepted as a whole. A mix of filled and empty ones goes on to
  // the loop, where the first empty one fails its form.
  if (std::all_of(settings.begin(), settings.end(), [](const std::string& s) { return s.empty(); }))
    return {};
  for (size_t i = 0; i < settings.size(); ++i) {
    const Setting& s = expected[i];
    if (!s.hasItsForm(settings[i])) {
      // Positions count from 1, and the message names the expected form without repeating the
      // given value: a bad second AdColony setting reads "AdColony: setting 2, the zone id, must
      // be ...".
      return kf::Error{network + ": setting " + std::to_string(i + 1) + ", the " + s.name + ", must be " +
                       s.form};
    }
  }
  return {};
}
