#pragma once
// The design size every scene is laid out for (portrait, in design units).
//
//   width    768
//   height   1024
namespace DisplaySettings {

inline constexpr int width = 768;
inline constexpr int height = 1024;

}  // namespace DisplaySettings
