/*
 * Runs adverts on frame counts: a load counts down until it is ready, a shown advert counts down
 * until it can be closed, and what happens is queued as reports. The frame hook advances both
 * countdowns and then delivers the queue, so load and show never call the adapter back themselves.
 * The advert on screen and the display are shared by all networks, which is why show refuses while
 * another advert is up and the press functions reach the owner through that shared state.
 */
#include "native/HouseNetwork.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/Runtime.h"

namespace {

// The one advert on screen, whichever network shows it.
struct Showing {
  HouseNetwork* network = nullptr;
  HouseNetwork::Kind kind = HouseNetwork::Kind::Interstitial;
  int framesLeft = 0;   // until it can be closed
  int secondsLeft = 0;  // as last told to the display
};
Showing showing;
HouseAdDisplay* display = nullptr;

const std::string kNothingToShow = "NO HOUSE ADVERT TO SHOW";

size_t slot(HouseNetwork::Kind kind) {
  return static_cast<size_t>(kind);
}

HouseAdDisplay::Format formatOf(HouseNetwork::Kind kind) {
  return kind == HouseNetwork::Kind::Video ? HouseAdDisplay::Format::Video : HouseAdDisplay::Format::Card;
}

}  // namespace

// A load takes at least one frame: a delay of 0 would read as not loading in framesToLoad_.
HouseNetwork::HouseNetwork(std::string name, int loadFrames, VideoLoading videos)
    : name_(std::move(name)),
      loadFrames_(std::max(1, loadFrames)),
      videos_(videos),
      runtime_(&kf::Runtime::get()) {
  queue_.reserve(kQueue);
  delivering_.reserve(kQueue);
  // The hook may outlive the network (a runtime that is not the current one when the network goes); it
  // then finds the cell empty and does nothing.
  alive_ = std::make_shared<HouseNetwork*>(this);
  hook_ = runtime_->addBetweenFrames([cell = alive_] {
    if (*cell) (*cell)->onFrame();
  });
}

HouseNetwork::~HouseNetwork() {
  if (showing.network == this) {
    showing = {};
    if (display) display->close();
  }
  *alive_ = nullptr;
  // The hook's number belongs to the runtime it was added to, so it is removed only while that
  // runtime is still the current one.
  if (kf::Runtime::exists() && &kf::Runtime::get() == runtime_) runtime_->removeBetweenFrames(hook_);
}

bool HouseNetwork::supported() {
  return display != nullptr;
}

bool HouseNetwork::start(const std::vector<std::string>& /*account*/, Reports reports) {
  // A second start is refused, which keeps the reports of the first.
  if (started_ || !supported()) return false;
  reports_ = std::move(reports);
  started_ = true;
  if (videos_ == VideoLoading::Automatic) load(Kind::Video);
  return true;
}

void HouseNetwork::load(Kind kind) {
  const size_t k = slot(kind);
  // Asking again while a load runs or an advert is ready changes nothing: the delay is not
  // restarted and no second report comes.
  if (!started_ || loaded_[k] || framesToLoad_[k] > 0) return;
  framesToLoad_[k] = loadFrames_;
}

bool HouseNetwork::isLoaded(Kind kind) const {
  return loaded_[slot(kind)];
}

bool HouseNetwork::show(Kind kind) {
  if (!started_) return false;
  // A banner needs no load, sends no report and does not take the single place on screen.
  if (kind == Kind::Banner) {
    showingBanner_ = true;
    return true;
  }
  const size_t k = slot(kind);
  if (!loaded_[k] || showing.network != nullptr || display == nullptr) return false;
  // An advert is used once; the more-apps page stays loaded.
  loaded_[k] = kind == Kind::MoreApps;
  const int seconds = kind == Kind::Video ? VIDEO_SECONDS : CARD_SECONDS;
  // At 60 frames a second a video starts with 5 * 60 = 300 frames left, a card with 120.
  showing = {this, kind, seconds * runtime_->frameRate(), seconds};
  display->open(name_, formatOf(kind), seconds);
  queue(Report::Shown, kind);
  return true;
}

std::optional<HouseNetwork::OnScreen> HouseNetwork::onScreen() {
  if (!showing.network) return std::nullopt;
  return OnScreen{showing.network->name_, formatOf(showing.kind), showing.secondsLeft};
}

void HouseNetwork::setDisplay(HouseAdDisplay* newDisplay) {
  if (newDisplay == display) return;
  HouseAdDisplay* old = display;
  display = newDisplay;
  if (showing.network) {
    showing = {};
    if (old) old->close();
  }
}

bool HouseNetwork::pressClose() {
  if (!showing.network || showing.framesLeft > 0) return false;
  showing.network->finishShowing(false);
  return true;
}

bool HouseNetwork::pressBack() {
  if (!showing.network) return false;
  // Only a video may be left early; a card still has to run out its countdown.
  if (showing.kind != Kind::Video) return pressClose();
  showing.network->finishShowing(false);
  return true;
}

bool HouseNetwork::pressAdvert() {
  if (!showing.network) return false;
  showing.network->finishShowing(true);
  return true;
}

void HouseNetwork::finishShowing(bool clicked) {
  // The kind and the watched flag are read before the reset below wipes them.
  const Kind kind = showing.kind;
  const bool watched = kind == Kind::Video && showing.framesLeft == 0;
  showing = {};
  if (display) display->close();
  // Closed comes last: a video clicked after its countdown reports Clicked, Watched, Closed, in
  // that order.
  if (clicked) queue(Report::Clicked, kind);
  if (watched) queue(Report::Watched, kind);
  queue(Report::Closed, kind);
  if (kind == Kind::Video && videos_ == VideoLoading::Automatic) load(Kind::Video);
}

void HouseNetwork::onFrame() {
  for (size_t k = 0; k < framesToLoad_.size(); ++k) {
    int& left = framesToLoad_[k];
    // Idle kinds stay at 0 and are skipped before the decrement. A delay of 3 goes 2, 1, 0 and
    // reports on the third frame.
    if (left == 0 || --left > 0) continue;
    const bool advert = display != nullptr && display->hasAdvert();
    loaded_[k] = advert;
    queue(advert ? Report::Loaded : Report::FailedToLoad, static_cast<Kind>(k));
  }
  if (showing.network == this && showing.framesLeft > 0) {
    --showing.framesLeft;
    const int fps = runtime_->frameRate();
    // Rounds up, so 0 is told only when pressClose would work: at 60 frames a second, 61 frames
    // left give 2, while 60 and 1 both give 1.
    const int seconds = (showing.framesLeft + fps - 1) / fps;
    if (seconds != showing.secondsLeft) {
      showing.secondsLeft = seconds;
      if (display) display->setSecondsLeft(seconds);
    }
  }
  // A report may lead to another (a closed video asked for again): those wait for the next frame.
  std::swap(queue_, delivering_);
  for (const Pending& p : delivering_) deliver(p);
  delivering_.clear();
}

void HouseNetwork::queue(Report report, Kind kind) {
  queue_.push_back({report, kind});
}

void HouseNetwork::deliver(const Pending& p) {
  auto call = [&p](const std::function<void(Kind)>& fn) {
    if (fn) fn(p.kind);
  };
  switch (p.report) {
    case Report::Loaded:
      call(reports_.loaded);
      break;
    case Report::FailedToLoad:
      if (reports_.failedToLoad) reports_.failedToLoad(p.kind, kNothingToShow);
      break;
    case Report::Shown:
      call(reports_.shown);
      break;
    case Report::Watched:
      call(reports_.watched);
      break;
    case Report::Clicked:
      call(reports_.clicked);
      break;
    case Report::Closed:
      call(reports_.closed);
      break;
  }
}
