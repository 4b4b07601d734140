/*
 * Runs a frame timeline on top of the display tree. Frame changes go through showFrame, which
 * swaps the old parts for the new ones on the stage and then announces the arrivals. Play state
 * goes through setPlaying, and updateListing keeps the stage's playing list in step with both
 * playing_ and stage_.
 */
#include "platform/Clip.h"

#include <algorithm>
#include <utility>

#include "platform/Stage.h"

namespace kf {

Clip::Clip() = default;

Clip::~Clip() {
  // Leaves the list first, or the stage would keep a reference to a destroyed clip.
  if (listedOn_) listedOn_->unlistPlayingClip(*this);
  // Parts held elsewhere must not keep pointing at this clip.
  for (const Frame& f : frames_) {
    for (const DisplayObject::Ptr& part : f.content->children_) {
      if (part->parent_ != this) continue;
      part->parent_ = nullptr;
      if (part->stage_) detachTree(*part);
    }
  }
}

void Clip::addFrame(DisplayObject::Ptr content, std::string label) {
  if (!content) content = std::make_shared<DisplayObject>();
  if (content->parent_) content->removeFromParent();
  // The container still holds the parts, but their parent becomes the clip, so removeChild and
  // transforms work from the clip and skip the container's own placement.
  for (const DisplayObject::Ptr& part : content->children_) part->parent_ = this;
  frames_.push_back({std::move(content), std::move(label)});
  // Only the first frame is shown at once; parts of later frames stay off the stage until their
  // frame is reached.
  if (frames_.size() == 1) {
    current_ = 0;
    showFrame(1);
  }
}

const std::string& Clip::currentLabel() const {
  static const std::string none;
  if (current_ < 1 || current_ > totalFrames()) return none;
  return frames_[static_cast<size_t>(current_ - 1)].label;
}

void Clip::gotoAndStop(int frame) {
  // Stopped before the frame is shown, so a handler run by showFrame that calls play() is not
  // overruled.
  setPlaying(false);
  // std::clamp needs its low bound not above the high one, which 1 and 0 would break.
  if (frames_.empty()) return;
  showFrame(std::clamp(frame, 1, totalFrames()));
}

void Clip::gotoAndStop(std::string_view label) {
  for (size_t i = 0; i < frames_.size(); ++i) {
    // With duplicate labels the first frame wins. An unknown label does not even stop the clip.
    if (frames_[i].label == label) {
      gotoAndStop(static_cast<int>(i) + 1);
      return;
    }
  }
}

void Clip::gotoAndPlay(int frame) {
  if (frames_.empty()) return;
  showFrame(std::clamp(frame, 1, totalFrames()));
  setPlaying(true);
}

void Clip::play() {
  // A clip without frames stays stopped, and adding frames later does not start it.
  setPlaying(!frames_.empty());
}

void Clip::stop() {
  setPlaying(false);
}

void Clip::setPlaying(bool playing) {
  playing_ = playing;
  updateListing();
}

void Clip::updateListing() {
  Stage* wanted = playing_ ? stage_ : nullptr;
  // Nothing to do when already on the right list; this also prevents listing the clip twice.
  if (wanted == listedOn_) return;
  if (listedOn_) listedOn_->unlistPlayingClip(*this);
  if (wanted) wanted->listPlayingClip(*this);
}

void Clip::onAttached(Stage* /*stage*/) {
  updateListing();
}

void Clip::onDetached() {
  // detachTree has already cleared stage_, so the clip leaves the list while playing_ survives,
  // and it resumes when attached again.
  updateListing();
}

void Clip::nextFrame() {
  if (frames_.empty()) return;
  if (current_ < totalFrames()) {
    showFrame(current_ + 1);
  } else if (playing_) {
    showFrame(1);
  }
}

void Clip::prevFrame() {
  if (current_ > 1) showFrame(current_ - 1);
}

DisplayObject* Clip::frameContent(int frame) const {
  if (frame < 1 || frame > totalFrames()) return nullptr;
  return frames_[static_cast<size_t>(frame - 1)].content.get();
}

void Clip::advanceTimeline() {
  if (playing_ && totalFrames() > 1) nextFrame();
}

DisplayObject* Clip::getChildByName(std::string_view childName) const {
  return DisplayObject::getChildByName(childName);
}

void Clip::forEachChild(const std::function<void(DisplayObject&)>& fn) const {
  DisplayObject::forEachChild(fn);
}

std::string Clip::describe() const {
  return "Clip \"" + name + "\" frame " + std::to_string(current_) + "/" + std::to_string(totalFrames());
}

const std::vector<DisplayObject::Ptr>* Clip::currentParts() const {
  if (current_ < 1 || current_ > totalFrames()) return nullptr;
  return &frames_[static_cast<size_t>(current_ - 1)].content->children_;
}

DisplayObject::Ptr Clip::takePart(DisplayObject* part) {
  // Searches every frame, so a part of a hidden frame can be removed too. The caller, removeChild,
  // clears the parent and detaches.
  for (Frame& f : frames_) {
    std::vector<DisplayObject::Ptr>& parts = f.content->children_;
    auto it = std::find_if(parts.begin(), parts.end(),
                           [part](const DisplayObject::Ptr& p) { return p.get() == part; });
    if (it == parts.end()) continue;
    DisplayObject::Ptr owned = std::move(*it);
    parts.erase(it);
    return owned;
  }
  return nullptr;
}

void Clip::showFrame(int frame) {
  if (frame == current_) return;
  // The old parts must be detached before current_ changes, because currentParts() follows
  // current_.
  if (stage_) {
    if (const std::vector<DisplayObject::Ptr>* old = currentParts()) {
      for (const DisplayObject::Ptr& part : *old) {
        if (part->parent_ == this) detachTree(*part);
      }
    }
  }
  current_ = frame;
  // Off the stage only the number changes; attachTree picks up the current parts later.
  if (!stage_) return;
  if (const std::vector<DisplayObject::Ptr>* parts = currentParts()) {
    for (const DisplayObject::Ptr& part : *parts) {
      if (part->parent_ == this) attachTree(*part, stage_);
    }
  }
  // Handlers may change frames or the tree; announce by index and stop if the frame moved on.
  DisplayObject::Ptr keep = weak_from_this().lock();  // cppcheck-suppress unreadVariable
  for (size_t i = 0;; ++i) {
    const std::vector<DisplayObject::Ptr>* parts = currentParts();
    if (!parts || i >= parts->size() || current_ != frame) break;
    // A strong copy keeps the part alive if its handler removes it.
    DisplayObject::Ptr part = (*parts)[i];
    if (part->parent_ == this && part->stage_) announceAdded(*part);
  }
}

}  // namespace kf
