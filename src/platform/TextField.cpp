/*
 * Holds a text in two forms, the plain characters and the markup they came from, and keeps a
 * revision number that moves when either the content or the look changes. The setters write both
 * forms together and step one counter. Style and size fields are public and written directly, so
 * their changes are noticed only when revision() compares them with its last snapshot.
 */
#include "platform/TextField.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace kf {

namespace {

// The visible text of markup: tags removed, the five standard entities decoded. A '<' that never
// closes is kept as a character.
std::string stripTags(std::string_view markup) {
  // Scanning goes on after the decoded character, so nothing is decoded twice: "&amp;lt;" gives
  // "&lt;", not "<".
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(markup.size());
  size_t i = 0;
  while (i < markup.size()) {
    char c = markup[i];
    if (c == '<') {
      size_t close = markup.find('>', i + 1);
      if (close != std::string_view::npos) {
        i = close + 1;
        continue;
      }
    } else if (c == '&') {
      bool decoded = false;
      for (const auto& [entity, ch] : kEntities) {
        if (markup.substr(i, entity.size()) == entity) {
          out += ch;
          i += entity.size();
          decoded = true;
          break;
        }
      }
      if (decoded) continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

TextField::TextField() {
  mouseChildren = false;
}

void TextField::setText(std::string_view text) {
  // Equal text still goes through when the field was rich, because the markup and the flag must
  // change.
  if (!rich_ && text == text_) return;
  text_.assign(text);
  markup_.assign(text);
  rich_ = false;
  ++revision_;
}

void TextField::reserveText(size_t characters) {
  text_.reserve(characters);
  markup_.reserve(characters);
}

void TextField::setRichText(std::string markup) {
  if (rich_ && markup == markup_) return;
  // Strip first: the move on the next line empties the parameter.
  text_ = stripTags(markup);
  markup_ = std::move(markup);
  rich_ = true;
  ++revision_;
}

uint64_t TextField::revision() const {
  Layout now{style, fieldWidth, fieldHeight, wrap, middle};
  if (!(now == lastLayout_)) {
    lastLayout_ = std::move(now);
    ++styleRevision_;
  }
  // Neither counter ever goes down, so a step in either one changes the sum.
  return revision_ + styleRevision_;
}

Rect TextField::contentBounds() const {
  float h = fieldHeight;
  if (h <= 0) h = measuredHeight;
  if (h <= 0 && !text_.empty()) {
    // Before the first layout: one line per line break, at the usual leading.
    auto lines = 1 + std::count(text_.begin(), text_.end(), '\n');
    // For example, "a\nb" at size 24 counts two lines and gives 57.6 units.
    h = static_cast<float>(lines) * style.size * 1.2f;
  }
  return {0, 0, fieldWidth, h};
}

std::string TextField::describe() const {
  return "TextField \"" + name + "\" \"" + text_ + "\"";
}

}  // namespace kf
