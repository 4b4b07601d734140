#pragma once
// The page's browser for the sharer (native/Browser.h): addresses open in a new tab; a share hands the
// picture of the screen and the text to the browser's share sheet (the Web Share API) where the browser
// can share a file (phones), else the service's share page opens in a new tab, as on the desktop
// (web/keyfall-share.js). Both run on the page's thread, soon after the touch that asked for them, as
// browsers allow a new tab or the share sheet only then.
#include <string>

#include "native/Browser.h"

class PageBrowser final : public Browser {
 public:
  bool available() const override { return true; }
  kf::ErrorOr<void> open(const std::string& address) override;
  // The picture is read out of the documents folder and removed from it: the page's files live in its
  // memory, where no player could attach it.
  kf::ErrorOr<void> share(const SharedPost& post, const std::string& page) override;
};
