/*
 * Decides which address a creation counts against and whether that address may create now.
 * clientAddress turns the peer and the forwarded list into a bucket key, and take then spends a
 * token from that key's bucket. Buckets are refilled from the elapsed time when asked, without a
 * timer, under one mutex.
 */
#include "cloud/CreationLimiter.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cmath>

namespace cloud {
namespace {

namespace ip = boost::asio::ip;

// Compares text, so the trusted list must spell addresses as canonicalAddress does for a hop to
// match.
bool isTrusted(const std::string& address, const std::vector<std::string>& trusted) {
  return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
}

// The address a bucket is kept for.
std::string bucketKey(const std::string& address) {
  boost::system::error_code ec;
  ip::address parsed = ip::make_address(address, ec);
  // Mapped IPv4 addresses all share their first 64 bits; cutting them to a /64 would put every
  // such client in one bucket.
  if (ec || !parsed.is_v6() || parsed.to_v6().is_v4_mapped()) return address;
  ip::address_v6::bytes_type bytes = parsed.to_v6().to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace

int CreationLimiter::take(const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (buckets_.size() > kPruneAbove) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      const double seconds = std::chrono::duration<double>(now - it->second.at).count();
      // A full bucket equals a new one, so forgetting it changes no answer.
      it = it->second.tokens + seconds * perSecond_ >= burst_ ? buckets_.erase(it) : std::next(it);
    }
  }
  auto [it, added] = buckets_.try_emplace(address, Bucket{burst_, now});
  Bucket& b = it->second;
  // The default now is read before the lock, so it can be older than the bucket's time; that must
  // not take tokens away.
  const double seconds = std::max(0.0, std::chrono::duration<double>(now - b.at).count());
  b.tokens = std::min(burst_, b.tokens + seconds * perSecond_);
  b.at = now;
  if (b.tokens >= 1) {
    b.tokens -= 1;
    return 0;
  }
  // With 0.2 tokens at 0.5 per second, 0.8 / 0.5 = 1.6 rounds up to 2 seconds.
  return std::max(1, static_cast<int>(std::ceil((1 - b.tokens) / perSecond_)));
}

std::string canonicalAddress(std::string_view text) {
  boost::system::error_code ec;
  ip::address parsed = ip::make_address(std::string(text), ec);
  if (ec) return {};
  if (parsed.is_v6() && parsed.to_v6().is_v4_mapped()) {
    parsed = ip::make_address_v4(ip::v4_mapped, parsed.to_v6());
  }
  return parsed.to_string();
}

std::string clientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
  std::string client = peer;
  if (isTrusted(peer, trustedProxies)) {
    // Right to left: each hop was appended by the one after it; the first we do not trust is the
    // client as far as our proxies can tell. A hop that is not an address ends the walk there.
    size_t end = forwardedFor.size();
    while (end > 0) {
      // For "A, B, P" with P trusted and B not, P is passed, B becomes the client and A is never
      // read.
      const size_t comma = forwardedFor.rfind(',', end - 1);
      const size_t begin = comma == std::string_view::npos ? 0 : comma + 1;
      std::string_view hop = forwardedFor.substr(begin, end - begin);
      while (!hop.empty() && (hop.front() == ' ' || hop.front() == '\t')) hop.remove_prefix(1);
      while (!hop.empty() && (hop.back() == ' ' || hop.back() == '\t')) hop.remove_suffix(1);
      const std::string address = canonicalAddress(hop);
      if (address.empty()) break;
      client = address;
      if (!isTrusted(address, trustedProxies)) break;
      if (comma == std::string_view::npos) break;
      end = comma;
    }
  }
  return bucketKey(client);
}

}  // namespace cloud
