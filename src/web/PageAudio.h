#pragma once
// What the web back end asks of the page's audio device (PageAudioOutput.cpp) besides AudioOutput.
namespace kf {

// Notes where the audio stream stands as the game takes a touch (the frames written to the page's ring
// so far), for the page to measure how far behind it the touch's sound starts.
void notePageAudioTouch();

}  // namespace kf
