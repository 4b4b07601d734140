#pragma once
// A node with numbered pictures (frames, counted from 1). Each frame is a container of its own
// parts; the current frame's parts are drawn beneath the clip's own children (children added by code
// stay across frame changes) and are found by getChildByName. A playing clip advances one frame per
// display frame and loops. Frame parts belong to the clip: their parent() is the clip, and only the
// current frame's parts are on the stage. A clip that plays on a stage is on that stage's list of
// playing clips, so that advancing the timelines costs nothing for the rest of the tree.
#include <string>
#include <vector>

#include "platform/DisplayObject.h"

namespace kf {

class Clip : public DisplayObject {
 public:
  Clip();
  ~Clip() override;
  // Appends a frame; its container's children become the frame's parts.
  void addFrame(DisplayObject::Ptr content, std::string label = {});

  int totalFrames() const { return static_cast<int>(frames_.size()); }
  int currentFrame() const { return current_; }  // 1-based; 0 for a clip with no frames
  const std::string& currentLabel() const;       // label of the current frame, or empty
  bool isPlaying() const { return playing_; }

  void gotoAndStop(int frame);               // clamped to 1..totalFrames
  void gotoAndStop(std::string_view label);  // unknown label: nothing happens
  void gotoAndPlay(int frame);
  void play();
  void stop();
  void nextFrame();  // wraps to 1 when playing, stops at the last otherwise
  void prevFrame();
  DisplayObject* frameContent(int frame) const;  // null when out of range

  // Advance one frame if playing (called by the stage once per frame).
  void advanceTimeline();

  DisplayObject* getChildByName(std::string_view childName) const override;
  void forEachChild(const std::function<void(DisplayObject&)>& fn) const override;
  std::string describe() const override;

 protected:
  const std::vector<DisplayObject::Ptr>* currentParts() const override;
  DisplayObject::Ptr takePart(DisplayObject* part) override;
  void onAttached(Stage* stage) override;
  void onDetached() override;

 private:
  friend class Stage;
  void showFrame(int frame);
  void setPlaying(bool playing);
  // Joins or leaves the list of the stage it is on, as it plays there or not.
  void updateListing();

  struct Frame {
    DisplayObject::Ptr content;
    std::string label;
  };
  std::vector<Frame> frames_;
  int current_ = 0;
  bool playing_ = false;
  Stage* listedOn_ = nullptr;  // the stage whose playing list holds this clip
};

}  // namespace kf
