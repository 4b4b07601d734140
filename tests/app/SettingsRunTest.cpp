// The settings scene through the real program, across a restart: where its two lists reopen, and the
// instrument bought and chosen there sounding every note of the next round, heard in the rendered audio.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "audio/AudioTestKit.h"
#include "keyfall/music/Songs.h"
#include "support/HeadlessRun.h"
#include "support/TempFolder.h"

namespace {

using nlohmann::json;

// Counted from 0, as in Songs::instruments. The scripts below name the same entry as `item4`, so
// the two must change together.
constexpr int kMarimba = 4;  // "5. Marimba", 1500 notes: the fifth entry, in view when the list opens
// Seed and clock are the same for every run here; the last test needs that, because it compares
// two runs note by note.
constexpr const char* kArgs = "--seed 3 --clock 2026-05-04T09:00:00+00:00";

// From home: the settings tab, then the instrument box.
constexpr const char* kToInstruments =
    "tap-part bottomBar.settingsButton\n"
    "wait 30\n"
    "tap-part optionsScene.menu.item1.button\n"
    "wait 30\n";

// One call is one start of the program. A second call with the same folder is therefore a restart
// that finds what the first one saved, and a new folder is a first start. A failed exit is
// reported without stopping the test, so callers assert the number of states before they index
// them.
std::vector<json> run(const std::filesystem::path& folder, const std::string& script,
                      const std::string& extra = "") {
  const testsupport::RunResult r = testsupport::runHeadless(folder, std::string(kArgs) + extra, script);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.states();
}

// The left channel of a 16-bit stereo WAV file, in [-1, 1].
std::vector<float> leftChannel(const std::filesystem::path& wav) {
  const std::string bytes = testsupport::slurp(wav);
  std::vector<float> left;
  // The samples begin 8 bytes after this tag: 4 for the tag itself and 4 for the chunk's length. A
  // file without the tag gives an empty vector, which the length check in the caller turns into a
  // failure.
  const size_t data = bytes.find("data");
  if (data == std::string::npos) return left;
  // One step is 4 bytes, a left and a right sample of 2 bytes each, and only the first is read. An
  // incomplete frame at the end is dropped.
  for (size_t at = data + 8; at + 4 <= bytes.size(); at += 4) {
    int16_t sample = 0;
    // Copied rather than cast, since the bytes need not be aligned for an int16_t. The copy takes
    // the machine's byte order, so it needs a little-endian one, as WAV samples are.
    std::memcpy(&sample, bytes.data() + at, sizeof sample);
    left.push_back(static_cast<float>(sample) / 32768.0f);
  }
  return left;
}

TEST(SettingsRun, TheInstrumentListReopensWhereItWasLeftAfterARestartTheSettingsListOnlyWithinTheRun) {
  testsupport::TempFolder folder;
  // Gives four states: the settings list as opened, the same after a drag, the instrument list
  // after a drag, and the scene reopened by way of home. The 90 frames after each drag let the
  // list come to rest, so that the y read is the one it is left at.
  const std::vector<json> first = run(folder.path(),
                                      "wait 400\n"
                                      "tap-part bottomBar.settingsButton\n"
                                      "wait 30\n"
                                      "state\n"
                                      "drag 400 800 400 700 5\n"
                                      "wait 90\n"
                                      "state\n"
                                      "tap-part optionsScene.menu.item1.button\n"
                                      "wait 30\n"
                                      "drag 400 800 400 700 5\n"
                                      "wait 90\n"
                                      "state\n"
                                      "tap-part bottomBar.homeButton\n"
                                      "wait 30\n"
                                      "tap-part bottomBar.settingsButton\n"
                                      "wait 30\n"
                                      "state\n");
  ASSERT_EQ(first.size(), 4u);
  const json& opened = first[0]["list"];
  const json& scrolled = first[1]["list"];
  const json& instruments = first[2]["list"];
  ASSERT_EQ(opened["name"], "menu");
  ASSERT_EQ(instruments["name"], "instrumentMenu");
  // Without a real move the later comparisons would prove nothing, as a list that forgot its place
  // would stand at the same y. The drag is 100 units long, and half of that is enough here.
  ASSERT_LT(scrolled["y"].get<double>(), opened["y"].get<double>() - 50) << "the drag moves the list";
  // No state is taken before the instrument list's own drag, so it is measured against the opening
  // y of the settings list.
  ASSERT_LT(instruments["y"].get<double>(), opened["y"].get<double>() - 50);
  EXPECT_EQ(first[3]["list"]["name"], "menu") << "the scene opens in the settings list";
  EXPECT_NEAR(first[3]["list"]["y"].get<double>(), scrolled["y"].get<double>(), 1) << "kept for the run";

  // The same folder again, so this is the restart. Nothing is dragged this time: the y values can
  // come only from the opening position or from what was saved.
  const std::vector<json> second = run(folder.path(), std::string("wait 400\n") +
                                                          "tap-part bottomBar.settingsButton\n"
                                                          "wait 30\n"
                                                          "state\n"
                                                          "tap-part optionsScene.menu.item1.button\n"
                                                          "wait 30\n"
                                                          "state\n");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NEAR(second[0]["list"]["y"].get<double>(), opened["y"].get<double>(), 1) << "not kept past the run";
  EXPECT_EQ(second[1]["list"]["name"], "instrumentMenu");
  EXPECT_NEAR(second[1]["list"]["y"].get<double>(), instruments["y"].get<double>(), 1) << "kept in the store";
}

TEST(SettingsRun, TheRateBoxOpensTheStorePageAtOnceAndTheFollowBoxTheProfile) {
  testsupport::TempFolder folder;
  const std::filesystem::path config = folder.path() / "keyfall.json";
  // The stream is a temporary, closed at the end of the statement, so the whole file is on disk
  // before the program starts. It names two stores to make the choice between them visible.
  std::ofstream(config) << R"({"storeUrls": {"appStore": "https://apps.example.com/keyfall",
                                             "googlePlay": "https://play.example.com/keyfall"},
                               "accounts": {"twitter": "keyfallgame"}})";
  // The `--os` value decides which store address is used: with an iPhone it has to be the appStore
  // one. The value contains a space and the path may, so both are quoted to stay single arguments.
  const std::vector<json> s = run(folder.path(),
                                  "wait 400\n"
                                  "tap-part bottomBar.settingsButton\n"
                                  "wait 30\n"
                                  "tap-part optionsScene.menu.item4.button\n"
                                  "wait 2\n"
                                  "state\n"
                                  "tap-part optionsScene.menu.item5.button\n"
                                  "wait 2\n"
                                  "state\n",
                                  " --os 'iPhone OS 9.3' --config '" + config.string() + "'");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]["opened"], json::array({"https://apps.example.com/keyfall"}));
  EXPECT_TRUE(s[0]["popup"].is_null()) << "no prompt";
  // The configuration holds only the account name, and the full profile address is built from it.
  // The store page already reported by the first state is not listed again.
  EXPECT_EQ(s[1]["opened"], json::array({"https://twitter.com/keyfallgame"}));
}

// Buys and chooses the instrument in one folder, then plays the same round there and in an unused
// folder. The voice is checked twice: by the name in the list of notes, and by the sound of the
// rendered files.
TEST(SettingsRun, TheChosenInstrumentSoundsEveryNoteAfterARestart) {
  const std::string key(Songs::instruments[kMarimba].id);
  testsupport::TempFolder chosen, fresh;
  // The balance is set to the exact price, so the 0 asserted below shows that the purchase went
  // through and was charged once. The first tap buys and the second chooses; the 20 frames between
  // them are a third of a second at 60 frames a second, just past the 0.3 s.
  const std::vector<json> choice =
      run(chosen.path(), std::string("wait 400\n") + "set notes 1500\n" + kToInstruments +
                             "tap-part optionsScene.instrumentMenu.item4.button\n"  // buy
                             "wait 20\n"  // the entry just bought takes a tap from 0.3 s on
                             "tap-part optionsScene.instrumentMenu.item4.button\n"  // choose
                             "wait 5\n"
                             "state\n");
  ASSERT_EQ(choice.size(), 1u);
  ASSERT_EQ(choice[0]["player"]["notes"], 0);
  ASSERT_EQ(choice[0]["player"]["selectedInstrumentIndex"], kMarimba);
  // Must hold before back() is called on the list below.
  ASSERT_FALSE(choice[0]["notes"].empty());
  EXPECT_EQ(choice[0]["notes"].back()["voice"], key) << "the selection cue";

  // The same round after a restart, and on a first start in the grand piano.
  const std::string round = std::string("wait 400\n") + kToInstruments +
                            "tap-part bottomBar.homeButton\n"
                            "wait 30\n"
                            "tap-part homeScene.playButton\n"
                            "wait 60\n"
                            "autoplay on\n"
                            "wait 600\n"
                            "state\n";
  // Both runs get the same script, and each writes its audio into its own folder. What differs is
  // the saved choice, so a difference in sound comes from the instrument.
  const std::vector<json> restarted =
      run(chosen.path(), round, " --audio-out '" + (chosen.path() / "a.wav").string() + "'");
  const std::vector<json> piano =
      run(fresh.path(), round, " --audio-out '" + (fresh.path() / "a.wav").string() + "'");
  ASSERT_EQ(restarted.size(), 1u);
  ASSERT_EQ(piano.size(), 1u);
  ASSERT_EQ(restarted[0]["scene"], "gameScene");
  const json& notes = restarted[0]["notes"];
  int64_t firstSongNote = -1;
  int songNotes = 0;
  // Every note must have the chosen voice, those of track 0 included, but only notes of other
  // tracks count as the song's. The first of these gives the frame at which both recordings are
  // cut.
  for (const json& n : notes) {
    EXPECT_EQ(n["voice"], key) << n.dump();
    if (n["track"] != 0) {
      ++songNotes;
      if (firstSongNote < 0) firstSongNote = n["frame"];
    }
  }
  EXPECT_GT(songNotes, 10) << "the bot plays the round";
  // That frame comes from the restarted run alone and is used for both files, so the two rounds
  // have to run in step.
  ASSERT_EQ(piano[0]["notes"].size(), notes.size()) << "both runs play the same notes at the same frames";

  // The first note of the round, rendered: loud in both, and another sound.
  const std::vector<float> marimba = leftChannel(chosen.path() / "a.wav");
  const std::vector<float> grand = leftChannel(fresh.path() / "a.wav");
  // From frames at 60 a second to samples at 48000 a second, 800 samples to a frame: a note at
  // frame 600 starts at sample 480000.
  const auto at = static_cast<size_t>(firstSongNote * 48000 / 60);
  // Leaves a full second after the note, so the windows of 4800 and 24000 samples below stay
  // inside both files.
  ASSERT_GT(marimba.size(), at + 48000);
  ASSERT_EQ(marimba.size(), grand.size());
  // Covers the first tenth of a second. Silence in either file has to fail here, because the
  // comparison of timbres would mean little without a sound in both.
  EXPECT_GT(audiotest::rms(marimba, at, at + 4800), 0.01);
  EXPECT_GT(audiotest::rms(grand, at, at + 4800), 0.01);
  // Half a second from the same sample in each file, so both prints are taken over the same part
  // of the note.
  const std::vector<float> a(marimba.begin() + static_cast<ptrdiff_t>(at),
                             marimba.begin() + static_cast<ptrdiff_t>(at) + 24000);
  const std::vector<float> b(grand.begin() + static_cast<ptrdiff_t>(at),
                             grand.begin() + static_cast<ptrdiff_t>(at) + 24000);
  const double apart = audiotest::distance(audiotest::timbre(a, 0, 8), audiotest::timbre(b, 0, 8));
  EXPECT_GT(apart, 3) << "dB between the two voices' prints";
  // Goes into the test report, where the margin over the limit of 3 can be followed even while the
  // test passes.
  RecordProperty("timbreDistanceDb", std::to_string(apart));
}

}  // namespace
