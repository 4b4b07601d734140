#include "platform/render/Artwork.h"

#include <future>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/render/SymbolParser.h"

namespace kf::Artwork {
namespace {

constexpr std::string_view kStyleSymbol = "style";

using Loaded = ErrorOr<std::shared_ptr<const SymbolTemplate>>;

// A symbol file parsed, or being parsed (by whichever thread asked first): everyone who asks meanwhile
// waits for that one parse.
struct Entry {
  std::shared_future<Loaded> result;
  uint64_t id = 0;
};

struct State {
  std::mutex mutex;  // guards the rest; never held while a file is parsed
  std::string dir = "assets";
  std::map<std::string, Entry, std::less<>> symbols;
  uint64_t nextId = 1;
  std::vector<std::future<void>> preloads;  // waited for before the cache is emptied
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

// Parses the file into the entry made for it. A failure is not kept: the next request reads the file
// again (it may have been mended).
Loaded parseInto(std::promise<Loaded>& promise, const std::string& path, const std::string& name,
                 uint64_t id) {
  Loaded loaded = [&]() -> Loaded {
    return std::make_shared<const SymbolTemplate>(TRY(loadSymbolFile(path, name)));
  }();
  promise.set_value(loaded);
  if (!loaded) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (auto it = s.symbols.find(name); it != s.symbols.end() && it->second.id == id) s.symbols.erase(it);
  }
  return loaded;
}

// The entry of a symbol, made when there is none; `made` says whether the caller must parse it.
Entry entryFor(State& s, const std::string& name, std::promise<Loaded>& promise, std::string& path,
               bool& made) {
  if (auto it = s.symbols.find(name); it != s.symbols.end()) {
    made = false;
    return it->second;
  }
  made = true;
  path = s.dir + "/" + name + ".svg";
  Entry entry{promise.get_future().share(), s.nextId++};
  s.symbols.emplace(name, entry);
  return entry;
}

Loaded symbolTemplate(std::string_view symbol) {
  if (!isSymbolName(symbol))
    return Error{"bad symbol name \"" + std::string(symbol) + "\" (letters, digits, '_' and '-' only)"};
  State& s = state();
  const std::string name(symbol);
  std::promise<Loaded> promise;
  std::string path;
  bool made = false;
  Entry entry;
  {
    std::lock_guard lock(s.mutex);
    entry = entryFor(s, name, promise, path, made);
  }
  if (made) return parseInto(promise, path, name, entry.id);
  return entry.result.get();
}

// Waits for the files being parsed ahead, with the lock not held (they take it when they finish).
void waitForPreloads(State& s) {
  std::vector<std::future<void>> running;
  {
    std::lock_guard lock(s.mutex);
    running.swap(s.preloads);
  }
  for (std::future<void>& f : running) f.wait();
}

}  // namespace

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
  waitForPreloads(s);
  std::lock_guard lock(s.mutex);
  if (dir == s.dir) return;
  s.dir = std::move(dir);
  s.symbols.clear();
}

const std::string& assetDir() {
  return state().dir;
}

void preload(std::initializer_list<std::string_view> symbols) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (std::string_view symbol : symbols) {
    if (!isSymbolName(symbol)) continue;  // refused, with its reason, when it is loaded
    auto promise = std::make_shared<std::promise<Loaded>>();
    std::string name(symbol), path;
    bool made = false;
    const Entry entry = entryFor(s, name, *promise, path, made);
    if (!made) continue;
    s.preloads.push_back(std::async(std::launch::async, [promise, path, name, id = entry.id] {
      (void)parseInto(*promise, path, name, id);  // a failure is reported to whoever loads the symbol
    }));
  }
}

ErrorOr<std::shared_ptr<DisplayObject>> load(std::string_view symbol) {
  return instantiate(TRY(symbolTemplate(symbol))->root);
}

ErrorOr<void> loadInto(DisplayObject& node, std::string_view symbol) {
  const std::shared_ptr<DisplayObject> root = TRY(load(symbol));
  node.picture = root->picture;
  while (root->numChildren() > 0) node.addChild(root->removeChildAt(0));
  return {};
}

ErrorOr<uint32_t> color(std::string_view name) {
  const std::shared_ptr<const SymbolTemplate> style = TRY(symbolTemplate(kStyleSymbol));
  if (auto it = style->swatches.find(name); it != style->swatches.end()) return it->second;
  return Error{style->path + ": no palette colour \"" + std::string(name) + "\""};
}

ErrorOr<TextStyle> textStyle(std::string_view name) {
  const std::shared_ptr<const SymbolTemplate> style = TRY(symbolTemplate(kStyleSymbol));
  if (auto it = style->textStyles.find(name); it != style->textStyles.end()) return it->second;
  return Error{style->path + ": no text style \"" + std::string(name) + "\""};
}

void finishPreloads() {
  waitForPreloads(state());
}

void clearCache() {
  State& s = state();
  waitForPreloads(s);
  std::lock_guard lock(s.mutex);
  s.symbols.clear();
}

}  // namespace kf::Artwork
