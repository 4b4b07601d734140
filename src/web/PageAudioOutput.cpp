// The web build's audio device (platform/audio/AudioOutput.h): a render thread of our own fills a ring of
// stereo frames in shared memory, and the page's AudioWorklet (web/keyfall-worklet.js) only copies the
// ring to the speakers, 128 frames at a time. Neither side locks or allocates: each index has one writer
// (the render thread `written`, the worklet `read`), read by the other with acquire loads; the render
// thread sleeps on the read index (a futex the worklet wakes) while the ring holds `ahead` frames.
//
// The page makes its audio context at the player's first touch (browsers let sound start only from
// one), and the browser may suspend it while the page is hidden. Then nothing takes frames: after
// kStallMillis the render thread plays on by the clock (a tenth of a second behind it) into a scratch buffer,
// so the game's notes keep their time and nothing piles up in the engine's queue, and marks what the ring
// holds as stale
// (`flushTo`); when the worklet runs again it skips those frames and the render thread fills the ring afresh.
#include <emscripten/em_asm.h>
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/audio/AudioOutput.h"
#include "web/PageAudio.h"

namespace kf {

namespace {

constexpr int kChunk = 128;          // frames rendered at a time: one quantum of the worklet
constexpr double kStallMillis = 60;  // the worklet took nothing for this long: the context is stopped
// While nothing plays, the render thread keeps this far behind the clock, so that the note of the touch
// that resumes the context has not been rendered unheard yet when the worklet starts: it sounds whole.
constexpr double kHoldMillis = 100;
constexpr uint32_t kRingFrames = 4096;  // a power of two, more than the largest buffer setting

// Shared with the page: the layout web/keyfall-audio.js and the worklet read (32-bit words first).
struct Ring {
  std::atomic<uint32_t> written{0};    // frames written, by the render thread
  std::atomic<uint32_t> read{0};       // frames taken, by the worklet
  std::atomic<uint32_t> flushTo{0};    // frames before this were never played in time: the worklet skips them
  std::atomic<uint32_t> underruns{0};  // quanta the worklet found short, by the worklet
  uint32_t frames = kRingFrames;
  uint32_t ahead = 0;                   // frames the render thread keeps written beyond the worklet's place
  std::atomic<uint32_t> touchFrame{0};  // `written` when the game took the latest touch (for measuring)
  std::array<float, static_cast<size_t>(kRingFrames) * 2> samples{};
};

struct Device {
  Ring ring;
  std::atomic<bool> running{false};
  std::thread thread;
  AudioOutput::Fill fill = nullptr;
  void* user = nullptr;
  std::array<float, static_cast<size_t>(kChunk) * 2> scratch{};
};

Device device;

void renderLoop() {
  Ring& ring = device.ring;
  bool playing = true;     // the worklet is taking frames
  uint32_t stalledAt = 0;  // while it is not: its place then
  double clockAt = 0;      // and the time up to which frames were rendered
  while (device.running.load(std::memory_order_acquire)) {
    const uint32_t written = ring.written.load(std::memory_order_relaxed);
    const uint32_t read = ring.read.load(std::memory_order_acquire);
    if (!playing) {
      if (read != stalledAt) {
        playing = true;  // the worklet skipped the stale frames: fill the ring again
        continue;
      }
      // The clock's pace, into the scratch buffer: the sound is lost, its timing kept.
      const double now = emscripten_get_now();
      const double chunkMillis = 1000.0 * kChunk / 48000.0;
      if (now - clockAt < chunkMillis + kHoldMillis) {
        emscripten_futex_wait(&ring.read, read, clockAt + chunkMillis + kHoldMillis - now);
        continue;
      }
      device.fill(device.user, device.scratch.data(), kChunk);
      clockAt = std::max(clockAt + chunkMillis, now - kHoldMillis - 4 * chunkMillis);
      continue;
    }
    if (written - read + kChunk <= ring.ahead) {
      device.fill(device.user, ring.samples.data() + static_cast<size_t>(written % ring.frames) * 2, kChunk);
      ring.written.store(written + kChunk, std::memory_order_release);
      continue;
    }
    // Full: wait for the worklet to take a quantum.
    const double since = emscripten_get_now();
    while (ring.read.load(std::memory_order_acquire) == read &&
           device.running.load(std::memory_order_acquire) && emscripten_get_now() - since < kStallMillis) {
      emscripten_futex_wait(&ring.read, read, kStallMillis);
    }
    if (ring.read.load(std::memory_order_acquire) == read && device.running.load(std::memory_order_acquire)) {
      playing = false;
      stalledAt = read;
      clockAt = emscripten_get_now();
      ring.flushTo.store(written, std::memory_order_release);
    }
  }
}

}  // namespace

void notePageAudioTouch() {
  device.ring.touchFrame.store(device.ring.written.load(std::memory_order_acquire),
                               std::memory_order_release);
}

ErrorOr<void> AudioOutput::open(int sampleRate, int bufferFrames, Fill fill, void* user) {
  close();
  if (sampleRate != 48000) return Error{"audio device: the page plays 48000 Hz only"};
  const int hasAudio = MAIN_THREAD_EM_ASM_INT({ return Module.keyfallAudio.available() ? 1 : 0; });
  if (!hasAudio) return Error{"audio device: this browser has no AudioWorklet"};
  Ring& ring = device.ring;
  // Whole quanta, at least two, so that the worklet always finds the next one written.
  ring.ahead = static_cast<uint32_t>(std::clamp((bufferFrames + kChunk - 1) / kChunk, 2, 8) * kChunk);
  ring.written.store(0, std::memory_order_relaxed);
  ring.read.store(0, std::memory_order_relaxed);
  ring.flushTo.store(0, std::memory_order_relaxed);
  ring.underruns.store(0, std::memory_order_relaxed);
  ring.samples.fill(0);
  device.fill = fill;
  device.user = user;
  fill_ = fill;
  user_ = user;
  bufferFrames_ = static_cast<int>(ring.ahead);
  device.running.store(true, std::memory_order_release);
  device.thread = std::thread(renderLoop);
  MAIN_THREAD_ASYNC_EM_ASM({ Module.keyfallAudio.open($0, $1, $2); }, &ring, ring.samples.data(),
                           ring.frames);
  device_ = 1;
  return {};
}

void AudioOutput::close() {
  if (device_ == 0) return;
  device.running.store(false, std::memory_order_release);
  emscripten_futex_wake(&device.ring.read, 1);
  if (device.thread.joinable()) device.thread.join();
  MAIN_THREAD_ASYNC_EM_ASM({ Module.keyfallAudio.close(); });
  device_ = 0;
  subsystem_ = false;  // the desktop's SDL audio subsystem: never started here
  fill_ = nullptr;
  user_ = nullptr;
}

const char* AudioOutput::driverName() const {
  return "audioworklet";
}

void AudioOutput::callback(void* /*self*/, uint8_t* /*stream*/, int /*bytes*/) {}

}  // namespace kf
