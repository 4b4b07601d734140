// keyfall-sf2-subset [FROM] TO: writes the SoundFont of the web build, holding only the presets the
// game plays, cut from FROM (or the first installed SoundFont), and prints what it kept.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/audio/SoundFontSubset.h"
#include "platform/audio/Synthesizer.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: keyfall-sf2-subset [FROM.sf2] TO.sf2\n");
    return 2;
  }
  std::string from = argc == 3 ? argv[1] : "";
  const std::string to = argv[argc - 1];
  for (std::string_view candidate : kf::soundFontSearchList()) {
    std::error_code ec;
    if (!from.empty()) break;
    if (std::filesystem::is_regular_file(std::string(candidate), ec)) from = std::string(candidate);
  }
  if (from.empty()) {
    std::fprintf(
        stderr,
        "keyfall-sf2-subset: no SoundFont installed (tools/setup.sh installs FluidR3 and TimGM6mb)\n");
    return 1;
  }
  auto written = kf::writeSoundFontSubset(from, to, kf::presetsTheGameUses());
  if (!written) {
    std::fprintf(stderr, "keyfall-sf2-subset: %s\n", written.error().message.c_str());
    return 1;
  }
  std::error_code ec;
  const auto full = std::filesystem::file_size(from, ec);
  const kf::SubsetFigures& f = written.value();
  std::printf("%s: %d presets, %d instruments, %d samples, %.2f MB (from %s, %.2f MB)\n", to.c_str(),
              f.presets, f.instruments, f.samples, static_cast<double>(f.bytes) / 1e6, from.c_str(),
              ec ? 0.0 : static_cast<double>(full) / 1e6);
  return 0;
}
