#include "native/Sharer.h"

#include <utility>

#include "lumen/Log.h"

Sharer::Sharer(kf::DisplayObject* callerObject, std::string storeUrl)
    : mainUrl(std::move(storeUrl)), caller(callerObject) {}

Sharer::~Sharer() = default;

void Sharer::log(std::string_view line) {
  Log::debug(line);
}

void Sharer::warnWithoutCaller() const {
  if (caller == nullptr) log("[WARNING] Caller is null...!");
}

void Sharer::launchFacebook(const std::string& message, bool addUrl, bool /*addScreenie*/) {
  warnWithoutCaller();
  log("FACEBOOK: " + message + " - " + (addUrl ? mainUrl : std::string()));
}

void Sharer::launchTwitter(const std::string& message, bool addUrl, bool /*addScreenie*/) {
  warnWithoutCaller();
  log("TWITTER: " + message + " - " + (addUrl ? mainUrl : std::string()));
}

void Sharer::launchInstagram() {
  warnWithoutCaller();
  log("INSTAGRAM LAUNCHED!");
}

void Sharer::openStoreUrl(bool /*prompt*/) {
  log("OPEN URL: " + mainUrl);
}

void Sharer::openInstagramPage(const std::string& account) {
  log("OPEN INSTAGRAM: " + account);
}

void Sharer::openInstagramPageWithoutPrompt(const std::string& account) {
  log("OPEN INSTAGRAM: " + account);
}

void Sharer::openTwitterProfilePage(const std::string& account) {
  log("OPEN TWITTER: " + account);
}

void Sharer::displayAlert(const std::string& title, const std::string& message) {
  log("ALERT: " + title + " " + message);
}
