#pragma once
// The sharer of a desktop, where none of the phone's share services exists: a share writes the picture of
// the screen to the documents folder and opens the service's web share page with the text; the store
// page and the profile pages open in the browser; alerts are native dialogs. Every address handed out is
// an http or https one, built here from the settings; anything else is refused with one log line.
//
//   launchFacebook   picture + facebook.com/sharer page; a failure: "Error" / "Couldn't process
//                    your request."
//   launchTwitter    twitter.com/intent/tweet page; no browser: "Error" / "Twitter not installed."
//   launchInstagram  a desktop has no Instagram app: "Error" / "Instagram not installed."
//   openStoreUrl     the store page, behind the "Rate our app!" prompt when asked
//   openInstagramPage   "Open in Instagram?"; "Yes!" opens the web profile and stores hasRated
//   openInstagramPageWithoutPrompt   the app's own link, which a desktop cannot open: refused
//   openTwitterProfilePage           the web profile
//   displayAlert     a dialog with one "OK" button
#include <string>

#include "native/AlertService.h"
#include "native/Browser.h"
#include "native/Sharer.h"

class DesktopSharer final : public Sharer {
 public:
  DesktopSharer(kf::DisplayObject* caller, std::string mainUrl, Browser& browser, AlertService& alerts);

  void launchFacebook(const std::string& message, bool addUrl = true, bool addScreenie = true) override;
  void launchTwitter(const std::string& message, bool addUrl = true, bool addScreenie = true) override;
  void launchInstagram() override;
  void openStoreUrl(bool prompt = false) override;
  void openInstagramPage(const std::string& account) override;
  void openInstagramPageWithoutPrompt(const std::string& account) override;
  void openTwitterProfilePage(const std::string& account) override;
  void displayAlert(const std::string& title, const std::string& message) override;

 private:
  // Writes the picture of `caller` in the documents folder, a new file named after the time (the phone's
  // single cacheDirPath file would be replaced at every share): the name written, or why not.
  kf::ErrorOr<std::string> saveScreenie();
  void openAddress(const std::string& address);
  void showAlert(const std::string& title, const std::string& message);

  Browser& browser_;
  AlertService& alerts_;
};
