#pragma once
// Plain or rich text. Rich text understands <font color = '#RRGGBB'>…</font> spans (any spacing and
// quote style) and "\n" line breaks; other tags are dropped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DisplayObject.h"

namespace kf {

enum class TextAlign : uint8_t { Left, Center, Right };

struct TextStyle {
  std::string font = "Lato";  // family name
  float size = 24;            // design units
  uint32_t color = 0xFFFFFF;  // 0xRRGGBB
  bool bold = false;
  TextAlign align = TextAlign::Left;
  bool operator==(const TextStyle&) const = default;
};

class TextField : public DisplayObject {
 public:
  TextField();

  const std::string& text() const { return text_; }  // plain text (tags removed for rich text)
  // Plain. The text is copied into the field's own storage, which keeps its capacity: a field that
  // has room (reserveText) takes a new text without allocating.
  void setText(std::string_view text);
  void reserveText(size_t characters);
  void setRichText(std::string markup);  // with colour spans
  bool isRich() const { return rich_; }
  // The markup as given for rich text; for plain text, the text itself (not markup: do not parse it).
  const std::string& markup() const { return markup_; }

  TextStyle style;
  float fieldWidth = 200;  // layout width; text wraps within it when `wrap` is set
  float fieldHeight = 0;   // 0: as tall as the text
  bool wrap = false;
  bool middle = false;  // with a fieldHeight: the lines stand in the middle of it, not at its top

  // Changes whenever the content or style changes, so renderers can cache by it.
  uint64_t revision() const;

  Rect contentBounds() const override;
  std::string describe() const override;

  // Measured size of the laid-out text, set by the renderer's text layout (0 before first layout).
  float measuredHeight = 0;

 private:
  std::string text_;
  std::string markup_;
  bool rich_ = false;
  uint64_t revision_ = 0;
  // What the last revision() saw, so that a change to a public field also counts.
  struct Layout {
    TextStyle style;
    float fieldWidth = 200;
    float fieldHeight = 0;
    bool wrap = false;
    bool middle = false;
    bool operator==(const Layout&) const = default;
  };
  mutable Layout lastLayout_;
  mutable uint64_t styleRevision_ = 0;
};

}  // namespace kf
