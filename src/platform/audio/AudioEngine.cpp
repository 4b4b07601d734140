/*
 * Carries note commands from the game thread to the rendering thread and turns them into limited
 * stereo sound. A SoundFont load must come first, directly or on a loader thread, and the atomic
 * load state decides who may touch the synthesizer and sequencer. send() parks the sequence handle
 * under a ticket and queues a raw pointer; render() pops the commands, plays them and lets the
 * tickets return for collectTickets() to release. Device and headless rendering share render(),
 * but only the device path times how long notes take to be heard.
 */
#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/audio/Synthesizer.h"

namespace kf {

namespace {

// The steady clock is not moved by changes to the system time, so the difference between two
// readings is a true delay.
int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The platform layer sits below the game's log; these failures matter to a player, so they go
// straight to standard error, one line each.
void logLine(const std::string& line) {
  std::fprintf(stderr, "keyfall: %s\n", line.c_str());
}

}  // namespace

// Walks the buckets until the running count reaches the wanted rank and returns that bucket's
// upper edge. With 3 delays in bucket 0 and 7 in bucket 9, p = 0.5 wants rank 5, which is reached
// at bucket 9: 2.5 ms. The rank is at least 1, so p = 0 gives the first bucket that is not empty.
// With no delays the result is 0.
double LatencyFigures::percentileMillis(double p) const {
  if (total == 0) return 0;
  const auto wanted = static_cast<int64_t>(std::ceil(std::clamp(p, 0.0, 1.0) * static_cast<double>(total)));
  int64_t seen = 0;
  for (int i = 0; i < kBuckets; ++i) {
    seen += counts[static_cast<size_t>(i)];
    if (seen >= std::max<int64_t>(wanted, 1)) return (i + 1) * 0.25;
  }
  return kBuckets * 0.25;
}

AudioEngine::AudioEngine() {
  // Filled in reverse because send() takes from the end: ticket 0 goes out first.
  for (int i = 0; i < kTickets; ++i) free_[static_cast<size_t>(i)] = static_cast<uint32_t>(kTickets - 1 - i);
  freeCount_ = kTickets;
}

// The device is closed first so that its callback no longer uses the members, then the loader is
// joined: it writes to them too, and destroying a thread that is still joinable ends the program.
AudioEngine::~AudioEngine() {
  closeDevice();
  waitUntilLoaded();
}

AudioEngine& AudioEngine::get() {
  static AudioEngine engine;
  return engine;
}

void AudioEngine::resetState(const AudioSettings& settings) {
  // A loader from an earlier call may still be writing synth_ and sequencer_, so it has to finish
  // before they are dropped.
  waitUntilLoaded();
  settings_ = settings;
  settings_.sampleRate = std::clamp(settings_.sampleRate, 8000, 192000);
  settings_.bufferFrames = std::clamp(settings_.bufferFrames, 64, 1024);
  synth_.reset();
  sequencer_.reset();
  deviceFailed_ = false;
  // Nothing renders now: whatever the old sequencer or the queue still held is done with.
  SequencerCommand stale;
  // Queued commands hold raw sequence pointers, so they are thrown away before the handles that
  // keep those sequences alive are released below.
  while (commands_.pop(stale)) {
  }
  uint32_t ticket = 0;
  while (returns_.pop(ticket)) {
  }
  for (int i = 0; i < kTickets; ++i) {
    retained_[static_cast<size_t>(i)].reset();
    free_[static_cast<size_t>(i)] = static_cast<uint32_t>(kTickets - 1 - i);
  }
  freeCount_ = kTickets;
  cutPending_ = false;
  cutLeft_ = 0;
  framesBeforeLoad_ = 0;
  limiter_ = Limiter(settings_.sampleRate);
}

ErrorOr<void> AudioEngine::init(const AudioSettings& settings) {
  // The callback uses the synthesizer and sequencer that resetState() destroys.
  if (output_.isOpen()) return Error{"audio: init while the device is open"};
  resetState(settings);
  auto loaded = load();
  load_.store(loaded ? Load::Ready : Load::Failed, std::memory_order_release);
  return loaded;
}

void AudioEngine::initInBackground(const AudioSettings& settings) {
  if (output_.isOpen()) return;
  resetState(settings);
  // Stored before the thread starts; afterwards it could overwrite the loader's own Ready or
  // Failed.
  load_.store(Load::Loading, std::memory_order_release);
  loader_ = std::thread([this] {
    const bool loaded = load().ok();
    load_.store(loaded ? Load::Ready : Load::Failed, std::memory_order_release);
  });
}

void AudioEngine::waitUntilLoaded() {
  if (loader_.joinable()) loader_.join();
}

// Tries the configured path, then, if the settings allow, the installed candidates in order until
// one loads. Runs on the caller's thread or the loader's, and leaves publishing the outcome to
// whoever called it.
ErrorOr<void> AudioEngine::load() {
  std::string errors;
  auto tryLoad = [&](const std::string& path) {
    auto loaded = Synthesizer::load(path, settings_.sampleRate, Sequencer::kSlots);
    if (loaded) {
      synth_ = loaded.release_value();
      return true;
    }
    errors += (errors.empty() ? "" : "; ") + loaded.error().message;
    return false;
  };
  bool ok = !settings_.soundFontPath.empty() && tryLoad(settings_.soundFontPath);
  const bool search = settings_.search == SoundFontSearch::SettingThenInstalled;
  if (!ok && !settings_.soundFontPath.empty() && search) {
    logLine("audio: " + errors + "; trying the installed SoundFonts");
  }
  if (!ok && search) {
    for (std::string_view candidate : soundFontSearchList()) {
      std::error_code ec;
      // Candidates that are not installed add nothing to the errors; the error_code form keeps a
      // failed file check from throwing.
      if (!std::filesystem::exists(std::string(candidate), ec)) continue;
      if ((ok = tryLoad(std::string(candidate)))) break;
    }
  }
  if (!ok) {
    std::string tried;
    for (std::string_view c : soundFontSearchList()) tried += (tried.empty() ? "" : ", ") + std::string(c);
    silenceReason_ = !errors.empty() ? "audio: " + errors
                     : search        ? "audio: no SoundFont found (looked for " + tried + ")"
                                     : "audio: no SoundFont set";
    logLine(silenceReason_ + "; the game runs silent");
    return Error{silenceReason_};
  }
  sequencer_ = std::make_unique<Sequencer>(settings_.sampleRate, returns_);
  silenceReason_.clear();
  return {};
}

ErrorOr<void> AudioEngine::openDevice() {
  // While the SoundFont loads the device already runs, playing silence until it is there.
  const Load state = loadState();
  // Loading passes this test on purpose: render() fills the device with silence until the state
  // turns Ready.
  if (state == Load::Idle || state == Load::Failed) return Error{silenceReason()};
  if (output_.isOpen()) return {};
  auto opened =
      output_.open(settings_.sampleRate, settings_.bufferFrames, &AudioEngine::fillFromDevice, this);
  if (!opened) {
    waitUntilLoaded();  // the loader may still be writing the reason
    // From here silent() is true and send() drops commands, since no callback would empty the
    // queue.
    deviceFailed_ = true;
    silenceReason_ = opened.error().message;
    logLine(silenceReason_ + "; the game runs silent");
    return opened.error();
  }
  deviceFailed_ = false;
  return {};
}

void AudioEngine::closeDevice() {
  output_.close();
}

bool AudioEngine::silent() const {
  const Load state = loadState();
  // Loading does not count as silent, so commands sent meanwhile are queued and not dropped.
  return state == Load::Idle || state == Load::Failed || deviceFailed_;
}

const std::string& AudioEngine::soundFontPath() const {
  static const std::string kNone;
  return loadState() == Load::Ready ? synth_->soundFontPath() : kNone;
}

const std::string& AudioEngine::silenceReason() const {
  static const std::string kLoading = "audio: the SoundFont is still loading";
  // While the loader runs it may be writing silenceReason_, so a constant text is returned in its
  // place.
  return loadState() == Load::Loading ? kLoading : silenceReason_;
}

void AudioEngine::collectTickets() {
  uint32_t ticket = 0;
  while (returns_.pop(ticket)) {
    // A ticket whose entry is already empty is skipped; pushing it again would put it on the free
    // stack twice and hand it to two sequences.
    if (ticket >= kTickets || !retained_[ticket]) continue;
    // Letting go of the handle here keeps any freeing of the sequence on the game thread.
    retained_[ticket].reset();
    free_[static_cast<size_t>(freeCount_++)] = ticket;
  }
}

// Queues one command, with a ticket if it carries a sequence. A command that finds no ticket or no
// place is counted in dropped_ and lost, not retried.
void AudioEngine::send(SequencerCommand command, const SequenceHandle& sequence) {
  if (silent()) return;
  collectTickets();
  // The last places of the queue are kept for stops and restarts, so that a flood of notes
  // (a device that does not pull, say) can never leave a note that no stop reaches.
  if (command.kind == CommandKind::Start && commands_.size() + kStopReserve >= Queue::capacity()) {
    ++dropped_;
    return;
  }
  if (sequence) {
    if (freeCount_ == 0) {
      ++dropped_;
      return;
    }
    command.ticket = free_[static_cast<size_t>(--freeCount_)];
    command.sequence = sequence.get();
    // The handle must be stored before the push: the audio thread may use the raw pointer as soon
    // as the command is in the queue.
    retained_[command.ticket] = sequence;
  }
  command.sentNanos = nowNanos();
  if (!commands_.push(command)) {
    ++dropped_;
    if (sequence) {
      // The audio thread never saw this command and so will never return its ticket; it is taken
      // back here.
      retained_[command.ticket].reset();
      free_[static_cast<size_t>(freeCount_++)] = command.ticket;
    }
  }
}

void AudioEngine::sequenceOn(const SequenceHandle& sequence, const Voice& voice, int64_t track,
                             int64_t lengthSamples, int64_t delaySamples) {
  if (!sequence) return;
  SequencerCommand c;
  c.kind = CommandKind::Start;
  c.voice = voice;
  c.track = track;
  c.lengthSamples = lengthSamples;
  c.delaySamples = delaySamples;
  send(c, sequence);
}

void AudioEngine::sequenceOff(int64_t track) {
  SequencerCommand c;
  c.kind = CommandKind::Stop;
  c.track = track;
  c.release = Release::Natural;
  send(c, nullptr);
}

// Stops everything and optionally starts a score in a single command, so no other command can fall
// between the two. Release::Fast is what makes render() fade and reset the synthesizer first. A
// null score sends the stop without a ticket.
void AudioEngine::restartOutput(const SequenceHandle& score, EffectReset reset) {
  SequencerCommand c;
  c.kind = CommandKind::Restart;
  c.release = reset == EffectReset::Reset ? Release::Fast : Release::Natural;
  if (score) {
    send(c, score);
  } else {
    send(c, nullptr);
  }
}

// Fills the buffer on the calling thread, which then acts as the queue's consumer. Frames asked
// for while loading are silent and counted until a command is waiting; from then on the call
// blocks until the load ends.
void AudioEngine::renderHeadless(float* interleavedStereo, int frames) {
  if (frames <= 0) return;
  // Before the first command a loaded synthesizer would render silence too; after it, the run waits
  // for the SoundFont so that every run sounds the same.
  if (loadState() == Load::Loading) {
    if (commands_.size() == 0) {
      std::memset(interleavedStereo, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
      framesBeforeLoad_ += frames;
      return;
    }
    waitUntilLoaded();
  }
  if (loadState() != Load::Ready || output_.isOpen()) {
    // The device renders on its own thread, and a second consumer would break the queue.
    std::memset(interleavedStereo, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    return;
  }
  // The frames that went by while the SoundFont loaded go through the synthesizer now, unheard, so
  // that its reverb and block phase are where a run that waited would have them.
  while (framesBeforeLoad_ > 0) {
    std::array<float, 1024> scratch;
    // The scratch buffer holds 512 stereo frames, so 1200 missed frames run as 512, 512 and 176.
    // No command is taken in this loop; the waiting ones start in the render below.
    const int n = static_cast<int>(std::min<int64_t>(framesBeforeLoad_, scratch.size() / 2));
    sequencer_->render(scratch.data(), n, *synth_);
    framesBeforeLoad_ -= n;
  }
  render(interleavedStereo, frames, false);
  collectTickets();
}

void AudioEngine::fillFromDevice(void* self, float* out, int frames) {
  static_cast<AudioEngine*>(self)->renderForDevice(out, frames);
}

// Applies a command and, when measuring, notes which slot a start went to, so that noteOnsets()
// can match it with the sound. A negative slot leaves nothing to time.
void AudioEngine::take(const SequencerCommand& command, bool measure) {
  sequencer_->apply(command, *synth_);
  if (!measure || command.kind != CommandKind::Start) return;
  const int slot = sequencer_->lastStartSlot();
  if (slot < 0) return;
  // A slot taken again drops the note it held, heard or not.
  int at = 0;
  while (at < pendingCount_ && pending_[static_cast<size_t>(at)].slot != slot) ++at;
  // No entry has this slot, so a new one is opened at the end. With one entry per slot, the array
  // of kSlots is large enough.
  if (at == pendingCount_) ++pendingCount_;
  pending_[static_cast<size_t>(at)] = {slot, command.sentNanos, command.track};
}

// After a device buffer: the pending notes whose channel sounded in it have come out now.
void AudioEngine::noteOnsets() {
  // Taken even with nothing pending, so that old marks are not credited to a note started later.
  const uint64_t sounded = synth_->takeSounded();
  if (pendingCount_ == 0) return;
  const int64_t now = nowNanos();
  int kept = 0;
  for (int i = 0; i < pendingCount_; ++i) {
    const Pending p = pending_[static_cast<size_t>(i)];
    if (((sounded >> p.slot) & 1) == 0) {
      // Notes not heard yet move to the front in their order; kept never passes i, so no unread
      // entry is overwritten.
      pending_[static_cast<size_t>(kept++)] = p;
      continue;
    }
    const int64_t micros = std::max<int64_t>((now - p.sentNanos) / 1000, 0);
    // 1300 microseconds land in bucket 5 (1.25 to 1.5 ms); anything from 15.75 ms up lands in the
    // last, 63.
    const auto bucket = static_cast<size_t>(std::min<int64_t>(micros / 250, LatencyFigures::kBuckets - 1));
    latencyCounts_[bucket].fetch_add(1, std::memory_order_relaxed);
    int64_t seen = latencyMaxMicros_.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once the stored maximum is at least this
    // delay, even if resetLatency() cleared it in between.
    while (micros > seen &&
           !latencyMaxMicros_.compare_exchange_weak(seen, micros, std::memory_order_relaxed)) {
    }
    // Odd while the fields change.
    const uint64_t serial = onsetSerial_.load(std::memory_order_relaxed);
    onsetSerial_.store(serial + 1, std::memory_order_relaxed);
    // Keeps the odd serial ahead of the field writes for a reader that sees any of them. The
    // callback is the only writer, so plain loads and stores of the serial are enough.
    std::atomic_thread_fence(std::memory_order_release);
    onsetTrack_.store(p.track, std::memory_order_relaxed);
    onsetSent_.store(p.sentNanos, std::memory_order_relaxed);
    onsetHeard_.store(now, std::memory_order_relaxed);
    onsetSerial_.store(serial + 2, std::memory_order_release);
  }
  pendingCount_ = kept;
}

// Copies the three fields and accepts them only if the serial was even and unchanged around the
// reads; otherwise it tries again. Each onset adds 2 to the serial, so 6 means the third note.
// Before the first one everything is 0.
Onset AudioEngine::lastOnset() const {
  Onset o;
  for (;;) {
    const uint64_t serial = onsetSerial_.load(std::memory_order_acquire);
    if (serial % 2 != 0) continue;
    o.track = onsetTrack_.load(std::memory_order_relaxed);
    o.sentNanos = onsetSent_.load(std::memory_order_relaxed);
    o.heardNanos = onsetHeard_.load(std::memory_order_relaxed);
    // Keeps the field reads before the second look at the serial, which would otherwise prove
    // nothing.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (onsetSerial_.load(std::memory_order_relaxed) != serial) continue;
    o.serial = serial / 2;
    return o;
  }
}

// Audio thread (or the headless caller): no locks, no allocation.
void AudioEngine::render(float* out, int frames, bool measure) {
  if (loadState() != Load::Ready) {
    // Commands stay queued until the SoundFont is loaded.
    std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    return;
  }
  if (measure) (void)synth_->takeSounded();  // what headless rendering left is not this buffer's
  // The fade lasts 5 ms at any rate: 240 frames at 48000, 220 at 44100.
  const int cutFrames = std::max(1, kCutFrames * settings_.sampleRate / 48000);
  int done = 0;
  // A fade may span buffers, so its progress is kept in members. With 128-frame buffers, a
  // 240-frame fade takes all of the first and 112 frames of the second; the new score fills the
  // other 16.
  while (done < frames) {
    // During a fade the queue is left alone, so commands sent after the restart cannot start notes
    // that the reset would wipe out.
    if (!cutPending_) {
      SequencerCommand command;
      while (commands_.pop(command)) {
        if (command.kind == CommandKind::Restart && command.release == Release::Fast) {
          cutPending_ = true;
          cutLeft_ = cutFrames;
          cutCommand_ = command;
          break;
        }
        take(command, measure);
      }
    }
    float* at = out + static_cast<ptrdiff_t>(done) * 2;
    if (!cutPending_) {
      sequencer_->render(at, frames - done, *synth_);
      break;
    }
    const int n = std::min(frames - done, cutLeft_);
    sequencer_->render(at, n, *synth_);
    for (int i = 0; i < n; ++i) {
      // Falls in a straight line from just under 1 to exactly 0 on the last frame, so the reset
      // happens at silence and makes no click.
      const float gain = static_cast<float>(cutLeft_ - i - 1) / static_cast<float>(cutFrames);
      at[2 * i] *= gain;
      at[2 * i + 1] *= gain;
    }
    cutLeft_ -= n;
    done += n;
    if (cutLeft_ == 0) {
      // Reset before applying the restart, or its score would be cut along with the old notes. The
      // loop then returns to the queue for the commands that waited.
      synth_->resetAll();
      take(cutCommand_, measure);
      cutPending_ = false;
    }
  }
  limiter_.process(out, frames);
  // Last, so that the measured delay includes the rendering and limiting of this buffer.
  if (measure) noteOnsets();
}

LatencyFigures AudioEngine::latency() const {
  LatencyFigures f;
  for (size_t i = 0; i < f.counts.size(); ++i) {
    f.counts[i] = latencyCounts_[i].load(std::memory_order_relaxed);
    // Summed from the copied counts, so total agrees with them even while the callback is adding
    // more; percentileMillis() relies on that. The maximum is read separately and may be slightly
    // newer.
    f.total += f.counts[i];
  }
  f.maxMicros = latencyMaxMicros_.load(std::memory_order_relaxed);
  return f;
}

// May run while the device plays: each counter is cleared on its own, so a note heard in the
// middle can be left in some figures and not in others.
void AudioEngine::resetLatency() {
  for (auto& c : latencyCounts_) c.store(0, std::memory_order_relaxed);
  latencyMaxMicros_.store(0, std::memory_order_relaxed);
}

}  // namespace kf
