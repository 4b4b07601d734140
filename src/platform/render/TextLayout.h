#pragma once
// Laying out and rasterising text fields with Pango.
//
//   rasterizeText   the field's text (plain, or rich with colour spans) at a scale, placed in the field's
//                   local space: the box (0, 0) to (fieldWidth, height); the lines are aligned within
//                   fieldWidth and wrap at it when `wrap` is set; a `middle` field with a height
//                   stands the block of lines in the middle of that height
//   firstBaseline   the distance from the top of the box to the first line's baseline
//   naturalWidth    the width of a text on one line, without wrapping
//
// Fonts are looked up by family through fontconfig; `bold` picks the bold face. Sizes are in local
// units. Metrics are not hinted, so a text has the same layout at every scale.
#include <memory>
#include <string_view>

#include "platform/TextField.h"
#include "platform/render/Raster.h"

namespace kf {

// Null when the text is empty or nothing can be drawn. `measuredHeight` receives the laid-out height
// in local units (0 for an empty text).
std::unique_ptr<Raster> rasterizeText(const TextField& field, float scale, float& measuredHeight);
float firstBaseline(const TextStyle& style);
float naturalWidth(const TextStyle& style, std::string_view text);

}  // namespace kf
