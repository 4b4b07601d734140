/*
 * Turns raw text into a markup string that Pango can parse. Rich text goes through in one
 * left-to-right pass: the stretch before each '<' is escaped and copied, then the tag is parsed,
 * and font tags become spans while other tags vanish. The count of open spans is what keeps the
 * output balanced, whatever the input nests or leaves unclosed. Plain text takes the same escaping
 * path with no tag handling, so its angle brackets and ampersands show literally.
 */
#include "platform/render/RichText.h"

#include <cctype>
#include <cstdint>
#include <initializer_list>

namespace kf {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// The cast matters: isxdigit is undefined for a negative char, which a UTF-8 byte can be.
bool isHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Folds only the text's case, so word must be given in lower case; at must not exceed text.size(),
// or the subtraction wraps.
bool startsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return true;
}

// Length of the valid UTF-8 sequence starting at text[at], or 0 when it is not valid.
size_t utf8Length(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length;
  uint32_t codePoint;
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only begin overlong two-byte forms; leads above F4
  // would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[at + i]);
    if ((c & 0xC0u) != 0x80u) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    codePoint = (codePoint << 6) | (c & 0x3Fu);
  }
  const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (overlong || surrogate || codePoint > 0x10FFFF) return 0;
  return length;
}

// The entities a rich text may use (the ones TextField decodes for its plain text).
size_t entityLength(std::string_view text, size_t at) {
  for (std::string_view entity : {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"})
    if (text.substr(at, entity.size()) == entity) return entity.size();
  return 0;
}

// Escape turns an ampersand that begins an entity into text too, so the entity's source shows;
// Keep copies a known entity whole, which avoids escaping it twice.
enum class Entities : uint8_t { Escape, Keep };

// Appends text[from, to) escaped for markup.
void appendEscaped(std::string& out, std::string_view text, size_t from, size_t to, Entities entities) {
  size_t i = from;
  while (i < to) {
    const char c = text[i];
    switch (c) {
      case '&':
        if (const size_t n = entities == Entities::Keep ? entityLength(text, i) : 0; n > 0 && i + n <= to) {
          out.append(text.substr(i, n));
          i += n;
          continue;
        }
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\n':
      case '\t':
        out += c;
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        // Dropped with no replacement, carriage returns included; the line feed and tab cases
        // above have already kept theirs.
        if (byte < 0x20) break;  // control characters are not allowed in markup
        const size_t length = utf8Length(text, i);
        if (length == 0 || i + length > to) {
          out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
          // Moves on one byte only, so valid text after a broken sequence survives: E2 82 41 gives
          // two replacement characters, then A.
          ++i;
          continue;
        }
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
    }
    ++i;
  }
}

// Parses the tag starting at text[at] == '<'. Returns the index after its '>', or npos when there is no
// '>' (then the '<' is plain text). Sets `color` ("#RRGGBB" or empty) for an opening font tag.
enum class TagKind : uint8_t { FontOpen, FontClose, Other };
// The first '>' ends the tag even inside a quoted value, so every scan below stops at end. On
// npos, kind and color are left untouched.
size_t parseTag(std::string_view text, size_t at, TagKind& kind, std::string& color) {
  const size_t end = text.find('>', at);
  if (end == std::string_view::npos) return std::string_view::npos;
  kind = TagKind::Other;
  color.clear();
  size_t i = at + 1;
  while (i < end && isSpace(text[i])) ++i;
  if (i < end && text[i] == '/') {
    ++i;
    while (i < end && isSpace(text[i])) ++i;
    if (startsWithNoCase(text, i, "font")) {
      size_t j = i + 4;
      while (j < end && isSpace(text[j])) ++j;
      if (j == end) kind = TagKind::FontClose;
    }
    return end + 1;
  }
  // The character after the name must be a space or the closing '>', so a longer name such as
  // "fontx" is not taken for a font tag.
  if (!startsWithNoCase(text, i, "font") || (i + 4 < end && !isSpace(text[i + 4]))) return end + 1;
  kind = TagKind::FontOpen;
  i += 4;
  // Attributes: name = value, value quoted with ' or " or bare.
  while (i < end) {
    while (i < end && isSpace(text[i])) ++i;
    const size_t nameStart = i;
    while (i < end && !isSpace(text[i]) && text[i] != '=') ++i;
    const std::string_view name = text.substr(nameStart, i - nameStart);
    while (i < end && isSpace(text[i])) ++i;
    // A name without a value is skipped; i already stands on the next name or at end, so the loop
    // still advances.
    if (i >= end || text[i] != '=') continue;
    ++i;
    while (i < end && isSpace(text[i])) ++i;
    size_t valueStart = i, valueEnd;
    if (i < end && (text[i] == '\'' || text[i] == '"')) {
      const char quote = text[i];
      valueStart = i + 1;
      valueEnd = text.find(quote, valueStart);
      // With no closing quote inside the tag, the value runs to the '>'.
      if (valueEnd == std::string_view::npos || valueEnd > end) valueEnd = end;
      i = valueEnd < end ? valueEnd + 1 : end;
    } else {
      while (i < end && !isSpace(text[i])) ++i;
      valueEnd = i;
    }
    const std::string_view value = text.substr(valueStart, valueEnd - valueStart);
    // The length check is needed because startsWithNoCase matches prefixes: "colors" would pass
    // without it.
    const bool isColor = name.size() == 5 && startsWithNoCase(name, 0, "color");
    if (isColor && value.size() == 7 && value[0] == '#') {
      bool hex = true;
      for (size_t k = 1; k < 7; ++k) hex = hex && isHex(value[k]);
      // Only '#' and six hex digits get through, so the value cannot end the quoted attribute it
      // is later pasted into. The last valid color wins.
      if (hex) color = std::string(value);
    }
  }
  return end + 1;
}

}  // namespace

std::string plainToPangoMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  appendEscaped(out, text, 0, text.size(), Entities::Escape);
  return out;
}

std::string richTextToPangoMarkup(std::string_view markup) {
  std::string out;
  out.reserve(markup.size() + 32);
  int openSpans = 0;
  std::string color;
  size_t i = 0;
  while (i < markup.size()) {
    const size_t lt = markup.find('<', i);
    const size_t textEnd = lt == std::string_view::npos ? markup.size() : lt;
    appendEscaped(out, markup, i, textEnd, Entities::Keep);
    if (lt == std::string_view::npos) break;
    TagKind kind = TagKind::Other;
    const size_t after = parseTag(markup, lt, kind, color);
    // In "1 < 2" the '<' is kept as text, but in "1 < 2 > 0" everything from '<' to '>' is dropped
    // as a tag.
    if (after == std::string_view::npos) {  // a lone '<'
      out += "&lt;";
      i = lt + 1;
      continue;
    }
    if (kind == TagKind::FontOpen) {
      // A font tag without a usable color still opens a span, so that its closing tag ends this
      // one and not the coloured span around it.
      out += color.empty() ? "<span>" : "<span foreground=\"" + color + "\">";
      ++openSpans;
    } else if (kind == TagKind::FontClose && openSpans > 0) {
      out += "</span>";
      --openSpans;
    }
    i = after;
  }
  while (openSpans-- > 0) out += "</span>";
  return out;
}

}  // namespace kf
