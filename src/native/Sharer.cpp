/*
 * Stands in for native sharing by turning each request into one debug line through logLine. The
 * three share operations first warn about a missing caller, but still go on to log.
 */
#include "native/Sharer.h"

#include <utility>

#include "lumen/Log.h"

// The caller is borrowed: the destructor does not delete it, so it must outlive its use here.
Sharer::Sharer(kf::DisplayObject* callerObject, std::string storeUrl)
    : mainUrl(std::move(storeUrl)), caller(callerObject) {}

Sharer::~Sharer() = default;

void Sharer::logLine(std::string_view line) {
  Log::debug(line);
}

void Sharer::warnWithoutCaller() const {
  if (caller == nullptr) logLine("[WARNING] Caller is null...!");
}

// The screenshot flag has no effect here. Without addUrl the line still ends in " - ", followed by
// nothing.
void Sharer::launchFacebook(const std::string& message, bool addUrl, bool /*addScreenie*/) {
  warnWithoutCaller();
  logLine("FACEBOOK: " + message + " - " + (addUrl ? mainUrl : std::string()));
}

void Sharer::launchTwitter(const std::string& message, bool addUrl, bool /*addScreenie*/) {
  warnWithoutCaller();
  logLine("TWITTER: " + message + " - " + (addUrl ? mainUrl : std::string()));
}

void Sharer::launchInstagram() {
  warnWithoutCaller();
  logLine("INSTAGRAM LAUNCHED!");
}

// The prompt flag is ignored, so both values log the same line.
void Sharer::openStoreUrl(bool /*prompt*/) {
  logLine("OPEN URL: " + mainUrl);
}

void Sharer::openInstagramPage(const std::string& account) {
  logLine("OPEN INSTAGRAM: " + account);
}

void Sharer::openInstagramPageWithoutPrompt(const std::string& account) {
  logLine("OPEN INSTAGRAM: " + account);
}

void Sharer::openTwitterProfilePage(const std::string& account) {
  logLine("OPEN TWITTER: " + account);
}

void Sharer::displayAlert(const std::string& title, const std::string& message) {
  logLine("ALERT: " + title + " " + message);
}
