#pragma once
// The game's modal window: ten kinds, one frame of the artwork's `container` each. Opened and closed
// only through the shell (Shell::showPopUpWindow / disposePopUpWindow); at most one lives at a time.
//
//   kinds                 LEVEL_INFO_WINDOW (1) … MESSAGE_WINDOW (10), also the frame numbers
//   construction          loads the artwork, stretches the backdrop, starts the slide-in
//   setContainer          fills the window for a kind, finds its buttons, starts listening; a two-way
//                         window takes what its yes and no do from whoever opens it
//   activate/deactivate   the press, release and pointer-out listeners under "popUpContext"
//   onDestroy             closes the window through the shell
//   pressCloseButton      acts as a press of the close button would (the desktop's Escape key)
//   onTimeFetched         starts the free-diamonds countdown (diamonds shop with a network date)
//   snapshot              kind, title, message and icon as shown, for the headless runner
//   toDisplayCase         upper case outside the colour markup, as every title and message shows
//
// Buttons act on a release over the button that was pressed; leaving it first cancels the press.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "keyfall/player/LevelRewards.h"
#include "keyfall/player/SharedInterface.h"
#include "keyfall/shell/Shell.h"
#include "lumen/TimeManager.h"
#include "platform/Clip.h"
#include "platform/DisplayObject.h"
#include "platform/Runtime.h"
#include "platform/TextField.h"

class PopUp : public kf::DisplayObject {
 public:
  static constexpr int LEVEL_INFO_WINDOW = 1;
  static constexpr int HEARTS_WINDOW = 2;
  static constexpr int COINS_WINDOW = 3;
  static constexpr int DIAMONDS_WINDOW = 4;
  static constexpr int ALERT_WINDOW = 5;
  static constexpr int TWO_WAY_CHOICE_WINDOW = 6;
  static constexpr int LEVEL_UP_WINDOW = 7;
  static constexpr int SHARE_WINDOW = 8;
  static constexpr int STATS_WINDOW = 9;
  static constexpr int MESSAGE_WINDOW = 10;
  static inline const std::string popUpContext = "popUpContext";

  // The screen changed shape: the dimmed sky covers the new screen and the window keeps the middle of it.
  void fitScreen(float additionalHeight);

  // What a window shows besides its texts: a shop's offers, or the rewards of a level.
  struct WindowData {
    std::vector<SharedInterface::ShopOffer> offers;
    LevelRewards rewards;
  };

  explicit PopUp(Shell& shell);
  ~PopUp() override;

  // `icon` below 1 shows the icon's first picture; `choice` is what a two-way window's buttons do.
  void setContainer(int kind, const std::string& title = "", const std::string& message = "", int icon = 1,
                    TwoWayChoice choice = {});
  void onDestroy();
  // What a press of the window's close button does (okBtn, else noBtn), for the desktop's Escape key.
  // False when the window shows neither.
  bool pressCloseButton();
  // The button Space and Enter press: okBtn, else the first button shown; null when none is.
  kf::DisplayObject* mainButton() const;
  void activate();
  void deactivate();
  void onTimeFetched();
  nlohmann::json snapshot() const;

  // Upper case for every letter outside <…> tags, so colour markup keeps its meaning.
  static std::string toDisplayCase(std::string_view text);

  // --- Parts and state (public, as the shell and the tests read them) ---
  kf::DisplayObject* bg = nullptr;
  kf::Clip* container = nullptr;
  std::vector<kf::DisplayObject*> selectableObjects;
  kf::DisplayObject* selectedObject = nullptr;
  WindowData data;
  std::string product;
  kf::Clip* lastClickedBtn = nullptr;
  kf::Clip* updateableButton = nullptr;
  uint32_t freeLabelColor_ = 0;  // the free offer's label as drawn, for when its countdown ends
  kf::TimerId myInterval = -1;
  std::optional<Countdown> timeDifference;

  int kind() const { return kind_; }

 private:
  Shell& shell_;          // the shell that made it
  float laidOutFor_ = 0;  // the additional height the window is laid out for
  void coverScreen(float additionalHeight);
  // --- Setup by kind ---
  void setShopContainer(int shopKind);
  void setContainerItem(int index, int iconFrame, const std::string& text,
                        const std::string& pricingType = "", int32_t price = 0);
  void setLevelContainer();
  void setLevelInfoItems();
  void setLevelUpContainer();
  void setStatsInfoWindow();
  void setMessageContainer(const std::string& title, const std::string& message, int icon);
  void seekButtons();
  void onContainerPlaced();

  // --- Buttons ---
  void onPress(const kf::Event& e);
  void onRelease(const kf::Event& e);
  void onPointerOut(const kf::Event& e);
  void releaseSelected();
  void onButton(kf::DisplayObject& button);
  void onBuyBtn(std::string_view itemName);
  void onProductBought();  // the cue and the new count, once the economy has granted it

  // --- Free diamonds ---
  void onTimeAwarded();
  void onTick();
  void onTimeCompleted();
  void showCooldown(bool waiting);

  kf::DisplayObject* part(std::string_view name) const;  // a part of the current frame of `container`
  int32_t productCount() const;

  int kind_ = 0;
  TwoWayChoice choice_;
  std::string title_;
  std::string message_;
  int icon_ = 1;
  bool artworkMissing_ = false;
};
