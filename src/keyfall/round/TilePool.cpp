/*
 * Builds the tiles in advance and passes them round through first-in, first-out rings, one for
 * plain tiles, one for coins and one per length class. all_ owns the tiles, and the rings hold
 * bare pointers to those waiting. A tile leaves through fetch or fetchFor and comes back through
 * lend, which chooses the ring by the picture shown and not by the kind asked for. A tile must
 * therefore be lent once per fetch, as the rings do not look for duplicates.
 */
#include "keyfall/round/TilePool.h"

#include <algorithm>
#include <bit>
#include <string>

#include "lumen/Log.h"

namespace {
std::string lengthToken(int length) {
  return "a+" + std::to_string(length);
}
}  // namespace

void TilePool::Queue::push(Tile* t) {
  // A ring that was never reserved also lands here (0 == 0) and gets 4 slots, so the modulo below
  // never divides by zero.
  if (count == slots.size()) {
    // Only after the pool has built extra tiles: unroll into a larger ring.
    std::vector<Tile*> grown(std::max<size_t>(slots.size() * 2, 4), nullptr);
    // Copies from the oldest on: a full ring of 4 with head 2 is read as 2, 3, 0, 1, which keeps
    // the order once head is 0.
    for (size_t i = 0; i < count; ++i) grown[i] = slots[(head + i) % slots.size()];
    slots = std::move(grown);
    head = 0;
  }
  slots[(head + count) % slots.size()] = t;
  ++count;
}

Tile* TilePool::Queue::pop() {
  if (count == 0) return nullptr;
  Tile* t = slots[head];
  slots[head] = nullptr;
  head = (head + 1) % slots.size();
  --count;
  return t;
}

TilePool::TilePool(kf::DisplayObject& round, const TileRules& rules, int slots)
    : round_(round), rules_(rules) {
  // With at least one tile per class, all_.back() below is sure to belong to the class just built.
  slots = std::max(slots, 1);
  const int base = rules_.BASE_SMART_NOTE_LENGTH;
  // Halves down to 1: a base of 32 gives lengths 16, 8, 4, 2 and 1, so five classes. A base below
  // 2 gives none, and fetch then uses normal tiles.
  for (int length = base / 2; length >= 1; length /= 2) classes_.push_back({length, {}, false});
  const size_t total = 1 + static_cast<size_t>(slots) * (2 + classes_.size());
  all_.reserve(total + static_cast<size_t>(slots));
  // Any list may come to hold every tile that shows its picture.
  normal_.reserve(total);
  bonus_.reserve(total);
  for (LengthClass& c : classes_) c.queue.reserve(total);

  starter_ = build(Tile::FRAME_START, 0);
  for (int i = 0; i < slots; ++i) normal_.push(build(Tile::FRAME_NORMAL, base));
  for (int i = 0; i < slots; ++i) bonus_.push(build(Tile::FRAME_BONUS, 0));
  for (LengthClass& c : classes_) {
    for (int i = 0; i < slots; ++i) c.queue.push(build(Tile::FRAME_NORMAL, c.length));
    // setType decides from the length whether a tile becomes long, so the class learns the outcome
    // from the picture of its last tile.
    c.oneRow = all_.back()->picture() != Tile::PICTURE_LONG;
  }
}

// Long tiles are also built as FRAME_NORMAL; the number in the token makes setType switch them to
// the long picture. The returned pointer stays valid when all_ grows, because only the shared
// pointers move.
Tile* TilePool::build(int kind, int length) {
  auto tile = std::make_shared<Tile>(rules_, 0);
  tile->setType(kind, kind == Tile::FRAME_NORMAL ? lengthToken(length) : std::string());
  tile->visible = false;
  round_.addChild(tile);
  all_.push_back(tile);
  return tile.get();
}

int TilePool::classOf(int units) {
  if (units < 2) return 0;
  // For 6 units bit_width is 3, giving class 1; for 8 it is 4, giving class 2.
  return std::bit_width(static_cast<unsigned>(units)) - 2;
}

Tile* TilePool::take(Queue& queue, int kind, int length) {
  Tile* t = queue.pop();
  if (!t) {
    // Only a list that hands its tiles to another (a length class drawn as one-row tiles) can run
    // dry; a tile built like its others keeps the round going.
    t = build(kind, length);
    ++extraBuilt_;
    Log::debug("TILE POOL: LIST RAN DRY, BUILT ONE MORE");
  }
  t->visible = true;
  return t;
}

Tile* TilePool::fetch(int kind, int units) {
  switch (kind) {
    case Tile::FRAME_START:
      starter_->visible = true;
      return starter_;
    case Tile::FRAME_NORMAL:
    case Tile::FRAME_DUMMY:
      return take(normal_, Tile::FRAME_NORMAL, rules_.BASE_SMART_NOTE_LENGTH);
    case Tile::FRAME_BONUS:
      return take(bonus_, Tile::FRAME_BONUS, 0);
    case Tile::FRAME_LONG: {
      if (classes_.empty()) return take(normal_, Tile::FRAME_NORMAL, rules_.BASE_SMART_NOTE_LENGTH);
      // Notes longer than the last class covers share that class, and the default of -1 units
      // falls into class 0.
      LengthClass& c = classes_[static_cast<size_t>(std::clamp(classOf(units), 0, classCount() - 1))];
      // A class drawn as one-row tiles gives its tiles to the normal list as they are used; once
      // it is empty, a normal tile is the same thing.
      if (c.oneRow && c.queue.empty() && !normal_.empty()) return take(normal_, Tile::FRAME_NORMAL, c.length);
      return take(c.queue, Tile::FRAME_NORMAL, c.length);
    }
    default:
      return nullptr;
  }
}

Tile* TilePool::fetchFor(std::string_view token, int noteIndex) {
  const int kind = rules_.kindFor(token);
  Tile* t = fetch(kind, rules_.evaluateLength(token));
  // A fetched tile still carries its previous note and state, so it is recycled before it is
  // handed out.
  t->recycle(token, noteIndex, noteIndex, kind == Tile::FRAME_DUMMY ? TileRole::Dummy : TileRole::Note);
  return t;
}

void TilePool::lend(Tile& tile) {
  tile.visible = false;
  switch (tile.picture()) {
    case Tile::PICTURE_PLAIN:
      normal_.push(&tile);
      break;
    case Tile::PICTURE_LONG: {
      if (classes_.empty()) break;
      // totalLength dates from setType and recycle leaves it alone, so the class follows the
      // length the tile was built with, not its latest note.
      const int c = std::clamp(classOf(tile.totalLength), 0, classCount() - 1);
      classes_[static_cast<size_t>(c)].queue.push(&tile);
      break;
    }
    case Tile::PICTURE_COIN:
      bonus_.push(&tile);
      break;
    default:
      break;  // the start tile belongs to no list
  }
}

int TilePool::available(List list, int lengthClass) const {
  switch (list) {
    case List::Normal:
      return static_cast<int>(normal_.count);
    case List::Bonus:
      return static_cast<int>(bonus_.count);
    case List::Length:
      if (lengthClass < 0 || lengthClass >= classCount()) return 0;
      return static_cast<int>(classes_[static_cast<size_t>(lengthClass)].queue.count);
  }
  return 0;
}

void TilePool::dumpArrayInfo() const {
  Log::debug("AVAILABLE BONUS NOTES: " + std::to_string(bonus_.count));
  Log::debug("AVAILABLE NORMAL NOTES: " + std::to_string(normal_.count));
  for (size_t i = 0; i < classes_.size(); ++i) {
    Log::debug("AVAILABLE LONG NOTES[" + std::to_string(i) + "]: " + std::to_string(classes_[i].queue.count));
  }
}
