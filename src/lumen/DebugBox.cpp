#include "lumen/DebugBox.h"

#include <cmath>
#include <utility>

#include "platform/Picture.h"
#include "platform/Runtime.h"

namespace {

constexpr uint32_t kTint = 0xB0201848;  // translucent indigo
constexpr uint32_t kTextColor = 0xE8E4FF;
constexpr float kTextSize = 11;
constexpr float kMargin = 5;

// Held on the heap and never freed: the box may still be registered for frames when the program ends,
// and the frame broadcast can be torn down before any static here would be.
std::shared_ptr<DebugBox>& instanceSlot() {
  static auto* slot = new std::shared_ptr<DebugBox>();
  return *slot;
}

}  // namespace

std::shared_ptr<DebugBox> DebugBox::getInstance(bool visible) {
  auto& slot = instanceSlot();
  if (!slot) {
    slot = std::make_shared<DebugBox>();
    slot->step_ = kf::Listener::of<&DebugBox::update>(slot.get());
    // Subscribed directly, not through the registry: the box outlives every owner the registry
    // knows (a round's start stops every context), and only releaseInstance ends it.
    slot->addEventListener(kf::EventType::EnterFrame, slot->step_);
  }
  slot->visible = visible;
  return slot;
}

void DebugBox::staticLog(std::string_view text) {
  if (auto& slot = instanceSlot()) slot->log(text);
}

bool DebugBox::exists() {
  return instanceSlot() != nullptr;
}

void DebugBox::releaseInstance() {
  auto& slot = instanceSlot();
  if (!slot) return;
  slot->removeEventListener(kf::EventType::EnterFrame, slot->step_);
  slot->removeFromParent();
  slot.reset();
}

DebugBox::DebugBox() {
  name = "debugBox";
  mouseEnabled = false;
  mouseChildren = false;
  picture = kf::Picture::box({0, 0, WIDTH, HEIGHT}, kTint, 6);
  for (int i = 0; i < LINES; ++i) {
    auto line = std::make_shared<kf::TextField>();
    line->name = "line" + std::to_string(i);
    line->mouseEnabled = false;
    line->x = kMargin;
    line->y = LINE_SPACING * static_cast<float>(i);
    line->fieldWidth = LINE_WIDTH;
    line->style.size = kTextSize;
    line->style.color = kTextColor;
    lines_[static_cast<size_t>(i)] = line;
    addChild(line);
  }
}

DebugBox::~DebugBox() = default;

void DebugBox::log(std::string_view text) {
  for (size_t i = LINES - 1; i > 0; --i) lines_[i]->setRichText(lines_[i - 1]->markup());
  lines_[0]->setRichText(std::string(text));
}

void DebugBox::addKeyboardDebugging(std::function<void()> callback) {
  keyCallback = std::move(callback);
}

void DebugBox::keyPressed() {
  if (keyCallback) keyCallback();
}

void DebugBox::update(const kf::Event&) {
  if (kf::DisplayObject* owner = parent()) owner->setChildIndex(this, owner->numChildren() - 1);
  if (kf::Runtime::exists()) {
    kf::Point pointer = globalToLocal(kf::Runtime::get().stage().pointerPosition(0));
    if (std::fabs(pointer.x - x) < TOGGLE_DISTANCE && counter > TOGGLE_FRAMES) {
      visible = !visible;
      counter = 0;
    }
  }
  ++counter;
}

const std::string& DebugBox::lineText(int index) const {
  static const std::string none;
  if (index < 0 || index >= LINES) return none;
  return lines_[static_cast<size_t>(index)]->text();
}
