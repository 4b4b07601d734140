/*
 * Cuts a SoundFont down to chosen presets and whatever they reach. One function gathers the preset
 * numbers from the voice tables; the other reads the source, follows presets to instruments to
 * samples, and writes a new file with the same structure. Items are numbered in the order they are
 * first named, so each stage fills the work list of the next and has to finish before that one
 * starts. The parsed font is only a set of views into the file's bytes, which must outlive it.
 */
#include "platform/audio/SoundFontSubset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string_view>

#include "platform/audio/VoiceTable.h"

namespace kf {
namespace {

using Bytes = std::vector<uint8_t>;
using View = std::span<const uint8_t>;

// SoundFont numbers are little-endian: the bytes 34 12 (hex) read as 0x1234. Neither reader checks
// bounds, so the caller has to know that the bytes are there.
uint16_t u16(View b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t u32(View b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void put16(uint8_t* to, uint32_t value) {
  to[0] = static_cast<uint8_t>(value);
  to[1] = static_cast<uint8_t>(value >> 8);
}
void put32(uint8_t* to, uint32_t value) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(value >> (8 * i));
}
void append32(Bytes& to, uint32_t value) {
  uint8_t b[4];
  put32(b, value);
  to.insert(to.end(), b, b + 4);
}
void appendChunk(Bytes& to, std::string_view id, View data) {
  to.insert(to.end(), id.begin(), id.end());
  append32(to, static_cast<uint32_t>(data.size()));
  to.insert(to.end(), data.begin(), data.end());
  // RIFF chunks start on even offsets. The pad byte is not part of the stored size: 5 bytes of
  // data are stored as size 5 and take up 6.
  if (data.size() % 2) to.push_back(0);
}
void appendList(Bytes& to, std::string_view type, const Bytes& content) {
  // The list type is the first four bytes of the chunk's data, so the size covers it.
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), content.begin(), content.end());
  appendChunk(to, "LIST", body);
}

// The sub-chunks of a chunk's data, by id; false when one runs past the end.
bool chunksOf(View data, std::map<std::string, View>& out) {
  size_t at = 0;
  while (at + 8 <= data.size()) {
    const uint32_t size = u32(data, at + 4);
    // The loop condition guarantees 8 bytes from here on, so the subtraction cannot wrap below
    // zero.
    if (size > data.size() - at - 8) return false;
    // When an id occurs twice, emplace keeps the first.
    out.emplace(std::string(reinterpret_cast<const char*>(data.data() + at), 4), data.subspan(at + 8, size));
    at += 8 + size + (size % 2);
  }
  return true;
}

// One of the hydra's record lists: fixed-size records, the last one the terminal.
struct Records {
  View data;
  size_t size = 0;
  // 114 bytes of 38-byte preset headers make 3 records: two presets and the terminal.
  size_t count() const { return data.size() / size; }  // the terminal included
  View operator[](size_t i) const { return data.subspan(i * size, size); }
};

constexpr uint16_t kInstrument = 41;  // a preset zone's generator naming its instrument
constexpr uint16_t kSampleId = 53;    // an instrument zone's generator naming its sample
// Flag in a sample's type for data held in a device's ROM. The link of such a sample is not
// followed and is written as 0.
constexpr uint16_t kRomSample = 0x8000;
constexpr uint16_t kLinkedTypes = 2 | 4 | 8;  // right, left, linked: the other half of a stereo pair
// Each sample is followed by this many zero points, as the format asks, for interpolators reading past its
// end.
constexpr uint32_t kGuardPoints = 46;

// Views into the bytes given to parse; nothing is copied. info, smpl and sm24 are raw chunk data,
// the others the nine record lists.
struct Font {
  View info, smpl, sm24;
  Records phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
};

ErrorOr<Font> parse(View file) {
  const Error bad{"not a SoundFont 2 file (RIFF sfbk)"};
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "sfbk", 4) != 0)
    return bad;
  Font f;
  std::map<std::string, View> sdta, pdta;
  // The top level holds three LIST chunks, told apart by their type.
  View rest = file.subspan(12);
  while (rest.size() >= 12) {
    const uint32_t size = u32(rest, 4);
    // A list must fit in what is left and be long enough to hold the four-byte type read next.
    if (size > rest.size() - 8 || size < 4) return bad;
    const View body = rest.subspan(8, size);
    const std::string_view type(reinterpret_cast<const char*>(body.data()), 4);
    if (std::memcmp(rest.data(), "LIST", 4) == 0) {
      if (type == "INFO") f.info = body.subspan(4);
      if (type == "sdta" && !chunksOf(body.subspan(4), sdta)) return bad;
      if (type == "pdta" && !chunksOf(body.subspan(4), pdta)) return bad;
    }
    // The min accepts a last chunk whose pad byte is missing.
    rest = rest.subspan(std::min<size_t>(rest.size(), 8 + size + size % 2));
  }
  if (!sdta.count("smpl")) return Error{"the SoundFont has no sample data"};
  f.smpl = sdta["smpl"];
  // Optional: the low 8 bits of 24-bit samples, one byte for each 16-bit point in smpl.
  if (sdta.count("sm24")) f.sm24 = sdta["sm24"];
  const std::pair<const char*, size_t> kinds[] = {{"phdr", 38}, {"pbag", 4},  {"pmod", 10},
                                                  {"pgen", 4},  {"inst", 22}, {"ibag", 4},
                                                  {"imod", 10}, {"igen", 4},  {"shdr", 46}};
  Records* into[] = {&f.phdr, &f.pbag, &f.pmod, &f.pgen, &f.inst, &f.ibag, &f.imod, &f.igen, &f.shdr};
  // Each list must hold a whole number of records and at least one, the terminal. Code further
  // down relies on this when it computes count() - 1.
  for (size_t i = 0; i < std::size(kinds); ++i) {
    auto it = pdta.find(kinds[i].first);
    if (it == pdta.end() || it->second.size() % kinds[i].second || it->second.size() < kinds[i].second) {
      return Error{std::string("the SoundFont's ") + kinds[i].first + " list is missing or broken"};
    }
    *into[i] = {it->second, kinds[i].second};
  }
  return f;
}

// Copies zones [first, last) of bags with their modulators and generators, renumbering the
// generator `link` through `map`; the zones' indices point into the lists being written.
template <class Map>
bool copyZones(const Records& bags, const Records& mods, const Records& gens, size_t first, size_t last,
               uint16_t link, Bytes& outBags, Bytes& outMods, Bytes& outGens, Map map) {
  // last may be the terminal's index but not beyond it, since a zone's end is read from the bag
  // after it.
  if (first > last || last >= bags.count()) return false;
  for (size_t b = first; b < last; ++b) {
    const size_t gen0 = u16(bags[b], 0), gen1 = u16(bags[b + 1], 0);
    const size_t mod0 = u16(bags[b], 2), mod1 = u16(bags[b + 1], 2);
    if (gen0 > gen1 || gen1 >= gens.count() || mod0 > mod1 || mod1 >= mods.count()) return false;
    uint8_t bag[4];
    // Taken before this zone's records are appended, so the bag points at the first of them: 12
    // bytes already in outGens give index 3.
    put16(bag, static_cast<uint32_t>(outGens.size() / 4));
    put16(bag + 2, static_cast<uint32_t>(outMods.size() / 10));
    outBags.insert(outBags.end(), bag, bag + 4);
    for (size_t m = mod0; m < mod1; ++m) outMods.insert(outMods.end(), mods[m].begin(), mods[m].end());
    for (size_t g = gen0; g < gen1; ++g) {
      const size_t at = outGens.size();
      outGens.insert(outGens.end(), gens[g].begin(), gens[g].end());
      // A generator is a two-byte id followed by a two-byte amount. Only the amount of link is an
      // index into another list; the rest are copied as they are.
      if (u16(gens[g], 0) != link) continue;
      const int mapped = map(u16(gens[g], 2));
      if (mapped < 0) return false;
      put16(outGens.data() + at + 2, static_cast<uint32_t>(mapped));
    }
  }
  return true;
}

// Renumbers the items of a list in the order they are first named; -1 for one past the list.
struct Renumbering {
  size_t limit = 0;
  std::map<size_t, int> to;
  std::vector<size_t> order;
  int operator()(size_t old) {
    // Naming 7, 3, 7 returns 0, 1, 0 and leaves order as {7, 3}. order is thus both the list of
    // items to write and the place of each in the output.
    if (old >= limit) return -1;
    auto [it, added] = to.emplace(old, static_cast<int>(order.size()));
    if (added) order.push_back(old);
    return it->second;
  }
};

}  // namespace

std::vector<PresetNumber> presetsTheGameUses() {
  std::vector<PresetNumber> presets = {{0, 0}};  // where the synthesizer ends when a preset is missing
  auto add = [&presets](const Voice& v) {
    // A variation bank the SoundFont lacks is played as its General MIDI original.
    for (PresetNumber p : {PresetNumber{v.bank, v.program}, PresetNumber{0, v.program}}) {
      if (std::find(presets.begin(), presets.end(), p) == presets.end()) presets.push_back(p);
    }
  };
  for (const VoiceEntry& e : VoiceTable::get().entries()) add(e.voice);
  for (const Voice& v : cueVoices()) add(v);
  return presets;
}

ErrorOr<SubsetFigures> writeSoundFontSubset(const std::string& from, const std::string& to,
                                            const std::vector<PresetNumber>& presets) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return Error{"cannot read " + from};
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = parse(file);
  if (!parsed) return Error{from + ": " + parsed.error().message};
  const Font& f = parsed.value();
  const Error broken{from + ": an index of the SoundFont points outside its lists"};

  Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr, smpl, sm24;
  SubsetFigures figures;
  // The limit leaves out the terminal, so every accepted instrument has a record after it from
  // which the end of its zones can be read.
  Renumbering instruments{f.inst.count() - 1, {}, {}};
  // The terminal is not a preset, but the last preset needs it to find the end of its zones.
  // Requested presets that the font lacks are passed over, and figures.presets counts only those
  // found.
  for (size_t p = 0; p + 1 < f.phdr.count(); ++p) {
    const PresetNumber number{u16(f.phdr[p], 22), u16(f.phdr[p], 20)};
    if (std::find(presets.begin(), presets.end(), number) == presets.end()) continue;
    const size_t at = phdr.size();
    phdr.insert(phdr.end(), f.phdr[p].begin(), f.phdr[p].end());
    // The copied header still holds the source's bag index; it now gets the number of bags written
    // so far, which is where copyZones puts this preset's first one.
    put16(phdr.data() + at + 24, static_cast<uint32_t>(pbag.size() / 4));
    if (!copyZones(f.pbag, f.pmod, f.pgen, u16(f.phdr[p], 24), u16(f.phdr[p + 1], 24), kInstrument, pbag,
                   pmod, pgen, [&](size_t i) { return instruments(i); }))
      return broken;
    ++figures.presets;
  }
  Renumbering samples{f.shdr.count() - 1, {}, {}};
  // Writing in the order of the work list makes record n the instrument that was given number n,
  // as the copied preset zones expect.
  for (size_t n = 0; n < instruments.order.size(); ++n) {
    const size_t i = instruments.order[n];
    const size_t at = inst.size();
    inst.insert(inst.end(), f.inst[i].begin(), f.inst[i].end());
    put16(inst.data() + at + 20, static_cast<uint32_t>(ibag.size() / 4));
    if (!copyZones(f.ibag, f.imod, f.igen, u16(f.inst[i], 20), u16(f.inst[i + 1], 20), kSampleId, ibag, imod,
                   igen, [&](size_t s) { return samples(s); }))
      return broken;
  }
  // Both halves of a stereo pair, whichever one an instrument names.
  for (size_t n = 0; n < samples.order.size(); ++n) {
    const View s = f.shdr[samples.order[n]];
    // This can append to samples.order during the loop, which is why the loop uses an index and
    // reads the size again each time. A partner added here is visited in turn, and its link back
    // finds a number already given.
    if ((u16(s, 44) & kLinkedTypes) && !(u16(s, 44) & kRomSample)) samples(u16(s, 42));
  }
  const size_t points = f.smpl.size() / 2;
  // A 24-bit chunk too short to cover every point is left out, and the result is 16-bit.
  const bool with24 = f.sm24.size() >= points;
  for (const size_t old : samples.order) {
    const View s = f.shdr[old];
    const uint32_t start = u32(s, 20), end = u32(s, 24), loopStart = u32(s, 28), loopEnd = u32(s, 32);
    // Offsets count points, not bytes. The copied range widens when the loop starts before the
    // sample or ends after it.
    const uint32_t first = std::min({start, loopStart, end}), last = std::max({end, loopEnd, start});
    if (last > points) return broken;
    const uint32_t placed = static_cast<uint32_t>(smpl.size() / 2);
    smpl.insert(smpl.end(), f.smpl.begin() + 2 * first, f.smpl.begin() + 2 * last);
    smpl.insert(smpl.end(), 2 * kGuardPoints, 0);
    if (with24) {
      // The low bytes get the same ranges and the same guard length as smpl, so one offset serves
      // both chunks.
      sm24.insert(sm24.end(), f.sm24.begin() + first, f.sm24.begin() + last);
      sm24.insert(sm24.end(), kGuardPoints, 0);
    }
    const size_t at = shdr.size();
    shdr.insert(shdr.end(), s.begin(), s.end());
    uint8_t* h = shdr.data() + at;
    // With first 1000 and placed 300, a sample from 1000 to 5000 looping from 2000 to 4800 becomes
    // 300 to 4300, looping from 1300 to 4100.
    for (const auto& [offset, value] : {std::pair{20, start}, {24, end}, {28, loopStart}, {32, loopEnd}})
      put32(h + offset, value - first + placed);
    // Only a lookup by now: the loop over pairs has already numbered each partner, so
    // samples.order does not grow while it is being iterated. A link past the list gives -1 and is
    // stored as 0.
    const int link = (u16(s, 44) & kLinkedTypes) && !(u16(s, 44) & kRomSample) ? samples(u16(s, 42)) : 0;
    put16(h + 42, static_cast<uint32_t>(std::max(link, 0)));
  }
  figures.instruments = static_cast<int>(instruments.order.size());
  figures.samples = static_cast<int>(samples.order.size());

  // The terminal records, pointing at the ends of the lists.
  auto terminal = [](Bytes& out, const Records& of, std::initializer_list<std::pair<size_t, size_t>> fields) {
    const size_t at = out.size();
    const View last = of[of.count() - 1];
    out.insert(out.end(), last.begin(), last.end());
    for (auto [offset, value] : fields) put16(out.data() + at + offset, static_cast<uint32_t>(value));
  };
  // Bag terminals hold the counts of real generators and modulators, so they are appended before
  // the terminals of those lists; the other way round, each index would be one too high. The bag
  // counts are likewise taken before the bag lists get theirs.
  const size_t presetBags = pbag.size() / 4, instrumentBags = ibag.size() / 4;
  terminal(phdr, f.phdr, {{24, presetBags}});
  terminal(pbag, f.pbag, {{0, pgen.size() / 4}, {2, pmod.size() / 10}});
  terminal(pmod, f.pmod, {});
  terminal(pgen, f.pgen, {});
  terminal(inst, f.inst, {{20, instrumentBags}});
  terminal(ibag, f.ibag, {{0, igen.size() / 4}, {2, imod.size() / 10}});
  terminal(imod, f.imod, {});
  terminal(igen, f.igen, {});
  terminal(shdr, f.shdr, {});

  Bytes sdta, pdta, body;
  appendChunk(sdta, "smpl", smpl);
  if (with24) appendChunk(sdta, "sm24", sm24);
  // The SoundFont format fixes this order of the nine lists.
  for (const auto& [id, list] : {std::pair<std::string_view, const Bytes*>{"phdr", &phdr},
                                 {"pbag", &pbag},
                                 {"pmod", &pmod},
                                 {"pgen", &pgen},
                                 {"inst", &inst},
                                 {"ibag", &ibag},
                                 {"imod", &imod},
                                 {"igen", &igen},
                                 {"shdr", &shdr}})
    appendChunk(pdta, id, *list);
  body = {'s', 'f', 'b', 'k'};
  appendList(body, "INFO", Bytes(f.info.begin(), f.info.end()));
  appendList(body, "sdta", sdta);
  appendList(body, "pdta", pdta);
  Bytes out = {'R', 'I', 'F', 'F'};
  // The RIFF size counts the form type and the lists, but not the 8 bytes of this header.
  append32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());

  // Written aside and renamed, so a reader never sees half a file.
  const std::string partial = to + ".partial";
  {
    std::ofstream o(partial, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Failure to open and failure to write both leave the stream in a failed state, so this one
    // check covers them. The block closes the file before the rename, since some systems refuse to
    // rename an open one.
    if (!o.flush()) return Error{"cannot write " + partial};
  }
  if (std::rename(partial.c_str(), to.c_str()) != 0) {
    std::remove(partial.c_str());
    return Error{"cannot write " + to};
  }
  figures.bytes = out.size();
  return figures;
}

}  // namespace kf
