/*
 * Loads SVG symbols and checks the display tree built from them. The first group of tests writes
 * small files into a scratch folder and covers parts, clips, text, placement, refused input and
 * images; some draw the result and inspect pixels. The second group points the loader at the
 * game's own assets and checks them against what the code expects: named parts, palette colours
 * and text sizes. Artwork keeps its asset folder and cache in static state, so each fixture sets
 * the folder and empties the cache before a test and puts the default folder back after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/Clip.h"
#include "platform/Picture.h"
#include "platform/TextField.h"
#include "platform/render/Artwork.h"
#include "platform/render/Image.h"
#include "platform/render/SoftwareRenderer.h"
#include "platform/render/TextLayout.h"
#include "render/RenderTestSupport.h"
#include "support/Files.h"

namespace kf {
namespace {

using test::svg;
using test::writeFile;

class ArtworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Artwork::setAssetDir(test::scratchDir().string());
    // Tests may reuse a symbol name with other content, so nothing loaded earlier may be served
    // again.
    Artwork::clearCache();
  }
  void TearDown() override { Artwork::setAssetDir("assets"); }

  // Writes the body as a symbol file and loads it. A failed load is reported but still yields an
  // empty object, so the caller gets no null pointer; lookups in it then find nothing.
  std::shared_ptr<DisplayObject> loadFrom(const std::string& symbol, const std::string& body) {
    writeFile(symbol + ".svg", svg(body));
    auto loaded = Artwork::load(symbol);
    EXPECT_TRUE(loaded.ok()) << loaded.error().message;
    return loaded.ok() ? loaded.value() : std::make_shared<DisplayObject>();
  }
};

TEST_F(ArtworkTest, NamedGroupsBecomePartsPlacedByTheirTransforms) {
  // The markup contains a closing bracket followed by a quote, which would end a plain raw string,
  // so the literal has its own delimiter.
  auto root = loadFrom("parts", R"svg(
    <g id="button" transform="translate(100,200) rotate(90) scale(2,3)">
      <rect x="-10" y="-5" width="20" height="10" fill="#FF0000"/>
      <g id="icon" transform="translate(5,0)"><circle r="2" fill="#00FF00"/></g>
      <rect id="_decor" x="0" y="0" width="4" height="4" fill="#0000FF"/>
    </g>
    <g transform="translate(50,0)"><g id="inner" transform="translate(1,2)"/></g>
    <rect id="hitArea" x="5" y="6" width="30" height="40" fill="none"/>)svg");
  EXPECT_EQ(root->name, "parts");

  DisplayObject* button = root->getChildByName("button");
  ASSERT_NE(button, nullptr);
  EXPECT_FLOAT_EQ(button->x, 100);
  EXPECT_FLOAT_EQ(button->y, 200);
  EXPECT_NEAR(button->rotation, 90, 1e-3);
  EXPECT_NEAR(button->scaleX, 2, 1e-5);
  EXPECT_NEAR(button->scaleY, 3, 1e-5);
  // The un-named drawing before the first child part is the part's own picture, in its local space.
  ASSERT_NE(button->picture, nullptr);
  EXPECT_NEAR(button->picture->bounds.x, -10, 0.01);
  EXPECT_NEAR(button->picture->bounds.width, 20, 0.01);

  // Drawing after a part stays above it, as an un-named child; "_" ids are not parts.
  ASSERT_EQ(button->numChildren(), 2);
  // Child order is drawing order, so the icon has to come before the drawing that followed it in
  // the file.
  EXPECT_EQ(button->childAt(0)->name, "icon");
  EXPECT_FLOAT_EQ(button->childAt(0)->x, 5);
  EXPECT_EQ(button->childAt(1)->name, "");
  EXPECT_NE(button->childAt(1)->picture, nullptr);
  EXPECT_EQ(root->findByName("_decor"), nullptr);

  // An un-named group around a part lends it its placement.
  DisplayObject* inner = root->findByName("inner");
  ASSERT_NE(inner, nullptr);
  // The outer group's shift of 50 and the part's own 1 add up to 51.
  EXPECT_FLOAT_EQ(inner->x, 51);
  EXPECT_FLOAT_EQ(inner->y, 2);
  // A group without any drawing is still a part; it just has no picture.
  EXPECT_EQ(inner->picture, nullptr);

  // A named shape is a part of its own; an unfilled one still has its size (hit areas).
  DisplayObject* hit = root->getChildByName("hitArea");
  ASSERT_NE(hit, nullptr);
  ASSERT_NE(hit->picture, nullptr);
  // A shape without a transform keeps its position in the picture's bounds, not in the part's x
  // and y.
  EXPECT_EQ(hit->picture->bounds, (Rect{5, 6, 30, 40}));
}

TEST_F(ArtworkTest, ClipGroupsHoldFramesWithLabelsAndParts) {
  auto root = loadFrom("clips", R"svg(
    <g id="star" data-clip="1" transform="translate(10,20)">
      <circle r="30" fill="#000000"/>
      <g data-label="off"><circle r="10" fill="#444444"/></g>
      <g data-label="on" transform="translate(3,4)">
        <circle r="10" fill="#FFC845"/>
        <g id="sparkle" transform="translate(1,1)"><rect width="2" height="2" fill="#FFFFFF"/></g>
      </g>
    </g>)svg");
  // The cast tells a Clip from a plain display object: it gives null if the clip attribute had no
  // effect.
  auto* star = dynamic_cast<Clip*>(root->getChildByName("star"));
  ASSERT_NE(star, nullptr);
  EXPECT_FLOAT_EQ(star->x, 10);
  EXPECT_EQ(star->totalFrames(), 2);
  // Frames count from 1, and a newly loaded clip shows the first.
  EXPECT_EQ(star->currentFrame(), 1);
  EXPECT_EQ(star->currentLabel(), "off");
  EXPECT_NE(star->picture, nullptr);  // drawing before the first frame: beneath every frame
  // Only the parts of the frame being shown are children by name, and this one belongs to the
  // second frame.
  EXPECT_EQ(star->getChildByName("sparkle"), nullptr);

  star->gotoAndStop("on");
  EXPECT_EQ(star->currentFrame(), 2);
  DisplayObject* sparkle = star->getChildByName("sparkle");
  ASSERT_NE(sparkle, nullptr);
  // The frame group is shifted by (3, 4) and the part by (1, 1), which gives (4, 5).
  EXPECT_FLOAT_EQ(sparkle->x, 4);  // the frame group's transform carries into its parts
  EXPECT_FLOAT_EQ(sparkle->y, 5);
  // The frame's own drawing is an un-named part beneath "sparkle".
  ASSERT_EQ(star->frameContent(2)->numChildren(), 2);
  EXPECT_EQ(star->frameContent(2)->childAt(0)->name, "");
  EXPECT_NE(star->frameContent(2)->childAt(0)->picture, nullptr);
}

TEST_F(ArtworkTest, TextElementsBecomeTextFields) {
  auto root = loadFrom("texts", R"svg(
    <g font-family="Lato">
      <text id="score" x="384" y="100" text-anchor="middle" font-family="'Comfortaa', sans-serif"
            font-weight="bold" font-size="40" fill="#FFC845">1234</text>
      <text id="message" x="10" y="300" font-size="20" style="fill:#E8E6FF" data-width="300" data-wrap="1"><tspan
            x="10" y="300">Line one</tspan><tspan x="10" dy="24">line   two</tspan></text>
      <text id="right" x="700" y="50" text-anchor="end" data-width="100" fill="#FFFFFF" font-weight="700">R</text>
    </g>)svg");
  auto* score = dynamic_cast<TextField*>(root->findByName("score"));
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(score->text(), "1234");
  // Of a family list only the first name is kept, without its quotes.
  EXPECT_EQ(score->style.font, "Comfortaa");
  EXPECT_TRUE(score->style.bold);
  EXPECT_FLOAT_EQ(score->style.size, 40);
  EXPECT_EQ(score->style.color, 0xFFC845u);
  EXPECT_EQ(score->style.align, TextAlign::Center);
  // The file gives no width for this text, so the field's width comes from the text itself and is
  // only checked to be plausible.
  EXPECT_GT(score->fieldWidth, 40);
  // Centred on x = 384; the box's top sits one baseline above the SVG baseline.
  EXPECT_NEAR(score->x + score->fieldWidth / 2, 384, 0.01);
  EXPECT_NEAR(score->y, 100 - firstBaseline(score->style), 0.01);
  EXPECT_LT(score->y, 100 - 20);

  auto* message = dynamic_cast<TextField*>(root->findByName("message"));
  ASSERT_NE(message, nullptr);
  // The second tspan moves down by dy and so starts a new line, while the run of spaces inside it
  // shrinks to one.
  EXPECT_EQ(message->text(), "Line one\nline two");
  EXPECT_EQ(message->style.font, "Lato");  // inherited from the group
  EXPECT_FALSE(message->style.bold);
  EXPECT_EQ(message->style.color, 0xE8E6FFu);
  EXPECT_FLOAT_EQ(message->fieldWidth, 300);
  EXPECT_TRUE(message->wrap);
  EXPECT_FLOAT_EQ(message->x, 10);

  auto* right = dynamic_cast<TextField*>(root->findByName("right"));
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->style.align, TextAlign::Right);
  // A numeric weight of 700 counts as bold, just like the word.
  EXPECT_TRUE(right->style.bold);
  // The text ends at 700 and its field is 100 wide, so the left edge is at 600.
  EXPECT_FLOAT_EQ(right->x, 600);
}

TEST_F(ArtworkTest, AnAnchoredTextUnderAnUnevenScaleStaysWhereItsAnchorIs) {
  // Drawing text squeezed on one axis (as a tile's face is on tall screens) must not move it
  // sideways: its ink spans the same columns as under the even scale of the same width.
  struct Case {
    const char* anchor;
    const char* scale;
    // Has the same horizontal factor as the scale under test, so the two drawings should differ in
    // height only.
    const char* even;
  };
  int n = 0;
  for (const Case& c : {Case{"middle", "1,0.75", "1,1"}, Case{"middle", "0.5,1", "0.5,0.5"},
                        Case{"end", "1,0.5", "1,1"}, Case{"end", "2,1", "2,2"}}) {
    SCOPED_TRACE(std::string(c.anchor) + " scale(" + c.scale + ")");
    // Gives each case its own symbol names, so no drawing can come from an earlier case's file or
    // cached symbol.
    ++n;
    auto draw = [&](const std::string& symbol, const char* scale) {
      auto root = loadFrom(
          symbol, std::string("<g id=\"face\" transform=\"translate(200,60)\"><g transform=\"scale(") +
                      scale + ")\"><text x=\"0\" y=\"10\" text-anchor=\"" + c.anchor +
                      "\" font-family=\"Comfortaa\" font-weight=\"bold\" font-size=\"38\" "
                      "fill=\"#FFFFFF\">START<tspan fill=\"#FFFFFF\">!</tspan></text></g></g>");
      Image out;
      // The group's origin at column 200 is the middle of the 400-pixel image, which leaves room
      // for text on both sides of the anchor.
      out.resize(400, 120, 0);
      SoftwareRenderer().renderObject(*root, out, Matrix{}, 0xFF000000);
      return test::inkOf(out);
    };
    const auto uneven = draw("uneven" + std::to_string(n), c.scale);
    const auto even = draw("even" + std::to_string(n), c.even);
    // Makes sure that something with a width was drawn, since two blank images would also agree
    // with each other.
    ASSERT_LT(even.left, even.right);
    // One pixel of slack allows for edges that are smoothed differently at different heights.
    EXPECT_NEAR(uneven.left, even.left, 1);
    EXPECT_NEAR(uneven.right, even.right, 1);
    // Only centred text has its middle on the anchor; text anchored at its end lies to the left of
    // it.
    if (std::string(c.anchor) == "middle") {
      EXPECT_NEAR((even.left + even.right) / 2.0, 200, 2);
    }
  }
}

TEST_F(ArtworkTest, OpacityAndVisibilityOfParts) {
  auto root = loadFrom("shown", R"svg(
    <g id="half" opacity="0.5"/><g id="gone" display="none"/><g id="hidden" style="visibility:hidden"/>)svg");
  EXPECT_FLOAT_EQ(root->findByName("half")->alpha, 0.5f);
  // Being half transparent is kept apart from being hidden: opacity goes to alpha and leaves
  // visible alone.
  EXPECT_TRUE(root->findByName("half")->visible);
  // Hidden parts are still built and can be found by name, so code can show them later.
  EXPECT_FALSE(root->findByName("gone")->visible);
  EXPECT_FALSE(root->findByName("hidden")->visible);
}

TEST_F(ArtworkTest, EveryLoadIsAFreshSubtreeSharingThePictures) {
  writeFile("twice.svg",
            svg(R"svg(<g id="box" transform="translate(5,5)"><rect width="10" height="10"/></g>)svg"));
  auto a = Artwork::load("twice");
  auto b = Artwork::load("twice");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.value(), b.value());
  DisplayObject* boxA = a.value()->findByName("box");
  DisplayObject* boxB = b.value()->findByName("box");
  // The same pointer in both trees: a picture is shared between loads, so changing one in place
  // would change it for every copy.
  EXPECT_EQ(boxA->picture, boxB->picture);
  // Placement belongs to each copy, so moving one must leave the other at its loaded x of 5.
  boxA->x = 99;
  EXPECT_FLOAT_EQ(boxB->x, 5);
}

TEST_F(ArtworkTest, BrokenFilesGiveOneLineErrorsNamingTheFile) {
  struct Case {
    const char* symbol;
    const char* content;  // null: no file
    const char* expected;
  };
  const Case cases[] = {
      {"missing", nullptr, "cannot read"},
      {"empty", "", "line"},
      {"garbage", "\x89PNG\r\n\x1a\n\x01\x02", "line"},
      {"unclosed", "<svg xmlns=\"http://www.w3.org/2000/svg\"><g></svg>", "line 1"},
      {"html", "<html><body/></html>", "not <svg>"},
      {"entities",
       "<!DOCTYPE svg [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><text id=\"t\">&b;</text></svg>",
       "entity"},
      {"transform",
       "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<g id=\"p\" transform=\"translate(1,\"/></svg>",
       "line 2: <g id=\"p\">: bad transform"},
      {"gradientText",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><text id=\"t\" fill=\"url(#g)\">x</text></svg>",
       "plain colour"},
      {"fontSize",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><text id=\"t\" font-size=\"big\">x</text></svg>",
       "bad font-size"},
      {"opacity", "<svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"g\" opacity=\"half\"/></svg>",
       "bad opacity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    // The row without content writes nothing, which leaves the file missing.
    if (c.content) writeFile(std::string(c.symbol) + ".svg", c.content);
    auto loaded = Artwork::load(c.symbol);
    // Must stop here on success, because the next line reads the error.
    ASSERT_FALSE(loaded.ok());
    const std::string& message = loaded.error().message;
    EXPECT_NE(message.find(std::string(c.symbol) + ".svg"), std::string::npos) << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    // A message has to fit on one line, even where the input itself contains line breaks.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST_F(ArtworkTest, SymbolNamesCannotLeaveTheAssetFolder) {
  // A real file by this name shows that the names below are refused for their form. The message
  // must be about the name, not about a file that cannot be read.
  writeFile("inside.svg", svg(""));
  for (const char* name : {"../inside", "sub/inside", "", "inside.svg", "/etc/passwd", "in side"}) {
    auto loaded = Artwork::load(name);
    ASSERT_FALSE(loaded.ok()) << name;
    EXPECT_NE(loaded.error().message.find("bad symbol name"), std::string::npos);
  }
}

// Turns each three bytes into four digits of six bits, most significant first, and fills a short
// last group with equals signs. The two bytes of "Ma", 77 and 97, make v 0x4D6100, whose digits
// 19, 22 and 4 give "TWE" and then one "=". Empty input gives an empty string.
std::string base64(const std::string& bytes) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte from 0x80 up would otherwise turn negative and
    // set bits above its own eight.
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    // With one byte in the last group both of the final places are padding, with two bytes only
    // the last one is.
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

TEST_F(ArtworkTest, PicturesNeverReadOtherFiles) {
  // A red picture beside the symbol, referenced relatively and absolutely: neither may be drawn. The
  // same picture embedded as data is drawn (so the test can see images at all).
  Image red;
  red.resize(8, 8, 0xFFFF0000);
  const std::string png = (test::scratchDir() / "red.png").string();
  ASSERT_TRUE(red.writePng(png).ok());
  // Binary mode keeps the bytes as they are on systems that translate line ends.
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The invisible rectangle spans all 30 columns. The relative reference sits in columns 0 to 9,
  // the absolute one in 10 to 19 and the embedded picture in 20 to 29, so a pixel's column tells
  // which image drew it.
  auto root = loadFrom("outside",
                       "<g id=\"p\"><rect width=\"30\" height=\"10\" fill=\"#000000\" fill-opacity=\"0\"/>"
                       "<image href=\"red.png\" width=\"10\" height=\"10\"/>"
                       "<image href=\"file://" +
                           png +
                           "\" x=\"10\" width=\"10\" height=\"10\"/>"
                           "<image href=\"data:image/png;base64," +
                           base64(bytes) + "\" x=\"20\" width=\"10\" height=\"10\"/></g>");
  Image out;
  out.resize(30, 10, 0);
  // Opaque black is the background, so a place where nothing was drawn stays black.
  SoftwareRenderer().renderObject(*root, out, Matrix{}, 0xFF000000);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(out.at(x, y), 0xFF000000u) << x << "," << y;
  // The middle of the embedded picture, away from edges that scaling from 8 to 10 pixels could
  // blend.
  EXPECT_EQ(out.at(25, 5), 0xFFFF0000u);
}

// --- The game's own assets ---

// Every symbol file of the game, by name, from its <svg> on (a header comment may quote colours).
std::vector<std::pair<std::string, std::string>> symbolFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(KEYFALL_SOURCE_DIR "/assets")) {
    if (entry.path().extension() != ".svg") continue;
    const std::string s = testsupport::slurp(entry.path());
    // Without an opening svg tag the search finds nothing and substr throws, so such a file fails
    // the test instead of being skipped.
    files.emplace_back(entry.path().filename().string(), s.substr(s.find("<svg")));
  }
  return files;
}

// Needs the source tree at the path given when the tests were built, since it reads the real asset
// files.
class GameAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
    Artwork::clearCache();
  }
  void TearDown() override { Artwork::setAssetDir("assets"); }
};

TEST_F(GameAssets, LoadingSceneHasTheDiscoTheBarAndTheTitle) {
  auto scene = Artwork::load("loadingScene");
  ASSERT_TRUE(scene.ok()) << scene.error().message;
  auto* disco = dynamic_cast<Clip*>(scene.value()->findByName("disco"));
  ASSERT_NE(disco, nullptr);
  EXPECT_EQ(disco->totalFrames(), 2);
  // It turns about its own centre.
  for (int frame : {1, 2}) {
    disco->gotoAndStop(frame);
    // Measured after switching frames, because the bounds follow the frame that is showing.
    const Rect b = disco->localBounds();
    // Rotation turns a node about its origin, so a drawing whose centre is not at 0 would swing
    // round instead of spinning in place.
    EXPECT_NEAR(b.x + b.width / 2, 0, 1) << frame;
    EXPECT_NEAR(b.y + b.height / 2, 0, 1) << frame;
  }
  DisplayObject* bar = scene.value()->findByName("loadingBar");
  ASSERT_NE(bar, nullptr);
  DisplayObject* filling = bar->findByName("filling");
  ASSERT_NE(filling, nullptr);
  // Scaling keeps the origin fixed, so with the left edge at 0 a wider bar grows only to the
  // right.
  EXPECT_NEAR(filling->localBounds().x, 0, 0.5);  // grows rightwards from its origin
  auto* title = dynamic_cast<TextField*>(scene.value()->findByName("title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Keyfall");
  EXPECT_EQ(title->style.font, "Comfortaa");
  EXPECT_TRUE(title->style.bold);
  // The sky covers the design and what tall screens show above it.
  const Rect all = scene.value()->localBounds();
  // The bounds must reach at least 400 above the top, because y grows downwards, and cover the 768
  // by 1024 area below it.
  EXPECT_LE(all.y, -400);
  EXPECT_GE(all.bottom(), 1024);
  EXPECT_LE(all.x, 0);
  EXPECT_GE(all.right(), 768);
}

TEST_F(GameAssets, EveryColourInTheArtworkIsAPaletteColour) {
  std::set<uint32_t> palette;
  for (const char* name : {"night0",   "night1",   "night2",  "dusk",      "haze",      "starlight", "mist",
                           "groove",   "keyBlack", "keyEdge", "gold",      "goldLight", "goldDeep",  "cyan",
                           "cyanDeep", "violet",   "coral",   "coralDeep", "lost",      "white"}) {
    auto c = Artwork::color(name);
    ASSERT_TRUE(c.ok()) << c.error().message;
    palette.insert(c.value());
  }
  EXPECT_EQ(Artwork::color("gold").value(), 0xFFC845u);
  // An unknown name must fail; if it gave some default colour instead, a misspelt name in the list
  // above would go unnoticed.
  EXPECT_FALSE(Artwork::color("mauve").ok());

  // Also matches three digits, so that the short form can be found and refused below. The word
  // boundary keeps a longer run of digits from matching in part.
  const std::regex hex("#([0-9a-fA-F]{6}|[0-9a-fA-F]{3})\\b");
  for (const auto& [file, markup] : symbolFiles()) {
    // A default-constructed iterator marks the end. The iterator reads from markup without copying
    // it, so markup has to outlive the loop.
    for (auto it = std::sregex_iterator(markup.begin(), markup.end(), hex); it != std::sregex_iterator();
         ++it) {
      const std::string digits = (*it)[1].str();
      ASSERT_EQ(digits.size(), 6u) << file << ": write " << it->str() << " in full";
      // The digits are read as base 16, so FFC845 becomes 0xFFC845, the same form that the palette
      // lookup returns.
      EXPECT_TRUE(palette.count(static_cast<uint32_t>(std::stoul(digits, nullptr, 16))))
          << file << ": " << it->str() << " is not in the palette";
    }
  }
}

TEST_F(GameAssets, TheTypeScaleUsesTheDisplayAndTextFonts) {
  auto display = Artwork::textStyle("display");
  ASSERT_TRUE(display.ok()) << display.error().message;
  EXPECT_EQ(display.value().font, "Comfortaa");
  EXPECT_TRUE(display.value().bold);
  EXPECT_FLOAT_EQ(display.value().size, 96);
  auto body = Artwork::textStyle("body");
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body.value().font, "Lato");
  // A name outside the type scale is an error, not a fallback style.
  EXPECT_FALSE(Artwork::textStyle("huge").ok());
}

TEST_F(GameAssets, EveryTextSizeInTheArtworkIsOneOfTheTypeScale) {
  // Collects the distinct sizes; styles that share a size simply fall together.
  std::set<float> scale;
  for (const char* name :
       {"score", "display", "title", "subtitle", "heading", "number", "value", "body", "label", "caption"}) {
    auto style = Artwork::textStyle(name);
    ASSERT_TRUE(style.ok()) << style.error().message;
    scale.insert(style.value().size);
  }
  // As an attribute or in a style declaration, in every symbol file.
  const std::regex size(R"(font-size\s*(?:=\s*"|:\s*)([0-9.]+))");
  for (const auto& [file, markup] : symbolFiles()) {
    // Group 1 is the bare number, so a size given with a unit is compared by its number alone.
    for (auto it = std::sregex_iterator(markup.begin(), markup.end(), size); it != std::sregex_iterator();
         ++it) {
      // Sizes are looked up as exact floats: 20 and 20.0 are the same entry, while 20.5 would need
      // one of its own.
      EXPECT_TRUE(scale.count(std::stof((*it)[1].str())))
          << file << ": font-size " << (*it)[1].str() << " is not in the type scale";
    }
  }
}

}  // namespace
}  // namespace kf
