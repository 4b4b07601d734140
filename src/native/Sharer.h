#pragma once
// Sharing a picture of the screen with a text and the store link, opening the store page and the
// game's profile pages, native alerts. This base class only writes log lines (a build without the
// device's share services); the platform sharer derives from it and overrides every operation.
//
//   launchFacebook / launchTwitter / launchInstagram   share (logs "FACEBOOK: …", "TWITTER: …", …)
//   openStoreUrl                                       the store page, optionally behind a rating prompt
//   openInstagramPage(…WithoutPrompt) / openTwitterProfilePage   the game's profile pages
//   displayAlert                                       a native alert with one "OK" button
#include <string>
#include <string_view>

#include "platform/DisplayObject.h"

class Sharer {
 public:
  // `caller` is what screenshots show (the shell's root); `mainUrl` the game's store page.
  explicit Sharer(kf::DisplayObject* caller = nullptr, std::string mainUrl = {});
  virtual ~Sharer();
  Sharer(const Sharer&) = delete;
  Sharer& operator=(const Sharer&) = delete;

  virtual void launchFacebook(const std::string& message, bool addUrl = true, bool addScreenie = true);
  virtual void launchTwitter(const std::string& message, bool addUrl = true, bool addScreenie = true);
  virtual void launchInstagram();
  // The platform sharer's default is false: the prompt is an explicit choice there.
  virtual void openStoreUrl(bool prompt = true);
  virtual void openInstagramPage(const std::string& account);
  virtual void openInstagramPageWithoutPrompt(const std::string& account);
  virtual void openTwitterProfilePage(const std::string& account);
  virtual void displayAlert(const std::string& title, const std::string& message);

  std::string mainUrl;
  kf::DisplayObject* caller = nullptr;
  // Where the Facebook screenshot goes, relative to the documents folder.
  std::string cacheDirPath = "Test/Test.jpg";

 protected:
  static void logLine(std::string_view line);
  // Logs the warning the share operations give when there is nothing to picture.
  void warnWithoutCaller() const;
};
