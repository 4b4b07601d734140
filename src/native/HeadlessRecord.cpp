/*
 * Appends each share, web address and alert to its own list and hands a list over whole when it is
 * taken.
 */
#include "native/HeadlessRecord.h"

#include <utility>

kf::ErrorOr<void> HeadlessRecord::open(const std::string& address) {
  if (!isWebAddress(address)) return kf::Error{"not an http or https address: " + address};
  opened_.push_back(address);
  return {};
}

kf::ErrorOr<void> HeadlessRecord::share(const SharedPost& post, const std::string& /*page*/) {
  shares_.push_back(post);
  return {};
}

void HeadlessRecord::show(Alert alert) {
  // The buttons and their actions are dropped here.
  alerts_.push_back({std::move(alert.title), std::move(alert.message)});
}

std::vector<SharedPost> HeadlessRecord::takeShares() {
  // The exchange leaves an empty list behind, so a second take straight away returns nothing.
  return std::exchange(shares_, {});
}

std::vector<std::string> HeadlessRecord::takeOpened() {
  return std::exchange(opened_, {});
}

std::vector<RecordedAlert> HeadlessRecord::takeAlerts() {
  return std::exchange(alerts_, {});
}
