/*
 * Turns the game's share, store, profile and alert requests into browser calls and native dialogs.
 * A share joins the message with mainUrl, has Screen write a picture of the caller, and hands
 * text, picture and web page to the browser together. Plain links go through openAddress, which
 * checks them before the browser sees them. Failures end in the log, and some also in a dialog.
 */
#include "native/DesktopSharer.h"

#include <utility>

#include "lumen/Memory.h"
#include "native/Screen.h"
#include "platform/net/PercentEncoding.h"

namespace {

constexpr const char* kFacebookSharePage = "https://www.facebook.com/sharer/sharer.php";
constexpr const char* kTwitterSharePage = "https://twitter.com/intent/tweet";
constexpr const char* kTwitterProfiles = "https://twitter.com/";
constexpr const char* kInstagramProfiles = "https://www.instagram.com/";
// Not an http or https address, so openAddress logs it and stops there.
constexpr const char* kInstagramAppUser = "instagram://user?username=";

const std::string kRateMessage =
    "We would love to hear from you!</n> If you enjoy playing the game, please rate it and share your "
    "feedback! Thanks for your support! \u263A";

}  // namespace

DesktopSharer::DesktopSharer(kf::DisplayObject* callerObject, std::string storeUrl, Browser& browser,
                             AlertService& alerts)
    : Sharer(callerObject, std::move(storeUrl)), browser_(browser), alerts_(alerts) {}

kf::ErrorOr<std::string> DesktopSharer::saveScreenie() {
  // Screen takes the object by reference, so a missing caller has to become an error before the
  // dereference.
  if (caller == nullptr) return kf::Error{"nothing to picture"};
  return Screen::saveDatedScreenie(*caller);
}

void DesktopSharer::showAlert(const std::string& title, const std::string& message) {
  // The OK button carries an empty action, which makes this a notice for ModalAlerts: the game is
  // not held up while it shows.
  alerts_.show({title, message, {{"OK", {}}}});
}

void DesktopSharer::openAddress(const std::string& address) {
  if (!isWebAddress(address)) {
    logLine("ADDRESS REFUSED: " + address);
    return;
  }
  if (auto opened = browser_.open(address); !opened) logLine("ADDRESS NOT OPENED: " + opened.error().message);
}

// The link and the picture always go, whatever the flags say.
void DesktopSharer::launchFacebook(const std::string& message, bool /*addUrl*/, bool /*addScreenie*/) {
  const std::string text = message + " " + mainUrl;
  // The link and text are encoded so that an & or # inside them cannot end the query value early.
  const std::string page = std::string(kFacebookSharePage) + "?u=" + kf::percentEncode(mainUrl) +
                           "&quote=" + kf::percentEncode(text);
  auto image = saveScreenie();
  // Without a picture the browser is not called; the picture's error takes the place of the
  // share's, so both failures reach the same log line and alert below.
  const kf::ErrorOr<void> shared =
      image ? browser_.share({"facebook", text, image.value()}, page) : kf::ErrorOr<void>(image.error());
  if (shared) return;
  logLine("FACEBOOK NOT SHARED: " + shared.error().message);
  showAlert("Error", "Couldn't process your request.");
}

void DesktopSharer::launchTwitter(const std::string& message, bool /*addUrl*/, bool /*addScreenie*/) {
  const std::string text = message + " " + mainUrl;
  // Tested before the picture is taken, so a desktop without a browser gets no stray file.
  if (!browser_.available()) {
    showAlert("Error", "Twitter not installed.");
    return;
  }
  // The web page cannot take our picture; it waits in the documents folder for the player to attach.
  // From here on a failure is silent, as a failed post is.
  auto image = saveScreenie();
  if (!image) logLine("TWITTER SCREENSHOT NOT SAVED: " + image.error().message);
  const std::string page = std::string(kTwitterSharePage) + "?text=" + kf::percentEncode(text);
  // A failed picture does not stop the post: it goes out with the text and no image.
  const SharedPost post{"twitter", text, image ? std::optional<std::string>(image.value()) : std::nullopt};
  if (auto shared = browser_.share(post, page); !shared)
    logLine("TWITTER NOT SHARED: " + shared.error().message);
}

void DesktopSharer::launchInstagram() {
  showAlert("Error", "Instagram not installed.");
}

void DesktopSharer::openStoreUrl(bool prompt) {
  if (!prompt) {
    openAddress(mainUrl);
    return;
  }
  // The action runs when the button is pressed, after this call may have returned, so the sharer
  // must still exist then.
  alerts_.show({"Rate our app!", kRateMessage, {{"No", {}}, {"Yes!", [this] { openAddress(mainUrl); }}}});
}

void DesktopSharer::openInstagramPage(const std::string& account) {
  const std::string address = kInstagramProfiles + kf::percentEncode(account);
  // The address is captured by copy because the local is gone by the time "Yes!" is pressed.
  // hasRated is stored whether or not the page opened, as openAddress reports nothing back.
  alerts_.show({"Instagram", "Open in Instagram?", {{"No", {}}, {"Yes!", [this, address] {
                                                                   openAddress(address);
                                                                   Memory::setProperty("hasRated", true);
                                                                 }}}});
}

void DesktopSharer::openInstagramPageWithoutPrompt(const std::string& account) {
  openAddress(kInstagramAppUser + kf::percentEncode(account));
}

void DesktopSharer::openTwitterProfilePage(const std::string& account) {
  openAddress(kTwitterProfiles + kf::percentEncode(account));
}

void DesktopSharer::displayAlert(const std::string& title, const std::string& message) {
  showAlert(title, message);
}
