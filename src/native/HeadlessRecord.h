#pragma once
// What a headless run keeps of the desktop's browser and alerts: nothing leaves the process; shares,
// opened addresses and alerts are recorded for the runner's snapshots, each list since it was last taken.
// An alert's buttons are never pressed.
#include <string>
#include <vector>

#include "native/AlertService.h"
#include "native/Browser.h"

struct RecordedAlert {
  std::string title;
  std::string message;
};

class HeadlessRecord final : public Browser, public AlertService {
 public:
  bool available() const override { return true; }
  kf::ErrorOr<void> open(const std::string& address) override;
  kf::ErrorOr<void> share(const SharedPost& post, const std::string& page) override;
  void show(Alert alert) override;

  std::vector<SharedPost> takeShares();
  std::vector<std::string> takeOpened();
  std::vector<RecordedAlert> takeAlerts();

 private:
  std::vector<SharedPost> shares_;
  std::vector<std::string> opened_;
  std::vector<RecordedAlert> alerts_;
};
