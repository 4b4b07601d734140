#pragma once
// Alerts shown by a blocking dialog of the desktop (the window program gives it the back end's message
// box). An alert asked for while the game handles a tap waits in a queue; between frames the dialog shows
// it and the pressed button's action runs, so the action comes later, on the game's thread, as on a phone.
//
//   show         queues the alert
//   showQueued   between frames: each queued alert through the dialog, then its chosen action
#include <deque>
#include <functional>

#include "native/AlertService.h"

class ModalAlerts final : public AlertService {
 public:
  // Shows the alert until the player answers: the index of the pressed button, -1 when none was.
  using Dialog = std::function<int(const Alert&)>;

  explicit ModalAlerts(Dialog dialog);

  void show(Alert alert) override;
  void showQueued();

 private:
  Dialog dialog_;
  std::deque<Alert> queued_;
};
