#pragma once
// The player's identity on this device: 128 random bits in a file of their own.
//
//   loadIdentity   reads the identity stored at a path; makes one when there is no file yet
//   RandomSource   where a new identity's bits come from (systemRandom: the kernel's random source)
//
// The file holds 32 lower-case hexadecimal digits and a line break, readable by its owner only (0600).
// It is written whole or not at all (a temporary file, synced, moved into place, the folder synced) and
// never replaced: when two programs make one at once, the first to land wins and the other reads it.
// A file that holds anything else is moved aside (PATH.bad, PATH.bad-2, …), kept for whoever wants to
// look at it, and a new identity is made. A file that cannot be read at all (no permission, an I/O
// error) is left as it is and is an Error. Messages never hold an identity.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ErrorOr.h"

namespace kf {

// Fills `size` bytes; false when it cannot.
using RandomSource = std::function<bool(uint8_t* out, size_t size)>;
bool systemRandom(uint8_t* out, size_t size);

struct Identity {
  std::string id;        // 32 lower-case hexadecimal digits
  bool created = false;  // made by this load
  std::string setAside;  // where a damaged file was moved; empty when there was none
};

ErrorOr<Identity> loadIdentity(const std::string& path, const RandomSource& random = systemRandom);

}  // namespace kf
