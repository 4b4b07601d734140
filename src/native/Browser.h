#pragma once
// Where the desktop sharer hands what leaves the game: the system browser, or a headless run's record.
//
//   isWebAddress   whether an address is http or https, the only kinds the game hands out
//   SharedPost     one share: the service, the text, the picture file (relative to the documents folder)
//   Browser        available / open / share
//   XdgBrowser     the desktop's: xdg-open, started without a shell, opens addresses and share pages
#include <optional>
#include <string>
#include <string_view>

#include "platform/ErrorOr.h"

bool isWebAddress(std::string_view address);

struct SharedPost {
  std::string service;  // "facebook", "twitter"
  std::string text;
  std::optional<std::string> image;
};

class Browser {
 public:
  Browser() = default;
  virtual ~Browser() = default;
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Whether addresses can be opened at all.
  virtual bool available() const = 0;
  virtual kf::ErrorOr<void> open(const std::string& address) = 0;
  // Hands a share to its service; `page` is the service's web share page carrying it.
  virtual kf::ErrorOr<void> share(const SharedPost& post, const std::string& page) = 0;
};

class XdgBrowser final : public Browser {
 public:
  bool available() const override;
  // Refuses anything but an http or https address; returns once xdg-open has started.
  kf::ErrorOr<void> open(const std::string& address) override;
  // The browser opens the share page; the picture stays in the documents folder for the player to attach.
  kf::ErrorOr<void> share(const SharedPost& post, const std::string& page) override;
};
