#pragma once
// Native alert dialogs as the sharer sees them: a title, a message and one or two buttons, each with an
// optional action. An action runs later, on the game's thread, after the player pressed its button.
//
//   Alert          title, message, buttons
//   AlertService   show: returns at once; the dialog and the chosen action come later
#include <functional>
#include <string>
#include <vector>

struct AlertButton {
  std::string label;
  std::function<void()> action;  // empty: the button only closes the dialog
};

struct Alert {
  std::string title;
  std::string message;
  std::vector<AlertButton> buttons;
};

class AlertService {
 public:
  AlertService() = default;
  virtual ~AlertService() = default;
  AlertService(const AlertService&) = delete;
  AlertService& operator=(const AlertService&) = delete;

  virtual void show(Alert alert) = 0;
};
