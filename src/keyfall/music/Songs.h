#pragma once
// The game's fixed content: the song catalogue, the instrument table and the sound cue texts. All of it
// is compiled into the program (the songs from content/songs.json at build time) and never changes.
//
//   SongRecord         one catalogue song: title, artist, how it is obtained, round settings, melody text
//   InstrumentRecord   one instrument: the name shown, the synthesizer voice key, the price in notes
//   Songs::songInfo    the songs, addressed by position from 0
//   Songs::instruments the twenty instruments, addressed by position from 0
//   Songs::findSong    title -> position, -1 when no song has exactly that title
//   Songs::*_SEQUENCE  the cue texts, passed unchanged to the synthesizer's compiler
//   Songs::UI_CUES, ROUND_CUES   the two cue lists, and UI_CUE_* / ROUND_CUE_*, the positions cues are
//                                played by (the same position means a different cue in each list)
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// Fields a catalogue entry may leave out carry their defaults here; `price` is -1 where the entry has
// none (the unlock songs, which nothing prices).
struct SongRecord {
  std::string_view title;
  std::string_view artist;
  std::string_view type;  // a pricing type text, "pricingTypeFree" ... "pricingTypeUnlock"
  int32_t price = -1;     // notes, diamonds or the unlocking level, by `type`; 0 for free songs
  double initialTileSpeed = 0;
  double speedIncrease = 0;
  int32_t longNoteLimit = 0;
  bool shouldUseSmartNote = false;
  int32_t baseSmartNoteLength = 16;  // the note length number that fills one row
  bool allowHalfNote = false;
  int32_t maxNoteLength = 10;  // cap on the rows of a long tile above its bottom row
  std::string_view mml;
};

struct InstrumentRecord {
  std::string_view name;
  std::string_view id;  // the synthesizer's voice key: bank, dot, family and number
  int32_t price = 0;    // in notes; the first instrument is owned from the start
};

namespace Songs {

// The catalogue in its fixed order; every song's position is its identity in the player's progress.
extern const std::span<const SongRecord> songInfo;

// The position of the first song whose title equals `title` exactly (case counts), -1 when none does.
int32_t findSong(std::string_view title);

inline constexpr std::array<InstrumentRecord, 20> instruments{{
    {"1. Grand Piano", "keyfall.piano1", 0},
    {"2. Deep Piano", "keyfall.piano4", 100},
    {"3. Delicate Piano", "keyfall.piano7", 500},
    {"4. Fancy Piano", "keyfall.piano11", 1000},
    {"5. Marinba", "keyfall.bell9", 1500},
    {"6. Organ", "keyfall.bell14", 2000},
    {"7. Digital Piano", "keyfall.bell12", 2500},
    {"8. Synth Piano", "keyfall.lead29", 3000},
    {"9. Bass Station", "keyfall.bass36", 3500},
    {"10. High Tone Piano", "keyfall.piano18", 4000},
    {"11. Celesta", "keyfall.bell1", 4500},
    {"12. Accordion", "keyfall.brass16", 5000},
    {"13. Bell", "keyfall.bell5", 5500},
    {"14. Chinese Bells", "keyfall.bell2", 6000},
    {"15. Harp", "keyfall.guitar3", 6500},
    {"16. Old Harp", "keyfall.bass49", 7000},
    {"17. Violin", "gm.strings1", 7500},
    {"18. Guitar", "keyfall.guitar2", 8000},
    {"19. Electric Guitar", "keyfall.guitar7", 8000},
    {"20. Bass", "keyfall.bass5", 8000},
}};

// Cue texts. Several use the synthesizer's richer dialect (parts, tables, module and voice selection).
inline constexpr char START_GAME_SEQUENCE[] =
    "t255;#TABLE0{(0,128)8};#TABLE1{(0,324)8};%1@4s63q8l10na0np1o5a<cnanp";
inline constexpr char EARN_SEQUENCE[] = "t210;%1@4s63q0s24l9o7cf<ecd6";
inline constexpr char GAME_OVER_INTRO_SEQUENCE[] = "t255 l8 o3 acg";
inline constexpr char PLOP_SEQUENCE[] = "t765 o6 efg";
inline constexpr char BURST_SEQUENCE_1[] = "%6@0o6q8l64gcd";
inline constexpr char BURST_SEQUENCE_2[] = "%6@0o6q8l64gcf";
inline constexpr char BURST_SEQUENCE_3[] = "%6@0o7q8l64gcc";
inline constexpr char BURST_SEQUENCE_4[] = "%6@0o7q8l64gce";
inline constexpr char BURST_SEQUENCE_5[] = "%6@0o7q8l64gcg";
inline constexpr char BEST_SEQUENCE[] = "%6@0o7q8l64gca";
inline constexpr char LEVEL_UP_SEQUENCE[] = "%6@0o7q8l64 a- f# a- e r a- f# gc";
inline constexpr char SELECT_SEQUENCE[] = "o5 t333 c8f8a8d8";
inline constexpr char PING_SEQUENCE[] =
    "t200;#TABLE0{(0,128)8};#TABLE1{(0,384)8};%1@4s63q8l10na0np1o5a<gnanp";
inline constexpr char STAR_SEQUENCE[] = "t200;%1@4s63q8l64o4g<g<g<g<g";
inline constexpr char FASTER_SEQUENCE[] = "t200;%1@2s63q8l32o5f>g<ag<ad+g+d+g+b+<dfd+>>a<dfcafa+<dfb-f64";
inline constexpr char GRAB_SEQUENCE[] =
    "t200;#TABLE0{(0,128)8};#TABLE1{(0,384)8};%1@4s63q8l10na0np1o5a<gnanp";
inline constexpr char LOSING_SEQUENCE[] =
    "t200;#TABLE5{(0,-1280)6};#TABLE6{(0,-2560)6};%1@4s63q8l64np5,2o4c+6<np6,2c+4np";

// The interface cue list: the shell caches it (and again with every new top bar, so also before the
// game-over screen opens); everything outside the round plays a cue by its position here.
enum UiCue : int32_t {
  UI_CUE_START_GAME,       // a heart spent to start a round
  UI_CUE_EARN,             // a purchase, an unlock, a prize, a message window
  UI_CUE_GAME_OVER_INTRO,  // the game-over screen opens
  UI_CUE_PLOP,             // the game-over score counts
  UI_CUE_BURST_1,          // the game-over stars, first to fifth: UI_CUE_BURST_1 + the star's number from 0
  UI_CUE_BURST_2,
  UI_CUE_BURST_3,
  UI_CUE_BURST_4,
  UI_CUE_BURST_5,
  UI_CUE_BEST,      // a new best score
  UI_CUE_LEVEL_UP,  // the level-up window
  UI_CUE_SELECT,    // an instrument chosen
  UI_CUE_PING,      // the bonus wheel starts
  UI_CUE_COUNT
};
inline constexpr std::array<std::string_view, UI_CUE_COUNT> UI_CUES = [] {
  std::array<std::string_view, UI_CUE_COUNT> list{};
  list[UI_CUE_START_GAME] = START_GAME_SEQUENCE;
  list[UI_CUE_EARN] = EARN_SEQUENCE;
  list[UI_CUE_GAME_OVER_INTRO] = GAME_OVER_INTRO_SEQUENCE;
  list[UI_CUE_PLOP] = PLOP_SEQUENCE;
  list[UI_CUE_BURST_1] = BURST_SEQUENCE_1;
  list[UI_CUE_BURST_2] = BURST_SEQUENCE_2;
  list[UI_CUE_BURST_3] = BURST_SEQUENCE_3;
  list[UI_CUE_BURST_4] = BURST_SEQUENCE_4;
  list[UI_CUE_BURST_5] = BURST_SEQUENCE_5;
  list[UI_CUE_BEST] = BEST_SEQUENCE;
  list[UI_CUE_LEVEL_UP] = LEVEL_UP_SEQUENCE;
  list[UI_CUE_SELECT] = SELECT_SEQUENCE;
  list[UI_CUE_PING] = PING_SEQUENCE;
  return list;
}();

// The round's cue list: the round caches it in place of the interface list when a pass ends.
enum RoundCue : int32_t {
  ROUND_CUE_STAR,    // a star awarded
  ROUND_CUE_FASTER,  // the tiles speed up
  ROUND_CUE_GRAB,    // a coin tile taken
  ROUND_CUE_COUNT
};
inline constexpr std::array<std::string_view, ROUND_CUE_COUNT> ROUND_CUES = [] {
  std::array<std::string_view, ROUND_CUE_COUNT> list{};
  list[ROUND_CUE_STAR] = STAR_SEQUENCE;
  list[ROUND_CUE_FASTER] = FASTER_SEQUENCE;
  list[ROUND_CUE_GRAB] = GRAB_SEQUENCE;
  return list;
}();

static_assert(std::ranges::none_of(UI_CUES, &std::string_view::empty) &&
                  std::ranges::none_of(ROUND_CUES, &std::string_view::empty),
              "every position of a cue list holds a cue");

}  // namespace Songs
