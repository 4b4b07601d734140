/*
 * Checks how game text becomes Pango markup and how SVG attribute values are read, mostly with
 * tables of inputs and expected results. Rich text is compared with the expected markup and then
 * given to Pango's own parser, so a table entry that is itself malformed fails too. Transforms are
 * judged by where they send a point, not by their matrix entries. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <pango/pango.h>

#include "platform/render/RichText.h"
#include "platform/render/SvgValues.h"

namespace kf {
namespace {

// The null outputs ask for nothing but the verdict. The length -1 means the text ends at its NUL,
// and 0 means no accelerator marker.
bool pangoAccepts(const std::string& markup) {
  return pango_parse_markup(markup.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr) != FALSE;
}

TEST(RichText, ColourSpansBecomePangoSpansAndEverythingElseIsEscaped) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Tags always come out balanced: an open font tag is closed at the end of the text, a stray
  // close is dropped, and a bad colour still opens a bare span for its close to match.
  const Case cases[] = {
      {"plain", "plain"},
      {"Welcome!\n You have <font color = '#00AA00'>5 extra lifes!</font>",
       "Welcome!\n You have <span foreground=\"#00AA00\">5 extra lifes!</span>"},
      {"<font color=\"#ff0000\">a</font><FONT COLOR=#00ff00>b</FONT >",
       "<span foreground=\"#ff0000\">a</span>"
       "<span foreground=\"#00ff00\">b</span>"},
      {"<font color='#12345'>bad colour</font>", "<span>bad colour</span>"},
      {"<font color='#FFFFFF'>never closed", "<span foreground=\"#FFFFFF\">never closed</span>"},
      {"stray</font> close", "stray close"},
      {"<b>bold</b> and <span foreground='red'>span</span>", "bold and span"},
      {"1 &lt; 2 && 3 > 2", "1 &lt; 2 &amp;&amp; 3 &gt; 2"},
      {"a < b && c > d", "a  d"},  // like TextField::text(): a '<' with a '>' after it is a tag
      {"quotes ' \"", "quotes &#39; &quot;"},
      {"&amp; &quot;ok&quot; &bogus;", "&amp; &quot;ok&quot; &amp;bogus;"},
      {"<font color='#FF0000' onload=\"x\">a</font>", "<span foreground=\"#FF0000\">a</span>"},
      {"bell\x07 and \xff bytes", "bell and \xEF\xBF\xBD bytes"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    const std::string out = richTextToPangoMarkup(c.in);
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_TRUE(pangoAccepts(out)) << out;
  }
  // Plain text has no tags, so the same font tag is escaped and shown as typed.
  EXPECT_EQ(plainToPangoMarkup("<font color='#FF0000'>x</font> & y"),
            "&lt;font color=&#39;#FF0000&#39;&gt;x&lt;/font&gt; &amp; y");
}

TEST(SvgValues, TransformListsComposeLeftToRight) {
  struct Case {
    const char* text;
    Point in, out;
  };
  // In a list the rightmost transform meets the point first: translate(10,0) scale(2) takes (1,1)
  // to (2,2), then to (12,2). With a centre, rotate(90, 10, 10) turns the offset (0,-10) into
  // (10,0), which gives (20,10).
  const Case cases[] = {
      {"translate(10,20)", {1, 1}, {11, 21}},
      {"translate(10)", {1, 1}, {11, 1}},
      {"scale(2)", {1, 3}, {2, 6}},
      {"scale(2 -1)", {1, 3}, {2, -3}},
      {"rotate(90)", {1, 0}, {0, 1}},
      {"rotate(90, 10, 10)", {10, 0}, {20, 10}},
      {"translate(10,0) scale(2)", {1, 1}, {12, 2}},
      {"matrix(1 0 0 1 5 -6)", {0, 0}, {5, -6}},
      {"translate(1e1,.5)", {0, 0}, {10, 0.5f}},
      {"  translate( 3 , 4 )  , scale(1)", {0, 0}, {3, 4}},
      {"", {7, 8}, {7, 8}},
  };
  for (const Case& c : cases) {
    auto m = parseSvgTransform(c.text);
    ASSERT_TRUE(m.ok()) << c.text;
    const Point p = m.value().apply(c.in);
    EXPECT_NEAR(p.x, c.out.x, 1e-4) << c.text;
    EXPECT_NEAR(p.y, c.out.y, 1e-4) << c.text;
  }
  // Wrong argument counts, an unknown name and missing brackets must fail the whole parse.
  for (const char* bad :
       {"translate(1,", "scale()", "rotate(1 2)", "spin(3)", "translate 3 4", "matrix(1 2 3)"})
    EXPECT_FALSE(parseSvgTransform(bad).ok()) << bad;
}

TEST(SvgValues, DecomposingGivesBackPlacementScaleAndRotation) {
  struct Case {
    float x, y, sx, sy, rotation;
  };
  // The mirrored case has two answers: scales 0.5 and -2 at 90 degrees make the same matrix as
  // -0.5 and 2 at -90. The test expects the one with the positive scaleX.
  for (Case c :
       {Case{10, 20, 2, 3, 30}, Case{0, 0, 1, 1, -135}, Case{5, 5, 0.5f, -2, 90}, Case{1, 2, 1, 1, 0}}) {
    const TransformParts p = decompose(Matrix::compose(c.x, c.y, c.sx, c.sy, c.rotation));
    EXPECT_NEAR(p.x, c.x, 1e-4);
    EXPECT_NEAR(p.y, c.y, 1e-4);
    EXPECT_NEAR(p.scaleX, c.sx, 1e-4);
    EXPECT_NEAR(p.scaleY, c.sy, 1e-4);
    EXPECT_NEAR(p.rotation, c.rotation, 1e-3);
  }
}

TEST(SvgValues, ColoursAndLengths) {
  EXPECT_EQ(parseSvgColor("#FFC845"), 0xFFC845u);
  // Each short digit is doubled, so fc4 reads as FFCC44.
  EXPECT_EQ(parseSvgColor(" #fc4 "), 0xFFCC44u);
  EXPECT_EQ(parseSvgColor("rgb(255, 0, 10)"), 0xFF000Au);
  EXPECT_EQ(parseSvgColor("rgb(100%,0%,0%)"), 0xFF0000u);
  EXPECT_EQ(parseSvgColor("White"), 0xFFFFFFu);
  for (const char* bad : {"", "#12", "#GGGGGG", "url(#g)", "none", "rgb(1,2)"})
    EXPECT_FALSE(parseSvgColor(bad).has_value()) << bad;
  EXPECT_EQ(parseSvgLength("24"), 24.0f);
  EXPECT_EQ(parseSvgLength("24px"), 24.0f);
  // CSS has 96 pixels and 72 points to the inch: 18 * 96 / 72 = 24.
  EXPECT_EQ(parseSvgLength("18pt"), 24.0f);
  EXPECT_FALSE(parseSvgLength("2em").has_value());
  EXPECT_EQ(styleProperty("fill:#fff; font-size : 12px;", "font-size"), "12px");
  // A property that is not there gives an empty string.
  EXPECT_EQ(styleProperty("fill:#fff", "stroke"), "");
}

}  // namespace
}  // namespace kf
