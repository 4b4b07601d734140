#include "lumen/DateGetter.h"

#include <array>
#include <nlohmann/json.hpp>

#include "platform/Runtime.h"
#include "platform/net/HttpClient.h"

namespace DateGetter {
namespace {

constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};
constexpr int kReplyYear = 2015;  // the service's dates always count as this year
// Safety limits: no answer within the time is a network failure; a longer reply is unreadable.
constexpr int kTimeoutMillis = 8000;
constexpr size_t kMaxReplyBytes = 64 * 1024;

kf::DateTime deviceNow() {
  return kf::Runtime::exists() ? kf::Runtime::get().now() : kf::DateTime{};
}

void takeDeviceClock() {
  state.lastFetchedDate = deviceNow();
}

}  // namespace

std::optional<kf::DateTime> parseReply(std::string_view body, int offsetMinutes) {
  const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
  if (!reply.is_object()) return std::nullopt;
  auto text = reply.find("date");
  if (text == reply.end() || !text->is_string()) return std::nullopt;
  const std::string date = text->get<std::string>();

  // Day: the two characters two places after the last comma ("Thursday, 05 March"); "5 " reads as 5.
  const size_t comma = date.rfind(',');
  if (comma == std::string::npos || comma + 2 >= date.size()) return std::nullopt;
  int day = 0;
  int digits = 0;
  for (size_t i = comma + 2; i < date.size() && i < comma + 4 && date[i] >= '0' && date[i] <= '9'; ++i) {
    day = day * 10 + (date[i] - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;

  // Month: the latest month of the calendar whose name appears anywhere; January when none does.
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    if (date.find(kMonths[static_cast<size_t>(m)]) != std::string::npos) month = m;
  }
  // A whole number from 0 to `most`, compared before it is narrowed: 4294967306 is no hour 10.
  auto number = [&](const char* key, int64_t most, int& out) {
    auto it = reply.find(key);
    if (it == reply.end() || !it->is_number_integer()) return false;
    const bool inRange = it->is_number_unsigned() ? it->get<uint64_t>() <= static_cast<uint64_t>(most)
                                                  : it->get<int64_t>() >= 0 && it->get<int64_t>() <= most;
    if (!inRange) return false;
    out = it->get<int>();
    return true;
  };
  kf::DateTime::Fields f{kReplyYear, month + 1, day, 0, 0, 0, 0};
  if (f.day < 1 || f.day > 31 || !number("hours", 23, f.hour) || !number("minutes", 59, f.minute) ||
      !number("seconds", 60, f.second)) {
    return std::nullopt;
  }
  return kf::DateTime::fromLocal(f, offsetMinutes);
}

void request(std::function<void()> onSuccess, std::function<void()> onError) {
  if (state.serviceUrl.empty()) {
    // No service: the device clock answers, as for a reply that cannot be read, and like a reply it
    // arrives between frames rather than inside the caller.
    kf::Runtime::get().timers().setTimeout(0, [onSuccess = std::move(onSuccess)] {
      takeDeviceClock();
      if (onSuccess) onSuccess();
    });
    return;
  }
  kf::HttpRequest r;
  r.url = state.serviceUrl;
  r.timeoutMillis = kTimeoutMillis;
  r.maxBodyBytes = kMaxReplyBytes;
  kf::HttpClient::get().send(std::move(r), [onSuccess = std::move(onSuccess),
                                            onError = std::move(onError)](const kf::HttpResponse& res) {
    // A reply too large to take is still a reply: unreadable, like any other that cannot be used.
    if (!res.delivered && !res.tooLarge) {
      if (onError) onError();
      return;
    }
    const auto parsed = res.delivered ? parseReply(res.body, deviceNow().offsetMinutes) : std::nullopt;
    if (parsed) {
      state.lastFetchedDate = parsed;
    } else {
      takeDeviceClock();
    }
    if (onSuccess) onSuccess();
  });
}

}  // namespace DateGetter
