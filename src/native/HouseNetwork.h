#pragma once
// The ad network of the desktop, where a phone has an advertiser's SDK: it "loads" the game's own
// adverts for its songs after a delay counted in frames and shows them through the installed display
// (HouseAdDisplay). Each adapter holds one and hears from it only through its reports, which arrive
// between frames, never inside the call that caused them. One advert is on screen at a time, whichever
// network shows it.
//
//   Kind, Reports        what can be loaded and shown; what the network tells its adapter
//   supported            whether adverts can show at all (a display is installed)
//   start                starts the network with its adapter's reports (false when unsupported)
//   load / isLoaded      asks for an advert of a kind; whether one is ready
//   show                 puts a ready advert on screen (a banner only takes its mark: nothing draws it)
//   hideBanner / isShowingBanner
//   onScreen             the advert on screen: network, format, whole seconds until it can be closed
//   setDisplay           installs the display (null removes it, dropping an advert on screen unreported)
//   pressClose           the close button, shown once the countdown has run out
//   pressBack            the Back key: closes a video at any time (before its end it earns nothing)
//   pressAdvert          the advert's own button: clicked, then closed
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/HouseAdDisplay.h"

namespace kf {
class Runtime;
}

class HouseNetwork {
 public:
  enum class Kind : uint8_t { Banner, Interstitial, Video, MoreApps };
  static constexpr int KIND_COUNT = 4;
  static constexpr int VIDEO_SECONDS = 5;  // a video plays this long before it can be closed
  static constexpr int CARD_SECONDS = 2;   // a card can be closed after this long

  struct Reports {
    std::function<void(Kind)> loaded;
    std::function<void(Kind, const std::string& error)> failedToLoad;
    std::function<void(Kind)> shown;
    std::function<void(Kind)> watched;  // a video played to its end (told as it is closed)
    std::function<void(Kind)> clicked;
    std::function<void(Kind)> closed;
  };

  // Whether the network asks for its next video by itself: at start and after each video shown.
  enum class VideoLoading : uint8_t { OnRequest, Automatic };

  HouseNetwork(std::string name, int loadFrames, VideoLoading videos = VideoLoading::OnRequest);
  ~HouseNetwork();
  HouseNetwork(const HouseNetwork&) = delete;
  HouseNetwork& operator=(const HouseNetwork&) = delete;

  static bool supported();
  // `account`: the network's ids and keys as its adapter was given them. Our own network serves its own
  // adverts, so it keeps none of them.
  bool start(const std::vector<std::string>& account, Reports reports);
  void load(Kind kind);
  bool isLoaded(Kind kind) const;
  bool show(Kind kind);
  void hideBanner() { showingBanner_ = false; }
  bool isShowingBanner() const { return showingBanner_; }

  struct OnScreen {
    std::string_view network;
    HouseAdDisplay::Format format;
    int secondsLeft;
  };
  static std::optional<OnScreen> onScreen();
  static void setDisplay(HouseAdDisplay* display);
  static bool pressClose();
  static bool pressBack();
  static bool pressAdvert();

 private:
  enum class Report : uint8_t { Loaded, FailedToLoad, Shown, Watched, Clicked, Closed };
  struct Pending {
    Report report;
    Kind kind;
  };
  static constexpr size_t kQueue = 16;  // more than one frame's reports: the queues never grow

  void onFrame();
  void queue(Report report, Kind kind);
  void deliver(const Pending& pending);
  void finishShowing(bool clicked);

  std::string name_;
  int loadFrames_;
  VideoLoading videos_;
  Reports reports_;
  bool started_ = false;
  bool showingBanner_ = false;
  std::array<bool, KIND_COUNT> loaded_{};
  std::array<int, KIND_COUNT> framesToLoad_{};  // 0 when not loading
  std::vector<Pending> queue_;
  std::vector<Pending> delivering_;
  kf::Runtime* runtime_ = nullptr;  // whose frames the network counts
  std::shared_ptr<HouseNetwork*> alive_;
  int hook_ = 0;
};
