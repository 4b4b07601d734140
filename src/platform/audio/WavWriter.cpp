/*
 * Turns interleaved float samples into a 16-bit PCM WAV file. A header counting zero frames goes
 * out as soon as the file opens, sample blocks are appended behind it, and finishing rewrites the
 * header from the frame count gathered meanwhile. The open file handle marks a live writer:
 * finishing or moving from one clears it, after which writes are refused and finishing again does
 * nothing.
 */
#include "platform/audio/WavWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

namespace kf {

namespace {

void put16(std::array<uint8_t, 44>& h, size_t at, uint32_t v) {
  h[at] = static_cast<uint8_t>(v & 0xff);
  h[at + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
}

// Low half first, so 0x11223344 is stored as 44 33 22 11. Indexing is unchecked: at + 4 must not
// pass 44.
void put32(std::array<uint8_t, 44>& h, size_t at, uint32_t v) {
  put16(h, at, v & 0xffff);
  put16(h, at + 2, v >> 16);
}

}  // namespace

ErrorOr<WavWriter> WavWriter::create(const std::string& path, int sampleRate, int channels) {
  if (channels < 1 || channels > 8 || sampleRate < 1) return Error{"WAV " + path + ": bad format"};
  WavWriter w;
  w.file_ = std::fopen(path.c_str(), "wb");
  if (!w.file_) return Error{"WAV " + path + ": cannot be written (" + std::strerror(errno) + ")"};
  w.path_ = path;
  w.sampleRate_ = sampleRate;
  w.channels_ = channels;
  // Reserves the 44 bytes that samples must follow. If this fails, the destructor of w still
  // closes the file.
  if (auto header = w.writeHeader(); !header) return header.error();
  return w;
}

WavWriter::WavWriter(WavWriter&& other) noexcept {
  *this = std::move(other);
}

// Move construction runs through here too, so file_ must already be null in a new object, or
// finish() would use a garbage handle.
WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
  if (this != &other) {
    (void)finish();  // a writer replaced unfinished has no one to report to: callers who care finish it
    file_ = std::exchange(other.file_, nullptr);
    path_ = std::move(other.path_);
    sampleRate_ = other.sampleRate_;
    channels_ = other.channels_;
    frames_ = std::exchange(other.frames_, 0);
    scratch_ = std::move(other.scratch_);
    firstFailure_ = std::move(other.firstFailure_);
  }
  return *this;
}

WavWriter::~WavWriter() {
  (void)finish();  // as above: a caller who wants to know how the file ended calls finish()
}

ErrorOr<void> WavWriter::writeHeader() {
  // Sizes past 4 GiB cannot be expressed; they saturate, as most readers expect.
  const uint64_t dataBytes = static_cast<uint64_t>(frames_) * static_cast<uint64_t>(channels_) * 2;
  // The 36 header bytes counted in the RIFF size are held back, so 36 + data cannot wrap past 32
  // bits. 100 stereo frames give data 400 and RIFF size 436.
  const auto data = static_cast<uint32_t>(std::min<uint64_t>(dataBytes, 0xffffffffu - 36));
  std::array<uint8_t, 44> h{};
  std::memcpy(h.data(), "RIFF", 4);
  put32(h, 4, 36 + data);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(h, 16, 16);
  put16(h, 20, 1);  // PCM
  put16(h, 22, static_cast<uint32_t>(channels_));
  put32(h, 24, static_cast<uint32_t>(sampleRate_));
  put32(h, 28, static_cast<uint32_t>(sampleRate_ * channels_ * 2));
  put16(h, 32, static_cast<uint32_t>(channels_ * 2));
  put16(h, 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put32(h, 40, data);
  // The closing seek to the end matters: the next write() appends at the current file position.
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), file_) != h.size() ||
      std::fseek(file_, 0, SEEK_END) != 0) {
    return Error{"WAV " + path_ + ": cannot write the header (" + std::strerror(errno) + ")"};
  }
  return {};
}

ErrorOr<void> WavWriter::write(const float* interleaved, int frames) {
  if (!file_) return Error{"WAV " + path_ + ": already finished"};
  if (frames <= 0) return {};
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
  scratch_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const float v = std::clamp(interleaved[i], -1.0f, 1.0f);
    // Scaling by 32767 keeps both ends symmetric: -1 becomes -32767, and 0.5 becomes 16384, since
    // lround rounds halves away from zero.
    scratch_[i] = static_cast<int16_t>(std::lround(v * 32767.0f));
  }
  static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian");
  if (std::fwrite(scratch_.data(), sizeof(int16_t), count, file_) != count) {
    Error failed{"WAV " + path_ + ": write failed (" + std::strerror(errno) + ")"};
    if (firstFailure_.empty()) firstFailure_ = failed.message;
    return failed;
  }
  // Reached only when the whole block was written, so the header never counts a failed one.
  frames_ += frames;
  return {};
}

ErrorOr<void> WavWriter::finish() {
  if (!file_) return {};
  auto header = writeHeader();
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  // The earliest write failure outranks header and close errors, but is reported only after the
  // file is closed.
  if (!firstFailure_.empty()) return Error{firstFailure_};
  if (!header) return header.error();
  if (!closed) return Error{"WAV " + path_ + ": cannot be closed (" + std::strerror(errno) + ")"};
  return {};
}

}  // namespace kf
