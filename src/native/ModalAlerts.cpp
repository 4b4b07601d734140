/*
 * Queues alerts and shows them later, oldest first, until the queue is empty.
 */
#include "native/ModalAlerts.h"

#include <utility>

ModalAlerts::ModalAlerts(Dialog dialog) : dialog_(std::move(dialog)) {}

void ModalAlerts::show(Alert alert) {
  queued_.push_back(std::move(alert));
}

void ModalAlerts::showQueued() {
  while (!queued_.empty()) {
    // Taken off first: an action may queue the next alert.
    const Alert alert = std::move(queued_.front());
    queued_.pop_front();
    const int pressed = dialog_ ? dialog_(alert) : -1;
    // Covers an unanswered dialog, a missing one and an index past the last button: the alert goes
    // without an action.
    if (pressed < 0 || pressed >= static_cast<int>(alert.buttons.size())) continue;
    const auto& action = alert.buttons[static_cast<size_t>(pressed)].action;
    if (action) action();
  }
}
