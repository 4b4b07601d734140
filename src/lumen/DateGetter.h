#pragma once
// Asks the web time service for the current date. Each request calls exactly one of its callbacks,
// later, between frames: the error callback on a network failure, the success callback otherwise
// (a reply that cannot be read, or is over 64 KiB, counts as the device clock's date). The exchange may
// take 8 s; longer is a network failure.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace DateGetter {

// The module's state, in one object so that a new start is one assignment (`state = {}`).
struct State {
  // The service's address (a setting). Empty: no service, the device clock gives the date.
  std::string serviceUrl;
  // The date built from the last reply; none before the first. The current moment of every countdown.
  std::optional<kf::DateTime> lastFetchedDate;
};
inline State state;

// Sends the request at once (the constructor of the date fetcher).
void request(std::function<void()> onSuccess, std::function<void()> onError);

// The date a reply body stands for: year 2015, the month and day read from "date", the time from
// "hours", "minutes" and "seconds"; none when the body cannot be read that way.
std::optional<kf::DateTime> parseReply(std::string_view body, int offsetMinutes);

}  // namespace DateGetter
