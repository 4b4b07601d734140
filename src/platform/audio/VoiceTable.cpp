#include "platform/audio/VoiceTable.h"

#include <array>
#include <charconv>

namespace kf {

namespace {

constexpr Voice gmVoice(int16_t program, uint8_t reverb = 40) {
  Voice v;
  v.program = program;
  v.reverb = reverb;
  return v;
}

constexpr Voice colouredVoice(int16_t bank, int16_t program, int16_t filterCents, uint8_t reverb,
                              uint8_t velocityScale) {
  Voice v;
  v.bank = bank;
  v.program = program;
  v.filterCents = filterCents;
  v.reverb = reverb;
  v.velocityScale = velocityScale;
  return v;
}

// FluidR3_GM's organs sound their strongest partials one or two octaves below their key.
constexpr Voice transposed(Voice v, int8_t semitones) {
  v.transpose = semitones;
  return v;
}

// Chosen by ear against FluidR3_GM, and each measured to sound at the written pitch; docs/mml.md
// carries the same table.
constexpr std::array<VoiceEntry, 20> kKeyfallVoices = {{
    {"keyfall.piano1", gmVoice(0, 40), "concert grand, the reference sound"},
    {"keyfall.piano4", colouredVoice(0, 0, -3600, 70, 105),
     "the grand with its cutoff three octaves lower and a larger room: round, dark and deep"},
    {"keyfall.piano7", colouredVoice(0, 4, 0, 55, 80),
     "tine electric piano, soft touch: gentle and delicate"},
    {"keyfall.piano11", colouredVoice(8, 6, 0, 45, 100), "coupled harpsichord: ornate, baroque"},
    {"keyfall.bell9", gmVoice(12, 35), "marimba"},
    {"keyfall.bell14", transposed(gmVoice(16, 45), 24),
     "drawbar organ, two octaves up: it speaks at once, unlike the church organ, and its lowest "
     "drawbar then sounds the written note"},
    {"keyfall.bell12", gmVoice(5, 40), "FM electric piano, the classic digital piano"},
    {"keyfall.lead29", colouredVoice(0, 81, -1200, 35, 80), "sawtooth lead, softened an octave of cutoff"},
    {"keyfall.bass36", gmVoice(38, 20), "analogue synth bass"},
    {"keyfall.piano18", gmVoice(2, 40),
     "electric grand: bright, bell-like upper partials, a high clear tone"},
    {"keyfall.bell1", gmVoice(8, 50), "celesta"},
    {"keyfall.brass16", gmVoice(21, 40), "accordion"},
    {"keyfall.bell5", gmVoice(11, 50),
     "vibraphone: struck metal bars ringing like bells, at pitch; the tubular bells sound 5-7 "
     "semitones sharp from G4 down"},
    {"keyfall.bell2", gmVoice(112, 60), "tinkle bell: small bright bells like a wind chime"},
    {"keyfall.guitar3", gmVoice(46, 50), "orchestral harp"},
    {"keyfall.bass49", gmVoice(107, 55), "koto, the plucked zither: an old harp"},
    {"gm.strings1", gmVoice(40, 55), "violin, program 40 of General MIDI"},
    {"keyfall.guitar2", gmVoice(25, 40), "steel-string acoustic guitar"},
    {"keyfall.guitar7", gmVoice(29, 40), "overdriven electric guitar"},
    {"keyfall.bass5", gmVoice(33, 25), "fingered electric bass"},
}};

// General MIDI families in program order, eight programs each.
constexpr std::array<std::string_view, 16> kGmFamilies = {
    "piano", "bell", "organ", "guitar", "bass", "strings", "ensemble",   "brass",
    "reed",  "pipe", "lead",  "pad",    "fx",   "ethnic",  "percussive", "sfx"};

// Module 1 is the chip family: @4 a soft sine, the other numbers a square lead. Module 6 is a
// glockenspiel, for the star bursts. Their touch puts each cue 1-5 dB above a melody note of the
// grand piano (loudest 100 ms), so that a cue stands out without crowding the mix.
constexpr std::array<Voice, 3> kCueVoices = {{
    colouredVoice(0, 80, 0, 30, 90),
    colouredVoice(8, 80, 0, 30, 75),  // sine wave; falls back to the square lead without bank 8
    colouredVoice(0, 9, 0, 55, 85),
}};

struct PresetTuning {
  std::string_view soundFont;  // the SoundFont's INFO name, kept by the web build's subset
  int16_t bank;
  int16_t program;
  int8_t semitones;
};

// Each measured by the per-voice pitch test.
constexpr std::array<PresetTuning, 2> kPresetTunings = {{
    // Its drawbar organ speaks an octave higher than FluidR3's (keyfall.bell14).
    {"TimGM6mb1.sf2", 0, 16, -12},
    // Its tinkle bell is a carillon sample rooted on B7: it sounds an octave and a fourth above the key
    // (keyfall.bell2).
    {"TimGM6mb1.sf2", 0, 112, -17},
}};

std::optional<Voice> findGm(std::string_view rest) {
  for (size_t family = 0; family < kGmFamilies.size(); ++family) {
    const std::string_view name = kGmFamilies[family];
    if (rest.size() <= name.size() || rest.substr(0, name.size()) != name) continue;
    const std::string_view digits = rest.substr(name.size());
    int number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size() || number < 1 || number > 8)
      return std::nullopt;
    return gmVoice(static_cast<int16_t>(family * 8 + static_cast<size_t>(number - 1)), 40);
  }
  return std::nullopt;
}

}  // namespace

const VoiceTable& VoiceTable::get() {
  static const VoiceTable kTable;
  return kTable;
}

std::optional<Voice> VoiceTable::find(std::string_view key) const {
  for (const VoiceEntry& e : entries()) {
    if (e.key == key) return e.voice;
  }
  constexpr std::string_view kGm = "gm.";
  if (key.substr(0, kGm.size()) == kGm) return findGm(key.substr(kGm.size()));
  return std::nullopt;
}

Voice VoiceTable::findOrDefault(std::string_view key) const {
  return find(key).value_or(kKeyfallVoices[0].voice);
}

std::span<const VoiceEntry> VoiceTable::entries() const {
  return kKeyfallVoices;
}

std::optional<uint8_t> cueVoiceIndex(int module, int number) {
  switch (module) {
    case 1:
      return number == 4 ? 1 : 0;
    case 6:
      return 2;
    default:
      return std::nullopt;
  }
}

std::span<const Voice> cueVoices() {
  return kCueVoices;
}

int presetTuning(std::string_view soundFontName, int bank, int program) {
  for (const PresetTuning& t : kPresetTunings) {
    if (t.soundFont == soundFontName && t.bank == bank && t.program == program) return t.semitones;
  }
  return 0;
}

}  // namespace kf
