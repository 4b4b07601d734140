#pragma once
// Alerts shown by a blocking dialog of the desktop (the window program gives it the back end's message
// box). An alert asked for while the game handles a tap waits in a queue; between frames the dialog shows
// it and the pressed button's action runs, so the action comes later, on the game's thread, as on a phone.
// A notice (an alert none of whose buttons has an action) holds nothing up: it has nothing to come back
// with, so its dialog runs on a thread of its own while the game plays on.
//
//   show         queues the alert; a notice goes to the notice thread at once
//   showQueued   between frames: each queued alert through the dialog, then its chosen action
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "native/AlertService.h"

class ModalAlerts final : public AlertService {
 public:
  // Shows the alert until the player answers: the index of the pressed button, -1 when none was.
  using Dialog = std::function<int(const Alert&)>;

  explicit ModalAlerts(Dialog dialog);
  ~ModalAlerts() override;
  ModalAlerts(const ModalAlerts&) = delete;
  ModalAlerts& operator=(const ModalAlerts&) = delete;

  void show(Alert alert) override;
  void showQueued();

 private:
  // Shared with the notice thread, which may outlive this object: a notice still on the screen at exit
  // is left there rather than hold the exit until somebody presses its button (SDL's X11 box runs in a
  // child process of its own, which stays until answered).
  struct Notices {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Alert> waiting;
    bool stopping = false;
    bool showing = false;
  };

  Dialog dialog_;
  std::deque<Alert> queued_;
  std::shared_ptr<Notices> notices_ = std::make_shared<Notices>();
  std::thread noticeThread_;
};
