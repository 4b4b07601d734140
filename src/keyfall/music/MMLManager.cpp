/*
 * Turns MML text into compiled sequences ahead of time and starts them on the audio engine. Texts
 * pass through the splitter or straight to compileMml and end in one of three stores: the song's
 * notes, the interface cues or the feedback melody. Starts from these stores pass through
 * onDriverSequenceOn, which adds the selected voice and logs the sequence. The sound switch is
 * checked by the play functions before that point. State is shared across the namespace, and
 * initDriver must have run before driver is used, so functions that need it call it themselves.
 */
#include "keyfall/music/MMLManager.h"

#include <array>
#include <set>

#include "keyfall/music/NoteSplitter.h"
#include "lumen/StringUtils.h"
#include "platform/Runtime.h"
#include "platform/audio/MmlCompiler.h"

namespace MMLManager {

kf::AudioEngine* driver = nullptr;
const kf::VoiceTable* voice = nullptr;
std::string instrument;
std::vector<std::string> songData;
// -1 tells the splitter that no tempo is set yet, so the first one in the text counts. reset
// repeats these starting values; change them in both places.
int32_t currentTempo = -1;
int32_t currentOctave = 5;
int32_t currentNoteLength = 4;
bool shouldPrecompile = true;
std::vector<std::optional<CompiledNote>> compiledNotes;
std::vector<kf::SequenceHandle> preCachedSequences;
std::vector<kf::SequenceHandle> preCachedSong;
int32_t preCachedSongPointer = 0;

namespace {

constexpr std::string_view kDefaultInstrument = "keyfall.piano1";

Hooks hooks;
kf::Voice selectedVoice;
// Points into the set kept by internVoiceKey, not into instrument, whose text changes with the
// selection.
std::string_view selectedVoiceKey;

// Every voice key selected so far, kept for good: the started log points into it, so that starting a
// note copies no text.
std::string_view internVoiceKey(std::string_view key) {
  // A set's elements do not move when others are added, so views handed out earlier stay valid.
  // std::less<> allows the lookup without building a string.
  static std::set<std::string, std::less<>> keys;
  auto found = keys.find(key);
  if (found == keys.end()) found = keys.emplace(key).first;
  return *found;
}

// A ring of the newest started sequences; filled in place so that starting a note never allocates.
struct StartedLog {
  std::array<StartedNote, kStartedNoteLog> entries;
  size_t first = 0;
  size_t count = 0;

  void add(int64_t frame, int32_t track, const kf::SequenceHandle& sequence, std::string_view voiceKey) {
    // The slot is chosen before first moves. With 4096 entries and first at 0, the index is 4096 %
    // 4096 = 0: the oldest entry is overwritten and first becomes 1.
    StartedNote& slot = entries[(first + count) % entries.size()];
    if (count == entries.size()) {
      first = (first + 1) % entries.size();
    } else {
      ++count;
    }
    slot.frame = frame;
    slot.track = track;
    slot.sequence = sequence;
    // A view into the sequence, valid because the same slot holds the handle. The sequence must
    // not be null here; onDriverSequenceOn checks that.
    slot.text = sequence->text;
    slot.voice = voiceKey;
  }
};
StartedLog& startedLog() {
  static StartedLog log;
  return log;
}

bool soundOn() {
  // Without a hook, sound counts as on.
  return hooks.hasSound ? hooks.hasSound() : true;
}

const kf::SequenceHandle& restScore() {
  // Compiled on first use and shared by every output restart.
  static const kf::SequenceHandle kRest = kf::compileMml("r");
  return kRest;
}

}  // namespace

void setHooks(Hooks h) {
  hooks = std::move(h);
}

const kf::Voice& currentVoice() {
  return selectedVoice;
}

void initDriver() {
  // Makes repeated calls cheap, but also means the instrument is read only the first time. A later
  // change of hooks or selection needs its own updateInstrument call.
  if (driver) return;
  driver = &kf::AudioEngine::get();
  voice = &kf::VoiceTable::get();
  updateInstrument();
}

void initEffectors() {
  initDriver();
  driver->restartOutput(restScore(), kf::EffectReset::Keep);
}

void updateInstrument() {
  instrument = hooks.selectedInstrumentKey ? hooks.selectedInstrumentKey() : std::string(kDefaultInstrument);
  // An unknown key falls back to the grand piano rather than leaving the game without a voice.
  const kf::VoiceTable& table = voice ? *voice : kf::VoiceTable::get();
  // instrument keeps the requested key even when it is unknown; the voice and its logged key then
  // both come from the table's first entry, so the table must not be empty.
  const std::optional<kf::Voice> found = table.find(instrument);
  selectedVoice = found.value_or(table.entries().front().voice);
  selectedVoiceKey = internVoiceKey(found ? std::string_view(instrument) : table.entries().front().key);
}

std::vector<std::string> stemNotes(std::string_view text, int32_t tempoOverride, Precompile precompile) {
  initDriver();
  shouldPrecompile = precompile == Precompile::Yes;
  // Each note token carries its own tempo, octave and length, so it can be compiled alone: a c
  // after t120, o5 and l8 becomes t120o5c8. Rests are kept for a song, where playNote finds notes
  // by position, and dropped otherwise.
  NoteSplit split = splitNotes(text, tempoOverride, shouldPrecompile ? RestTokens::Keep : RestTokens::Drop);
  songData = std::move(split.tokens);
  currentTempo = split.tempo;
  currentOctave = split.octave;
  currentNoteLength = split.noteLength;
  // Without precompiling, compiledNotes and the running output stay untouched.
  if (shouldPrecompile) {
    precompileNotes();
    initEffectors();
  }
  return songData;
}

void precompileNotes() {
  std::vector<std::optional<CompiledNote>> notes;
  notes.reserve(songData.size());
  for (size_t i = 0; i < songData.size(); ++i) {
    if (isRestToken(songData[i])) {
      // A rest takes an empty entry to keep the positions aligned: note, rest, note gives entries
      // at 0 and 2 with an empty one at 1.
      notes.emplace_back(std::nullopt);
    } else {
      notes.emplace_back(CompiledNote{static_cast<int32_t>(i), kf::compileMml(songData[i])});
    }
  }
  compiledNotes = std::move(notes);
}

kf::SequenceHandle seekNote(int32_t position) {
  if (position < 0 || static_cast<size_t>(position) >= compiledNotes.size()) return nullptr;
  const auto& entry = compiledNotes[static_cast<size_t>(position)];
  return entry ? entry->data : nullptr;
}

void playNote(std::string_view /*token: the position decides*/, int32_t position, int32_t trackId,
              LoggedAt logged) {
  initDriver();
  if (position < 0 || static_cast<size_t>(position) >= compiledNotes.size()) return;
  const auto& entry = compiledNotes[static_cast<size_t>(position)];
  // Rests and muted sound start nothing and leave no trace in the log.
  if (entry && entry->data && soundOn()) onDriverSequenceOn(entry->data, trackId, logged);
}

// Does not check the sound switch, so a direct caller must do so. A null sequence is ignored.
void onDriverSequenceOn(const kf::SequenceHandle& sequence, int32_t trackId, LoggedAt logged) {
  initDriver();
  if (!sequence) return;
  driver->sequenceOn(sequence, selectedVoice, trackId);
  // Without a runtime the frame counts as 0, so NextFrame logs 1.
  const int64_t frame = kf::Runtime::exists() ? kf::Runtime::get().frame() : 0;
  startedLog().add(logged == LoggedAt::NextFrame ? frame + 1 : frame, trackId, sequence, selectedVoiceKey);
}

void onDriverSequenceOff(int32_t trackId) {
  initDriver();
  driver->sequenceOff(trackId);
}

void playCustomSequence(std::string_view text) {
  initDriver();
  const kf::SequenceHandle sequence = kf::compileMml(text);
  // The output restarts even with sound off, so whatever was playing stops either way.
  driver->restartOutput(restScore(), kf::EffectReset::Reset);
  if (soundOn()) onDriverSequenceOn(sequence, CUE_TRACK);
}

void cacheSequences(std::span<const std::string_view> texts) {
  initDriver();
  std::vector<kf::SequenceHandle> compiled;
  compiled.reserve(texts.size());
  for (std::string_view t : texts) compiled.push_back(kf::compileMml(t));
  // The new list is complete before it replaces the old one, so indexes refer to one list or the
  // other, not a mixture.
  preCachedSequences = std::move(compiled);
  initEffectors();
}

void cacheSequences(std::initializer_list<std::string_view> texts) {
  cacheSequences(std::span<const std::string_view>(texts.begin(), texts.size()));
}

void playCachedSequence(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= preCachedSequences.size()) return;
  if (soundOn()) onDriverSequenceOn(preCachedSequences[static_cast<size_t>(index)], CUE_TRACK);
}

void cacheSong(std::string_view text, ResetPointer reset) {
  initDriver();
  // This also overwrites songData and the split's tempo, octave and length. compiledNotes stay, so
  // playNote still plays the last precompiled song.
  const std::vector<std::string> tokens = stemNotes(text, -1, Precompile::No);
  std::vector<kf::SequenceHandle> compiled;
  compiled.reserve(tokens.size());
  for (const std::string& t : tokens) compiled.push_back(kf::compileMml(t));
  preCachedSong = std::move(compiled);
  if (reset == ResetPointer::Yes) preCachedSongPointer = 0;
  // The melody is always the same song, but a pointer past a shorter melody must not index past its end.
  if (static_cast<size_t>(preCachedSongPointer) >= preCachedSong.size()) preCachedSongPointer = 0;
}

void playCachedSongNote() {
  // An empty melody must stop here, as the wrap below divides by its size.
  if (preCachedSong.empty()) return;
  if (preCachedSongPointer < 0 || static_cast<size_t>(preCachedSongPointer) >= preCachedSong.size()) {
    preCachedSongPointer = 0;
  }
  if (soundOn()) onDriverSequenceOn(preCachedSong[static_cast<size_t>(preCachedSongPointer)], CUE_TRACK);
  // Moves on even when sound is off, and wraps: in a melody of five notes, 4 is followed by (4 +
  // 1) % 5 = 0.
  preCachedSongPointer = (preCachedSongPointer + 1) % static_cast<int32_t>(preCachedSong.size());
}

void killPlayingSounds() {
  initDriver();
  driver->restartOutput(restScore(), kf::EffectReset::Reset);
  // The hook runs after the restart, so that what it caches follows the silence.
  if (hooks.cacheUISequences) hooks.cacheUISequences(false);
}

std::vector<StartedNote> takeStartedNotes() {
  StartedLog& log = startedLog();
  std::vector<StartedNote> out;
  out.reserve(log.count);
  for (size_t i = 0; i < log.count; ++i) {
    StartedNote& e = log.entries[(log.first + i) % log.entries.size()];
    // The copy holds its own handle, so its text stays valid after the slot lets go.
    out.push_back(e);
    e.sequence.reset();  // the log no longer keeps old songs alive
    // Cleared along with the handle, since the view could otherwise point at freed text.
    e.text = {};
  }
  log.first = 0;
  log.count = 0;
  return out;
}

void reset() {
  driver = nullptr;
  voice = nullptr;
  instrument.clear();
  songData.clear();
  currentTempo = -1;
  currentOctave = 5;
  currentNoteLength = 4;
  shouldPrecompile = true;
  compiledNotes.clear();
  preCachedSequences.clear();
  preCachedSong.clear();
  preCachedSongPointer = 0;
  // Drops the links to the player state and the shell; they must be set again before the next use
  // that needs them.
  hooks = Hooks{};
  selectedVoice = kf::Voice{};
  selectedVoiceKey = {};
  // Called for its side effect: emptying the log releases the sequences it holds.
  takeStartedNotes();
}

}  // namespace MMLManager
