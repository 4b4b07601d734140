/*
 * Feeds single script lines to parseScriptLine and checks which of three answers comes back: a
 * command with its operands, a success that holds no command, or an error with a message. The
 * tests keep their lines in tables or short lists, and no state passes from one call to the next.
 * The second argument is the line number that the command must carry back. Whether a result is ok
 * is asserted before its value or error is read, and isCommand tells a real command from a blank
 * or comment line.
 */
#include "app/Script.h"

#include <gtest/gtest.h>

namespace {

// What a line must parse to. Fields that a command does not use hold 0 or the empty string, so the
// table pins those defaults too.
struct Good {
  const char* line;
  CommandKind kind;
  int frames;
  float x, y;
  int touchId;
  const char* text;
};

TEST(ScriptParser, ReadsEveryCommand) {
  // A number left out has a default: `wait-net` alone waits 600 frames, and a touch without an id
  // is touch 0. In the drag row the 10 is the frame count and the 2 the touch id; x and y are its
  // start. The end of a drag, the amount of a wheel and the value of a set have no column here.
  const Good cases[] = {
      {"wait 12", CommandKind::Wait, 12, 0, 0, 0, ""},
      {"wait-net", CommandKind::WaitNet, 600, 0, 0, 0, ""},
      {"wait-net 30", CommandKind::WaitNet, 30, 0, 0, 0, ""},
      {"down 10 20", CommandKind::Down, 0, 10, 20, 0, ""},
      {"move 10.5 -300 3", CommandKind::Move, 0, 10.5f, -300, 3, ""},
      {"up 1 2 9", CommandKind::Up, 0, 1, 2, 9, ""},
      {"tap 384 900   # a comment", CommandKind::Tap, 0, 384, 900, 0, ""},
      {"tap-part topBar.heartsContainer", CommandKind::TapPart, 0, 0, 0, 0, "topBar.heartsContainer"},
      {"drag 0 0 100 200 10 2", CommandKind::Drag, 10, 0, 0, 2, ""},
      {"inspect playBtn", CommandKind::Inspect, 0, 0, 0, 0, "playBtn"},
      {"set hearts 5", CommandKind::Set, 0, 0, 0, 0, "hearts"},
      {"state", CommandKind::State, 0, 0, 0, 0, ""},
      {"screenshot /tmp/a.png", CommandKind::Screenshot, 0, 0, 0, 0, "/tmp/a.png"},
      {"quit", CommandKind::Quit, 0, 0, 0, 0, ""},
      {"wheel 384 600 -40", CommandKind::Wheel, 0, 384, 600, 0, ""},
  };
  for (const Good& c : cases) {
    auto parsed = parseScriptLine(c.line, 7);
    ASSERT_TRUE(parsed.ok()) << c.line << ": " << parsed.error().message;
    ASSERT_TRUE(parsed.value().isCommand) << c.line;
    const Command& cmd = parsed.value().command;
    EXPECT_EQ(cmd.kind, c.kind) << c.line;
    EXPECT_EQ(cmd.frames, c.frames) << c.line;
    EXPECT_FLOAT_EQ(cmd.x, c.x) << c.line;
    EXPECT_FLOAT_EQ(cmd.y, c.y) << c.line;
    EXPECT_EQ(cmd.touchId, c.touchId) << c.line;
    EXPECT_EQ(cmd.text, c.text) << c.line;
    EXPECT_EQ(cmd.line, 7);
  }
}

TEST(ScriptParser, ResizeTakesAScreenSizeAsTheScreenOptionDoes) {
  struct Case {
    const char* line;
    bool ok;
    int width, height;
  };
  // Both limits are inclusive: 64 and 8192 are taken, 63 and 8193 refused. A missing half or an
  // extra argument refuses the line too.
  const Case cases[] = {{"resize 640x1380", true, 640, 1380},
                        {"resize 64x8192", true, 64, 8192},
                        {"resize 63x1000", false, 0, 0},
                        {"resize 640x8193", false, 0, 0},
                        {"resize 640", false, 0, 0},
                        {"resize 640x", false, 0, 0},
                        {"resize x1136", false, 0, 0},
                        {"resize 640x1136 1", false, 0, 0},
                        {"resize", false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto parsed = parseScriptLine(c.line, 1);
    ASSERT_EQ(parsed.ok(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(parsed.value().command.kind, CommandKind::Resize);
    EXPECT_EQ(parsed.value().command.width, c.width);
    EXPECT_EQ(parsed.value().command.height, c.height);
  }
}

TEST(ScriptParser, SetKeepsTheWholeJsonValue) {
  // The # stands inside a JSON string, so it must not start a comment as it does after the tap in
  // the table above; the spaces have to survive as well.
  auto parsed = parseScriptLine(R"(set messages [{"title": "A #1", "body": "x y"}])", 1);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().command.json, R"([{"title": "A #1", "body": "x y"}])");
}

TEST(ScriptParser, BlankAndCommentLinesAreNoCommands) {
  for (const char* line : {"", "   ", "\t", "# wait 3", "   # tap 1 2"}) {
    auto parsed = parseScriptLine(line, 1);
    ASSERT_TRUE(parsed.ok()) << line;
    EXPECT_FALSE(parsed.value().isCommand) << line;
  }
}

TEST(ScriptParser, RejectsBadLinesWithAReason) {
  // Several lines are one step from a good one: touch id 9 is taken above and 10 refused here, a
  // drag over 0 frames is refused, and so is `nan`, which the standard number parsers would
  // accept.
  for (const char* line :
       {"jump 1",         "wait",        "wait -1",    "wait x",         "wait 1 2",
        "tap 1",          "tap 1 2 10",  "tap a b",    "drag 0 0 1 1 0", "drag 0 0 1 1",
        "autoplay maybe", "state now",   "screenshot", "set hearts",     "inspect",
        "tap nan 1",      "down 1 2 -1", "wheel 1 2",  "wheel 1 2 x",    "wheel 1 2 3 4"}) {
    auto parsed = parseScriptLine(line, 3);
    ASSERT_FALSE(parsed.ok()) << line;
    EXPECT_FALSE(parsed.error().message.empty());
  }
}

}  // namespace
