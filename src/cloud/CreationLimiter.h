#pragma once
// How fast one client may create records: a token bucket per client address. Each address starts
// with `burst` creations; they come back at `perSecond`. Creation is the one request that makes the
// database grow, so it is the one a client must not be able to repeat at wire speed.
//
//   CreationLimiter   take() one creation for an address, or be told when to retry
//   clientAddress     the address a request counts against: the peer's, or the client a trusted
//                     proxy names in X-Forwarded-For
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cloud {

class CreationLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  CreationLimiter(double perSecond, double burst) : perSecond_(perSecond), burst_(burst) {}

  // 0 when a creation may go ahead now (and takes it), else the whole seconds until one may.
  int take(const std::string& address, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  // Addresses whose bucket has filled again are forgotten once this many are kept.
  static constexpr size_t kPruneAbove = 65536;

  double perSecond_;
  double burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

// `peer` is the connection's address (text form). Only when it is one of `trustedProxies` does
// X-Forwarded-For count: its entries are read from the right, past the trusted proxies, and the first
// other one is the client. An IPv6 client is counted by its /64, the block one subscriber holds.
std::string clientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies);

// The canonical text of an IP address; empty when `text` is not one.
std::string canonicalAddress(std::string_view text);

}  // namespace cloud
