/*
 * Turns symbol names into display trees, palette colours and text styles, all through one cache of
 * parsed SVG files. symbolTemplate checks the name, then returns the cached template or loads and
 * stores it; load instantiates its root, while color and textStyle look inside the style symbol.
 * The folder and cache are one shared state without a lock, so calls must not overlap across
 * threads.
 */
#include "platform/render/Artwork.h"

#include <map>
#include <utility>

#include "platform/render/SymbolParser.h"

namespace kf::Artwork {
namespace {

constexpr std::string_view kStyleSymbol = "style";

// The transparent comparator lets a string_view be looked up without building a string.
struct State {
  std::string dir = "assets";
  std::map<std::string, std::shared_ptr<const SymbolTemplate>, std::less<>> symbols;
};

State& state() {
  static State s;
  return s;
}

bool isSymbolName(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A failed load returns before the emplace, so errors are not cached and the next call tries the
// file again. Callers share ownership, so a template they hold outlives a cleared cache.
ErrorOr<std::shared_ptr<const SymbolTemplate>> symbolTemplate(std::string_view symbol) {
  if (!isSymbolName(symbol))
    return Error{"bad symbol name \"" + std::string(symbol) + "\" (letters, digits, '_' and '-' only)"};
  State& s = state();
  if (auto it = s.symbols.find(symbol); it != s.symbols.end()) return it->second;
  const std::string name(symbol);
  auto shared =
      std::make_shared<const SymbolTemplate>(TRY(loadSymbolFile(s.dir + "/" + name + ".svg", name)));
  s.symbols.emplace(name, shared);
  return shared;
}

}  // namespace

// An empty folder becomes "." because the path is built as dir + "/" + name, which would otherwise
// start at the filesystem root.
void setAssetDir(std::string dir) {
  State& s = state();
  // GCC 12 at -O3 misreads this short assignment as an overlapping memcpy of an impossible size.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  if (dir.empty()) dir = ".";
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
  if (dir == s.dir) return;
  s.dir = std::move(dir);
  // Cache keys are bare symbol names, so entries from the old folder would otherwise answer for
  // the new one.
  s.symbols.clear();
}

const std::string& assetDir() {
  return state().dir;
}

ErrorOr<std::shared_ptr<DisplayObject>> load(std::string_view symbol) {
  return instantiate(TRY(symbolTemplate(symbol))->root);
}

ErrorOr<void> loadInto(DisplayObject& node, std::string_view symbol) {
  const std::shared_ptr<DisplayObject> root = TRY(load(symbol));
  // The loaded tree belongs to this call alone, so it can be taken apart. Removing index 0 until
  // none remain keeps the drawing order: A, B, C arrive as A, B, C.
  node.picture = root->picture;
  while (root->numChildren() > 0) node.addChild(root->removeChildAt(0));
  return {};
}

ErrorOr<uint32_t> color(std::string_view name) {
  // The first lookup may read the style file, so a load error can come back here as well as an
  // unknown name.
  const std::shared_ptr<const SymbolTemplate> style = TRY(symbolTemplate(kStyleSymbol));
  if (auto it = style->swatches.find(name); it != style->swatches.end()) return it->second;
  return Error{style->path + ": no palette colour \"" + std::string(name) + "\""};
}

ErrorOr<TextStyle> textStyle(std::string_view name) {
  const std::shared_ptr<const SymbolTemplate> style = TRY(symbolTemplate(kStyleSymbol));
  if (auto it = style->textStyles.find(name); it != style->textStyles.end()) return it->second;
  return Error{style->path + ": no text style \"" + std::string(name) + "\""};
}

void clearCache() {
  state().symbols.clear();
}

}  // namespace kf::Artwork
