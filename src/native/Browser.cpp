/*
 * Checks that an address is a web address and hands it to the desktop's opener program. Sharing
 * goes through open as well, so both paths meet the same check.
 */
#include "native/Browser.h"

#include <algorithm>
#include <cctype>

#include "platform/Process.h"

namespace {

constexpr const char* kOpener = "xdg-open";

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // tolower is undefined for negative values, which a plain char can hold, hence the
           // casts.
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

bool isWebAddress(std::string_view address) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (startsWithNoCase(address, scheme)) return address.size() > scheme.size();
  }
  return false;
}

bool XdgBrowser::available() const {
  return !kf::findProgram(kOpener).empty();
}

kf::ErrorOr<void> XdgBrowser::open(const std::string& address) {
  if (!isWebAddress(address)) return kf::Error{"not an http or https address: " + address};
  TRY(kf::launchProcess({kOpener, address}));
  return {};
}

kf::ErrorOr<void> XdgBrowser::share(const SharedPost& /*post*/, const std::string& page) {
  return open(page);
}
