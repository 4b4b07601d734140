/*
 * Splits alerts by whether an answer matters. Those with an action wait in queued_ for showQueued,
 * on the game's thread; notices pass through the mutex-guarded Notices to one thread, started at
 * the first notice and reused.
 */
#include "native/ModalAlerts.h"

#include <algorithm>
#include <utility>

namespace {

// An alert with no buttons at all counts as a notice too.
bool isNotice(const Alert& alert) {
  return std::none_of(alert.buttons.begin(), alert.buttons.end(),
                      [](const AlertButton& b) { return static_cast<bool>(b.action); });
}

}  // namespace

ModalAlerts::ModalAlerts(Dialog dialog) : dialog_(std::move(dialog)) {}

ModalAlerts::~ModalAlerts() {
  if (!noticeThread_.joinable()) return;
  bool showing = false;
  {
    const std::lock_guard lock(notices_->mutex);
    notices_->stopping = true;
    notices_->waiting.clear();
    showing = notices_->showing;
  }
  notices_->wake.notify_one();
  // Joining would wait for the player's answer, so only an idle thread is joined.
  if (showing) {
    noticeThread_.detach();
  } else {
    noticeThread_.join();
  }
}

void ModalAlerts::show(Alert alert) {
  // Without a dialog notices are queued as well, and showQueued then drops them unanswered.
  if (!isNotice(alert) || !dialog_) {
    queued_.push_back(std::move(alert));
    return;
  }
  {
    const std::lock_guard lock(notices_->mutex);
    notices_->waiting.push_back(std::move(alert));
  }
  notices_->wake.notify_one();
  if (noticeThread_.joinable()) return;
  // The thread keeps its own references: the dialog and the shared queue stay valid if it is detached.
  noticeThread_ = std::thread([notices = notices_, dialog = dialog_] {
    std::unique_lock lock(notices->mutex);
    for (;;) {
      notices->wake.wait(lock, [&] { return notices->stopping || !notices->waiting.empty(); });
      if (notices->stopping) return;
      const Alert notice = std::move(notices->waiting.front());
      notices->waiting.pop_front();
      notices->showing = true;
      // Unlocked while the dialog blocks, so show() and the destructor can still take the mutex.
      lock.unlock();
      dialog(notice);
      lock.lock();
      notices->showing = false;
    }
  });
}

void ModalAlerts::showQueued() {
  while (!queued_.empty()) {
    // Taken off first: an action may queue the next alert.
    const Alert alert = std::move(queued_.front());
    queued_.pop_front();
    const int pressed = dialog_ ? dialog_(alert) : -1;
    if (pressed < 0 || pressed >= static_cast<int>(alert.buttons.size())) continue;
    const auto& action = alert.buttons[static_cast<size_t>(pressed)].action;
    if (action) action();
  }
}
