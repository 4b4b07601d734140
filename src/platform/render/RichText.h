#pragma once
// From the game's text to Pango markup.
//
//   richTextToPangoMarkup   <font color = '#RRGGBB'>…</font> spans become coloured spans; every other tag
//                           (a '<' with a '>' after it) is dropped, the five standard entities (&lt; …)
//                           stay, and everything else is escaped, so a text can never inject markup.
//                           What shows is what TextField::text() holds.
//   plainToPangoMarkup      the whole text escaped
//
// Both also replace invalid UTF-8 and control characters (other than line breaks and tabs), which
// Pango would reject.
#include <string>
#include <string_view>

namespace kf {

std::string richTextToPangoMarkup(std::string_view markup);
std::string plainToPangoMarkup(std::string_view text);

}  // namespace kf
