#pragma once
// Writes interleaved stereo float frames as a 16-bit PCM WAV file.
//
//   create   opens (truncates) the file and writes a provisional header
//   write    appends frames, clamped to [-1, 1] and rounded to 16 bits
//   finish   writes the final sizes into the header and closes the file; also run by the destructor.
//            Reports the first failed write too, so a caller may leave write's result unchecked.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ErrorOr.h"

namespace kf {

class WavWriter {
 public:
  static ErrorOr<WavWriter> create(const std::string& path, int sampleRate, int channels = 2);
  WavWriter(WavWriter&& other) noexcept;
  WavWriter& operator=(WavWriter&& other) noexcept;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  ErrorOr<void> write(const float* interleaved, int frames);
  ErrorOr<void> finish();
  int64_t framesWritten() const { return frames_; }

 private:
  WavWriter() = default;
  ErrorOr<void> writeHeader();

  std::FILE* file_ = nullptr;
  std::string path_;
  int sampleRate_ = 48000;
  int channels_ = 2;
  int64_t frames_ = 0;
  std::vector<int16_t> scratch_;
  std::string firstFailure_;
};

}  // namespace kf
