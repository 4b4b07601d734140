#pragma once
// The note player: the game's only way to make music. It splits song texts into note tokens,
// compiles every note in advance, starts compiled notes with the selected instrument's voice, and
// keeps the interface cue list and the feedback melody.
//
//   Hooks / setHooks        links to the player state and the shell, set at start-up
//   module state            driver, voice, instrument, songData, currentTempo, ... (below)
//   initDriver              creates the synthesizer link on first use
//   initEffectors           restarts the output with a rest, keeping the effect chain
//   updateInstrument        reads the selected instrument's voice key
//   stemNotes               splits a song text into tokens; compiles them unless told not to
//   precompileNotes         compiles songData into compiledNotes
//   seekNote / playNote     the compiled note at a token position; start it on a track
//   onDriverSequenceOn/Off  start a sequence with the current voice; stop a track
//   playCustomSequence      silence everything, then play a text on track 0
//   cacheSequences          compile a cue list; playCachedSequence plays one by index
//   cacheSong               compile a feedback melody; playCachedSongNote plays its next note
//   killPlayingSounds       silence everything and have the shell re-cache the cues and the melody
//   takeStartedNotes        drains the log of started sequences (the headless snapshot's "notes")
//   reset                   back to the first-use state, for tests
//
// Everything runs on the game thread. No note is compiled at tap time: playNote only starts a
// sequence compiled when the song was split, and allocates nothing.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/Sequence.h"
#include "platform/audio/Voice.h"
#include "platform/audio/VoiceTable.h"

namespace MMLManager {

struct Hooks {
  std::function<bool()> hasSound;  // player state's sound switch; default: true
  std::function<std::string()>
      selectedInstrumentKey;  // getSelectedInstrumentString; default: "keyfall.piano1"
  std::function<void(bool resetMelody)>
      cacheUISequences;  // the shell's cue + melody caching; default: nothing
};
void setHooks(Hooks hooks);

// One compiled token: its position in the token list and its sequence.
struct CompiledNote {
  int32_t label = 0;
  kf::SequenceHandle data;
};

// One entry of the started-sequence log. `text` points into `sequence`, which keeps it alive; `voice` is
// the key of the voice it started with (an unknown instrument key plays, and reads, as the grand piano).
struct StartedNote {
  int64_t frame = 0;
  int32_t track = 0;
  std::string_view text;
  std::string_view voice;
  kf::SequenceHandle sequence;
};

// The track of the interface cues and the feedback melody; stopping it cuts whatever of them plays.
inline constexpr int32_t CUE_TRACK = 0;

enum class Precompile : uint8_t { No, Yes };
// The frame a started sequence is logged with: the one under way (or just run), or the next one, for a
// note a tap between frames starts early on the next frame's behalf.
enum class LoggedAt : uint8_t { ThisFrame, NextFrame };
enum class ResetPointer : uint8_t { No, Yes };

// --- Module state ---
extern kf::AudioEngine* driver;                                 // created on first use, never released
extern const kf::VoiceTable* voice;                             // created together with driver
extern std::string instrument;                                  // voice key of the selected instrument
extern std::vector<std::string> songData;                       // tokens of the last split
extern int32_t currentTempo;                                    // tempo of the last split
extern int32_t currentOctave;                                   // running octave of a split
extern int32_t currentNoteLength;                               // running default length of a split
extern bool shouldPrecompile;                                   // precompile flag of the split in progress
extern std::vector<std::optional<CompiledNote>> compiledNotes;  // per token; empty for a rest
extern std::vector<kf::SequenceHandle> preCachedSequences;      // the current cue list
extern std::vector<kf::SequenceHandle> preCachedSong;           // the feedback melody, one note each
extern int32_t preCachedSongPointer;                            // the next feedback note

// --- Operations ---
void initDriver();
void initEffectors();
void updateInstrument();
std::vector<std::string> stemNotes(std::string_view text, int32_t tempoOverride = -1,
                                   Precompile precompile = Precompile::Yes);
void precompileNotes();
kf::SequenceHandle seekNote(int32_t position);  // null for a rest or a position out of range
void playNote(std::string_view token, int32_t position, int32_t trackId,
              LoggedAt logged = LoggedAt::ThisFrame);
void onDriverSequenceOn(const kf::SequenceHandle& sequence, int32_t trackId,
                        LoggedAt logged = LoggedAt::ThisFrame);
void onDriverSequenceOff(int32_t trackId);
void playCustomSequence(std::string_view text);
void cacheSequences(std::span<const std::string_view> texts);  // Songs::UI_CUES or Songs::ROUND_CUES
void cacheSequences(std::initializer_list<std::string_view> texts);
void playCachedSequence(int32_t index);  // an index outside the list plays nothing
void cacheSong(std::string_view text, ResetPointer reset = ResetPointer::No);
void playCachedSongNote();
void killPlayingSounds();

// The voice every sequence starts with: the selected instrument's.
const kf::Voice& currentVoice();

// Every sequence started since the last call, oldest first; at most kStartedNoteLog are kept.
inline constexpr size_t kStartedNoteLog = 4096;
std::vector<StartedNote> takeStartedNotes();

void reset();

}  // namespace MMLManager
