// The settings scene: the sound box, buying and choosing instruments and the voice the next notes take,
// the slides between the two lists, the home screen's instrument option.
#include <algorithm>
#include <string>
#include <vector>

#include "TopBarFixture.h"
#include "keyfall/bars/BottomBar.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/Backendless.h"
#include "keyfall/scenes/HomeScreen.h"
#include "keyfall/scenes/SettingsScreen.h"
#include "native/AdManager.h"
#include "native/Adapter.h"
#include "support/CountingAllocator.h"

namespace topbartest {
namespace {

// The index counts from zero, so 7 is the eighth instrument in Songs::instruments and in
// SI::instrumentData. The buying test writes the price out as 2999, 3000 and the text "3000", so a
// new price means changing those too.
constexpr int kSynthPiano = 7;  // "8. Synth Piano", 3000 notes
// Long enough for a slide between the lists to finish, yet close to its real length: the back
// button test stops 6 frames short, at 16, and needs the button still moving then.
constexpr int kSlideFrames = 22;

// Starts each test on the home screen with the voice tied to the player's choice. The helpers look
// up the scene, boxes and entries afresh at each call, since scenes are rebuilt and the lists
// reuse their views.
class SettingsScreenTest : public TopBarFixture {
 protected:
  void SetUp() override {
    TopBarFixture::SetUp();
    // The voice comes from the player's choice, as the program wires it.
    MMLManager::Hooks hooks;
    // Both hooks read SI when they are called, so a test can switch the sound or the instrument
    // later without setting the hooks again.
    hooks.hasSound = [] { return SI::hasSound; };
    hooks.selectedInstrumentKey = [] { return SI::getSelectedInstrumentString(); };
    MMLManager::setHooks(std::move(hooks));
    // Comes after setHooks(), so that the hooks are already in place when the voice is brought up
    // to date.
    MMLManager::updateInstrument();
    reachHome();
  }

  // Don't keep the reference across a scene switch, because it belongs to whatever screen the
  // shell holds now. The check is an EXPECT because ASSERT macros can't be used in a function that
  // returns a value.
  SettingsScreen& settings() {
    auto* scene = dynamic_cast<SettingsScreen*>(shell->currentScreen.get());
    EXPECT_NE(scene, nullptr) << shell->sceneContext();
    return *scene;
  }

  // The settings tab, then the start timer.
  void open() {
    tap(shell->bottomBar->settingsButton);
    ASSERT_EQ(shell->currentContext, Main::OPTIONS_SCENE);
    // The conversion from milliseconds to frames drops any fraction, so one more frame carries the
    // run past the timer.
    frames(SettingsScreen::START_MILLIS * kFramesPerSecond / 1000 + 1);
    // Empties the log of started notes, so that a test counts only the notes its own taps cause.
    MMLManager::takeStartedNotes();
  }
  // Goes the player's way, through the instrument box, and waits out the slide so that the entries
  // stand still before a test taps them.
  void openInstruments() {
    open();
    tap(boxButton(SettingsScreen::INSTRUMENT_BOX));
    frames(kSlideFrames);
    ASSERT_TRUE(settings().instrumentsInView());
    MMLManager::takeStartedNotes();
  }

  // The list holds a pool of views, so hidden ones are skipped and the kind is asked of the view
  // rather than taken from its position. The faces are frames counted from one: kind 0 has its
  // button on frame 1, kind 1 on frame 2.
  kf::DisplayObject* boxButton(int kind) {
    for (kf::DisplayObject* box : settings().menu->itens) {
      auto* clip = dynamic_cast<kf::Clip*>(box);
      if (box->visible && settings().kindOf(*box) == kind && clip)
        return clip->frameContent(kind + 1)->getChildByName("button");
    }
    ADD_FAILURE() << "no box of kind " << kind;
    return nullptr;
  }
  std::string boxButtonText(int kind) { return textOf(boxButton(kind), "label"); }
  // The icon is a sibling of the button, hence the step up to the parent. A result of 0 means
  // there is no icon clip.
  int boxIconFrame(int kind) {
    auto* icon = dynamic_cast<kf::Clip*>(boxButton(kind)->parent()->getChildByName("icon"));
    return icon ? icon->currentFrame() : 0;
  }

  // Null is an ordinary answer here, meaning that no visible view holds the entry at present.
  // Callers use it to ask whether an entry has been reached, so unlike boxButton() it records no
  // failure.
  kf::Clip* entryButton(int index) {
    for (kf::DisplayObject* entry : settings().instrumentMenu->itens) {
      if (entry->visible && settings().indexOf(*entry) == index)
        return dynamic_cast<kf::Clip*>(entry->getChildByName("button"));
    }
    return nullptr;
  }
  // Short drags up the instrument list until the entry's button stands well inside the screen.
  kf::Clip* bringIntoView(int index) {
    // The finger only moves up, so this reaches entries at or below the present view, not those
    // already passed. Forty tries bound the search.
    for (int attempt = 0; attempt < 40; ++attempt) {
      if (kf::Clip* button = entryButton(index)) {
        const kf::Rect r = button->bounds(nullptr);
        // The whole button has to lie between 100 and 850. One whose top is at 90, for instance,
        // is not accepted even though it is visible.
        if (r.y > 100 && r.bottom() < 850) return button;
      }
      runtime->stage().touchDown({400, 700}, 0);
      // Four moves of 15 units, with a frame after each, take the finger from 700 to 640. The
      // release is at 640 as well, so it adds no jump.
      for (int step = 1; step <= 4; ++step) {
        runtime->stage().touchMove({400, 700.0f - 15.0f * static_cast<float>(step)}, 0);
        frames(1);
      }
      runtime->stage().touchUp({400, 640}, 0);
      // Gives the list time to settle before the button is measured again, so that a returned
      // button stays where it was found.
      frames(90);
    }
    ADD_FAILURE() << "entry " << index << " never came into view";
    return nullptr;
  }

  // Takes the whole log and drops the notes of other tracks, so a second call straight after finds
  // nothing.
  static std::vector<MMLManager::StartedNote> cueNotes() {
    std::vector<MMLManager::StartedNote> cues;
    for (MMLManager::StartedNote& n : MMLManager::takeStartedNotes()) {
      if (n.track == MMLManager::CUE_TRACK) cues.push_back(std::move(n));
    }
    return cues;
  }
};

TEST_F(SettingsScreenTest, TheSoundBoxTurnsTheSoundOffSilentlyAndOnWithANote) {
  open();
  EXPECT_EQ(boxButtonText(SettingsScreen::SOUND_BOX), "TURN OFF");
  EXPECT_EQ(boxIconFrame(SettingsScreen::SOUND_BOX), SettingsScreen::ICON_SOUND_ON);

  tap(boxButton(SettingsScreen::SOUND_BOX));
  EXPECT_FALSE(SI::hasSound);
  // Looks at the whole log and not just at the cue track, so a note on another track would fail
  // the test too.
  EXPECT_TRUE(MMLManager::takeStartedNotes().empty()) << "turning the sound off is silent";
  EXPECT_EQ(boxButtonText(SettingsScreen::SOUND_BOX), "TURN ON");
  EXPECT_EQ(boxIconFrame(SettingsScreen::SOUND_BOX), SettingsScreen::ICON_SOUND_OFF);

  tap(boxButton(SettingsScreen::SOUND_BOX));
  EXPECT_TRUE(SI::hasSound);
  EXPECT_EQ(cueNotes().size(), 1u) << "turning it on plays the next feedback note";
  EXPECT_EQ(boxButtonText(SettingsScreen::SOUND_BOX), "TURN OFF");
  EXPECT_EQ(boxIconFrame(SettingsScreen::SOUND_BOX), SettingsScreen::ICON_SOUND_ON);
}

// Tests both sides of the price, one note short and exactly enough, and that a purchase leaves the
// selected instrument alone.
TEST_F(SettingsScreenTest, BuyingTakesExactlyThePriceAndChoosesNothing) {
  struct Case {
    int32_t notes;
    bool bought;
  };
  // The order matters: both passes share one player, and once the 3000 case has bought the
  // instrument its entry no longer shows a price.
  for (const Case c : {Case{2999, false}, Case{3000, true}}) {
    SCOPED_TRACE(c.notes);
    // In the 2999 case nothing is bought, so the later comparison of the store with SI::notes
    // rests on this call having written both.
    ASSERT_TRUE(SI::setSharedVariable(SI::Variable::notes, kf::Value(c.notes)));
    openInstruments();
    kf::Clip* button = bringIntoView(kSynthPiano);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->currentFrame(), SettingsScreen::FRAME_PRICE);
    EXPECT_EQ(textOf(button->frameContent(SettingsScreen::FRAME_PRICE), "lbl"), "3000");
    // Quiet exactly when the player is short of it (a tap then opens the shop), as in the song list.
    kf::DisplayObject* face = button->frameContent(SettingsScreen::FRAME_PRICE);
    ASSERT_NE(face->getChildByName("disabledLook"), nullptr);
    EXPECT_EQ(face->getChildByName("disabledLook")->visible, !c.bought);
    EXPECT_EQ(kf::childAs<kf::TextField>(face, "lbl")->style.color, c.bought ? 0x1A1550u : 0xB9B4E6u);

    tap(button);
    // Only the successful case gets a second tap, since the other has the shop window open by now.
    // The tap must neither charge again nor choose: notes go from 3000 to 0 and the selected index
    // stays 0.
    if (c.bought) tap(button);  // the second tap of a double tap lands on the choose look, a frame on
    EXPECT_EQ(SI::notes, c.bought ? 0 : c.notes);
    EXPECT_EQ(SI::instrumentData[kSynthPiano], c.bought);
    EXPECT_EQ(SI::selectedInstrumentIndex, 0) << "buying does not choose";
    EXPECT_EQ(button->currentFrame(), c.bought ? SettingsScreen::FRAME_CHOOSE : SettingsScreen::FRAME_PRICE);
    EXPECT_EQ(popUpKind(), c.bought ? 0 : PopUp::COINS_WINDOW);
    // Both writes are in the store.
    EXPECT_EQ(Memory::getProperty("notes").asInteger(), SI::notes);
    EXPECT_EQ(SI::sharedVariableValue(SI::Variable::instrumentData), Memory::getProperty("instrumentData"));

    // The window has to go before the home button is tapped. The next pass then starts from the
    // home screen, as the first did.
    shell->disposePopUpWindow();
    tap(shell->bottomBar->homeButton);
  }
}

// Follows one choice through everything that depends on it: both entries, the stored index, the
// cue, the settings box and the notes of a round.
TEST_F(SettingsScreenTest, ChoosingAnInstrumentChangesBothEntriesTheBoxAndTheVoiceOfTheNextNotes) {
  constexpr int kChosen = 6;  // "7. Digital Piano"
  const std::string_view key = Songs::instruments[kChosen].id;
  // Unlocked before the list opens, so that the entry offers the choose look and not a price.
  SI::unlockInstrument(kChosen);
  openInstruments();
  kf::Clip* chosen = entryButton(0);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->currentFrame(), SettingsScreen::FRAME_CHOSEN);
  // The chosen entry takes no taps, so it can't be chosen again. The state has to move with the
  // selection, which is why mouseEnabled is checked on the old and the new entry below.
  EXPECT_FALSE(chosen->mouseEnabled);

  kf::Clip* button = bringIntoView(kChosen);
  ASSERT_NE(button, nullptr);
  ASSERT_EQ(button->currentFrame(), SettingsScreen::FRAME_CHOOSE);
  tap(button);
  EXPECT_EQ(SI::selectedInstrumentIndex, kChosen);
  EXPECT_EQ(Memory::getProperty("selectedInstrumentIndex").asInteger(), kChosen);
  EXPECT_EQ(button->currentFrame(), SettingsScreen::FRAME_CHOSEN);
  EXPECT_FALSE(button->mouseEnabled);
  if (kf::Clip* old = entryButton(0)) {  // the first entry may have been recycled out of the pool
    EXPECT_EQ(old->currentFrame(), SettingsScreen::FRAME_CHOOSE);
    EXPECT_TRUE(old->mouseEnabled);
  }
  std::vector<MMLManager::StartedNote> cues = cueNotes();
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].voice, key) << "the selection cue already sounds in the new voice";
  EXPECT_EQ(cues[0].text, Songs::UI_CUES[Songs::UI_CUE_SELECT]);

  // Back in the settings list: the box shows the new instrument, the feedback note its voice.
  frames(kSlideFrames);
  tap(settings().backBtn);
  frames(kSlideFrames);
  EXPECT_FALSE(settings().instrumentsInView());
  // This label belongs to the box, beside the button, and is not the button's own text that
  // boxButtonText() reads.
  EXPECT_EQ(textOf(boxButton(SettingsScreen::INSTRUMENT_BOX)->parent(), "label"),
            Songs::instruments[kChosen].name);
  // Instruments count from zero and icon frames from one, so instrument 6 shows frame 7.
  EXPECT_EQ(boxIconFrame(SettingsScreen::INSTRUMENT_BOX), kChosen + 1);
  // The selection cue was taken from the log earlier, so the one note left is the back button's.
  cues = cueNotes();
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].voice, key);

  // The notes of a round.
  MMLManager::stemNotes(Songs::songInfo[0].mml);
  MMLManager::playNote(MMLManager::songData[0], 0, 16);
  const std::vector<MMLManager::StartedNote> round = MMLManager::takeStartedNotes();
  ASSERT_EQ(round.size(), 1u);
  EXPECT_EQ(round[0].voice, key);
}

TEST_F(SettingsScreenTest, EachListsLastEntryEndsAboveTheBottomBarsBandAtItsEnd) {
  // The last box or entry, with its list at its end, stands clear of the band, at every shape from 3:4
  // to 9:19.5.
  struct Case {
    int width, height;
  };
  for (const Case& c : {Case{768, 1024}, Case{640, 1136}, Case{1080, 1920}, Case{1242, 2688}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // The scene is opened again after the size changes so that it is laid out for the new shape.
    // Reopen::Yes is needed because from the second pass on the settings scene is already the
    // current one.
    runtime->device().screenWidth = c.width;
    runtime->device().screenHeight = c.height;
    shell->switchScene(Main::OPTIONS_SCENE, {.playSound = false}, Shell::Reopen::Yes);
    frames(SettingsScreen::START_MILLIS * kFramesPerSecond / 1000 + 1);
    // Moves a list to its end and returns the lowest edge of its visible views. The list's y falls
    // as it scrolls, and the clamp makes the last step land on the limit: from 250 with a limit of
    // 0 it goes 150, 50, 0.
    const auto lowestAtItsEnd = [this](DynScroller* list) {
      // In steps of less than an entry, as a drag moves it, so that the views recycle on their way.
      while (list->y > list->bottomLimit()) {
        list->y = std::max(list->bottomLimit(), list->y - 100);
        frames(1);
      }
      frames(2);
      float lowest = 0;
      for (const kf::DisplayObject* entry : list->itens) {
        // Hidden pool views may hold old positions and are left out. If none is visible the result
        // stays 0, which the EXPECT_GT below catches.
        if (entry->visible) lowest = std::max(lowest, entry->bounds(nullptr).bottom());
      }
      return lowest;
    };
    const float openedAt = settings().menu->y;
    const float settingsEnd = lowestAtItsEnd(settings().menu);
    // Put back where it opened, since at the list's end the instrument box may be out of reach or
    // its view reused.
    settings().menu->y = openedAt;
    frames(2);
    tap(boxButton(SettingsScreen::INSTRUMENT_BOX));
    frames(kSlideFrames);
    ASSERT_TRUE(settings().instrumentsInView());
    const float instrumentsEnd = lowestAtItsEnd(settings().instrumentMenu);
    for (const float lowest : {settingsEnd, instrumentsEnd}) {
      EXPECT_GT(lowest, 0);
      EXPECT_LE(lowest, BottomBar::BAND_TOP);
    }
  }
}

TEST_F(SettingsScreenTest, TheBackButtonAndTheTitleStandInTheMiddleOfTheBandAboveTheLists) {
  // The band runs from the top bar's lower line (96 units below the top of the screen) to the divider
  // at the foot of frameTop; both titles stand at the same place, so the name does not jump between the
  // lists.
  constexpr float kTopBarLine = 96;
  struct Case {
    int width, height;
  };
  for (const Case& c : {Case{768, 1024}, Case{640, 1136}, Case{1242, 2688}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    runtime->device().screenWidth = c.width;
    runtime->device().screenHeight = c.height;
    shell->switchScene(Main::OPTIONS_SCENE, {.playSound = false}, Shell::Reopen::Yes);
    frames(SettingsScreen::START_MILLIS * kFramesPerSecond / 1000 + 1);
    // The top bar stands at the top of the visible screen; frameTop's origin is the divider.
    const float divider = settings().getChildByName("frameTop")->y;
    // The visible screen starts at minus the additional height. With an additional height of 56
    // and the divider at 150, the band runs from 40 to 150 and its middle is 95.
    const float bandMiddle = (-Screen::getAdditionalHeight() + kTopBarLine + divider) / 2;
    const kf::Rect settingsTitle = settings().title->bounds(nullptr);
    tap(boxButton(SettingsScreen::INSTRUMENT_BOX));
    frames(kSlideFrames);
    ASSERT_TRUE(settings().instrumentsInView());
    const kf::Rect instrumentsTitle = settings().title->bounds(nullptr);
    const kf::Rect back = settings().backBtn->bounds(nullptr);
    EXPECT_NEAR(back.y + back.height / 2, bandMiddle, 2);
    for (const kf::Rect& t : {settingsTitle, instrumentsTitle}) {
      // 384 is half of the 768 unit width, and it holds for the 640 and 1242 pixel screens too
      // because bounds are in stage units.
      EXPECT_NEAR(t.x + t.width / 2, 384, 2);
      EXPECT_NEAR(t.y + t.height / 2, bandMiddle, 4);
    }
  }
}

TEST_F(SettingsScreenTest, TheInstrumentListFlingsToItsEndAndBackWithoutAllocating) {
  SI::unlockInstrument(3);
  openInstruments();
  // One jump of the finger and a quick release, then 60 frames for the list to run on. Going from
  // 800 to 500 leads to later entries, from 500 to 800 back to earlier ones.
  const auto flick = [this](float from, float to) {
    runtime->stage().touchDown({400, from}, 0);
    runtime->stage().touchMove({400, to}, 0);
    frames(2);
    runtime->stage().touchUp({400, to}, 0);
    frames(60);
  };
  const int last = static_cast<int>(Songs::instruments.size()) - 1;
  // Each direction stops as soon as its end entry is in view, with ten flicks as the limit.
  const auto roundTrip = [&] {
    for (int i = 0; i < 10 && !entryButton(last); ++i) flick(800, 500);
    for (int i = 0; i < 10 && !entryButton(0); ++i) flick(500, 800);
  };
  {
    // The block keeps the count to the round trip alone. Opening the list comes before it, and the
    // text comparisons, which may allocate, come after it.
    testsupport::CountAllocations counting;
    roundTrip();
    EXPECT_EQ(counting.count(), 0);
  }
  // Every entry was filled again on its way: the looks and texts match their instruments.
  ASSERT_NE(entryButton(0), nullptr);
  for (kf::DisplayObject* entry : settings().instrumentMenu->itens) {
    const int index = settings().indexOf(*entry);
    if (!entry->visible) continue;
    EXPECT_EQ(textOf(entry, "label"), Songs::instruments[static_cast<size_t>(index)].name);
    // Instrument 0 is the selected one, 3 was unlocked at the start of the test, and the others
    // are still for sale.
    const int look = index == 0   ? SettingsScreen::FRAME_CHOSEN
                     : index == 3 ? SettingsScreen::FRAME_CHOOSE
                                  : SettingsScreen::FRAME_PRICE;
    EXPECT_EQ(entryButton(index)->currentFrame(), look) << index;
  }
}

TEST_F(SettingsScreenTest, TheCloudBoxShowsTheFirstStateThatHolds) {
  struct Case {
    const char* id;
    bool newer;
    const std::string& date;
    bool buttonShown;
    const char* buttonText;
    const char* text;
    bool icon;
  };
  // Each row changes one input of the row above: first the id, then newer, then the date. A
  // changed result is therefore due to that input alone.
  const Case cases[] = {
      {"", true, Main::DATE_STATUS_RETRIEVED, false, "SYNC NOW!", "Not connected to Game Center!", false},
      {"p1", true, Main::DATE_STATUS_RETRIEVED, true, "SYNC NOW!", "Download your progress!", true},
      {"p1", false, Main::DATE_STATUS_RETRIEVED, true, "SEE", "Status: Updated", false},
      {"p1", false, Main::DATE_STATUS_ERROR, true, "SEE", "Status: No Connection", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The state is set before open(), so that the scene is built from it.
    Backendless::state.userObjectID = c.id;
    Backendless::state.isGameNotUpdated = c.newer;
    shell->dateStatus = c.date;
    open();
    kf::DisplayObject* button = boxButton(SettingsScreen::DATA_BOX);
    // boxButton() checks only that the box is visible, so it finds the button in the row where the
    // button itself is hidden.
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->visible, c.buttonShown);
    EXPECT_EQ(textOf(button, "label"), c.buttonText);
    EXPECT_EQ(textOf(button->parent(), "label"), c.text);
    auto* icon = dynamic_cast<kf::Clip*>(button->parent()->getChildByName("icon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->visible, c.icon);
    EXPECT_EQ(icon->isPlaying(), c.icon);
    // Wrapped in a string_view to compare the characters, as two plain char pointers would compare
    // addresses.
    if (std::string_view(c.buttonText) == "SEE") {
      // Even without a connection the statistics open.
      settings().handleItemSelection(*button);
      EXPECT_EQ(popUpKind(), PopUp::STATS_WINDOW);
      shell->disposePopUpWindow();
    }
    tap(shell->bottomBar->homeButton);
  }
}

TEST_F(SettingsScreenTest, TheBackButtonIsIgnoredWhileItMoves) {
  open();
  const float menuX = settings().menu->x;
  tap(boxButton(SettingsScreen::INSTRUMENT_BOX));
  // Stops at frame 16 of 22. The assertion below makes sure the button is still moving, otherwise
  // the tap would prove nothing.
  frames(kSlideFrames - 6);
  ASSERT_TRUE(kf::Runtime::get().tweens().isTweening(*settings().backBtn));
  tap(settings().backBtn);  // still sliding in, almost there
  frames(kSlideFrames);
  EXPECT_TRUE(settings().instrumentsInView());
  // The list in view rests at menuX. The settings list waits one LIST_SHIFT to its left, and after
  // going back the instrument list waits one LIST_SHIFT to its right.
  EXPECT_FLOAT_EQ(settings().instrumentMenu->x, menuX);
  EXPECT_FLOAT_EQ(settings().menu->x, menuX - SettingsScreen::LIST_SHIFT);
  EXPECT_EQ(settings().listInView(), settings().instrumentMenu);

  MMLManager::takeStartedNotes();
  tap(settings().backBtn);
  EXPECT_EQ(cueNotes().size(), 1u);
  frames(kSlideFrames);
  EXPECT_FALSE(settings().instrumentsInView());
  EXPECT_FLOAT_EQ(settings().menu->x, menuX);
  EXPECT_FLOAT_EQ(settings().instrumentMenu->x, menuX + SettingsScreen::LIST_SHIFT);
  EXPECT_LT(settings().backBtn->bounds(nullptr).bottom(), shell->topY())
      << "the back button waits above the screen";
}

TEST_F(SettingsScreenTest, TheHomeScreensInstrumentOptionOpensTheInstrumentList) {
  for (int id = 0; id < AdManager::NETWORK_COUNT; ++id) {
    // Clears the cached videos before the home scene is rebuilt, so its options are chosen with
    // none on offer. The assertion below needs the instrument option to come first.
    if (Adapter* network = shell->ads->network(id)) network->hasCachedRewardedVideo = false;
  }
  shell->switchScene(Main::HOME_SCENE, {.playSound = false}, Shell::Reopen::Yes);
  frames(1);
  // Looked up at each use, because the home screen is left and entered again during the test.
  const auto home = [this] { return dynamic_cast<HomeScreen*>(shell->currentScreen.get()); };
  ASSERT_NE(home(), nullptr);
  ASSERT_EQ(home()->options[0], HomeScreen::INSTRUMENT);
  tap(home()->optionButtons[0]);
  EXPECT_EQ(shell->currentContext, Main::OPTIONS_SCENE);
  EXPECT_EQ(shell->bottomBar->settingsButton->currentFrame(), BottomBar::FRAME_SELECTED);
  // This opening has its own start timer, and the slide to the instrument list follows it, so both
  // are waited for.
  frames(SettingsScreen::START_WITH_INSTRUMENTS_MILLIS * kFramesPerSecond / 1000 + kSlideFrames);
  EXPECT_TRUE(settings().instrumentsInView());

  // The opening was this scene's alone: the scene built again opens the settings list.
  shell->switchScene(Main::OPTIONS_SCENE, {}, Shell::Reopen::Yes);
  // Waits just as long as the opening with instruments took, so that a slide left over from before
  // would show.
  frames(SettingsScreen::START_WITH_INSTRUMENTS_MILLIS * kFramesPerSecond / 1000 + kSlideFrames);
  EXPECT_FALSE(settings().instrumentsInView());

  // Left before the instrument list slid in, the next visit opens the settings list.
  tap(shell->bottomBar->homeButton);
  tap(home()->optionButtons[0]);
  ASSERT_EQ(shell->currentContext, Main::OPTIONS_SCENE);
  // Long enough to be inside the scene, but meant to leave before the instrument list has come in.
  frames(10);
  tap(shell->bottomBar->homeButton);
  open();
  // open() waits only for the ordinary start timer. The extra frames give a leftover request time
  // to act before the check.
  frames(SettingsScreen::START_WITH_INSTRUMENTS_MILLIS * kFramesPerSecond / 1000 + kSlideFrames);
  EXPECT_FALSE(settings().instrumentsInView());
}

}  // namespace
}  // namespace topbartest
