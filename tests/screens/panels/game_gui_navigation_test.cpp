/*
 * Drives the maze scene's ready, pause, quit, score entry, message box and game over screens with
 * clicks, key presses and direct calls, and checks what they leave behind. The fixture loads the
 * maze before each test and finds the navigation component, and most tests then run frames until
 * the ready screen gives way to play. The checks read the visible canvases, the time scale, the
 * component's flags and the shared game record. Scene changes asked for here take effect on a
 * later frame, so a frame is run before the active scene's name is read.
 */
#include "actors/objects/Task.h"
#include "game_fixture.h"
#include "platform/ui.h"
#include "rules/state/Game.h"
#include "screens/panels/GameGUINavigation.h"

namespace nibbo {
namespace {

using GS = GameState;

class ScreensTest : public testing::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Load("Skelvar_maze");
    nav = Component<GameGUINavigation>("UI Manager");
    ASSERT_NE(nav, nullptr);
  }
  // The limit of 600 turns a ready screen that never ends into a failure instead of an endless
  // run.
  void PlayUntilReady() {
    ASSERT_TRUE(RunUntil([] { return Record().gameState == GS::Game; }, 600));
  }
  // A failed assert returns from this helper only; the calling test carries on after it.
  void Click(const std::string& name) {
    std::string error;
    ASSERT_TRUE(e->ui().Click(name, error)) << name << ": " << error;
  }
  // Which of the six canvases are shown, in a fixed order.
  std::string Shown() const {
    // The position tells the canvas: ready, pause, quit, score, error, game over. "010100" is the
    // pause screen with score entry also shown.
    std::string s;
    for (auto* c : {nav->ReadyCanvas, nav->PauseCanvas, nav->QuitCanvas, nav->ScoreCanvas,
                    nav->ErrorCanvas, nav->GameOverCanvas})
      s += c->enabled ? '1' : '0';
    return s;
  }
  // Belongs to the loaded scene, so it must be looked up again after any scene load, even of the
  // same maze.
  GameGUINavigation* nav = nullptr;
};

TEST_F(ScreensTest, ReadyScreenHoldsInitForTheDelay) {
  Frames(1);
  EXPECT_EQ(Record().gameState, GS::Init);
  EXPECT_EQ(Shown(), "100000");
  // For a delay of 2 s this is 120 frames: after 1 + 118 = 119 the game must still be in Init, and
  // three more, 122, must have started play. The spare frames on either side absorb rounding.
  const int delayFrames = static_cast<int>(nav->initialDelay * 60.0f);
  Frames(delayFrames - 2);
  EXPECT_EQ(Record().gameState, GS::Init);
  Frames(3);
  EXPECT_EQ(Record().gameState, GS::Game);
  EXPECT_EQ(Shown(), "000000");
}

TEST_F(ScreensTest, PauseDuringTheReadyScreenLengthensIt) {
  Frames(30);
  PressKey(SDLK_ESCAPE);
  // The pause holds back the ready countdown too, so no number of paused frames starts play; the
  // second Escape lets it run on.
  Frames(600);
  EXPECT_EQ(Record().gameState, GS::Init);
  PressKey(SDLK_ESCAPE);
  PlayUntilReady();
}

TEST_F(ScreensTest, EscapeOrderThroughPauseAndQuit) {
  PlayUntilReady();
  struct Step {
    const char* action;  // "esc" or a control's name
    const char* shown;
    float timeScale;
    bool paused, quit, menuButton;
  };
  // Each row starts from the state the row above left, so their order matters. The quit screen
  // opened from pause keeps the time stopped, and both Escape and Cancel lead from it to the pause
  // screen, not to play.
  const Step steps[] = {
      {"esc", "010000", 0, true, false, false},
      {"esc", "000000", 1, false, false, true},
      {"Pause Button", "010000", 0, true, false, false},
      {"Quit Button", "001000", 0, true, true, false},
      {"esc", "010000", 0, true, false, false},  // back to the pause screen, still paused
      {"Quit Button", "001000", 0, true, true, false},
      {"Cancel Quit Button", "010000", 0, true, false, false},
      {"Resume Button", "000000", 1, false, false, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.action);
    if (std::string(s.action) == "esc")
      PressKey(SDLK_ESCAPE);
    else
      Click(s.action);
    EXPECT_EQ(Shown(), s.shown);
    EXPECT_FLOAT_EQ(e->TimeScale(), s.timeScale);
    EXPECT_EQ(nav->_paused, s.paused);
    EXPECT_EQ(nav->quit, s.quit);
    EXPECT_EQ(nav->MenuButton->interactable, s.menuButton);
  }
  EXPECT_TRUE(Logged("PauseCanvas enabled: True"));
  EXPECT_TRUE(Logged("PauseCanvas enabled: False"));
  // The phone's back key acts as Escape.
  PressKey(SDLK_AC_BACK);
  EXPECT_TRUE(nav->_paused);
}

TEST_F(ScreensTest, QuitConfirmationLeadsToAFreshMenu) {
  PlayUntilReady();
  // Values a fresh game does not have, so the zeros below prove that quitting resets the record.
  Record().score = 250;
  Record().Level = 3;
  Click("Pause Button");
  Click("Quit Button");
  Click("Confirm Quit Button");
  Frames(1);
  EXPECT_EQ(e->ActiveSceneName(), "menu");
  EXPECT_FLOAT_EQ(e->TimeScale(), 1.0f);
  EXPECT_EQ(Record().score, 0);
  EXPECT_EQ(Record().Level, 0);
  EXPECT_EQ(e->FindAny("Game Manager"), nullptr);
}

TEST_F(ScreensTest, ToggleQuitNeverTouchesTheTimeScale) {
  PlayUntilReady();
  nav->ToggleQuit();
  EXPECT_EQ(Shown(), "001000");
  EXPECT_FLOAT_EQ(e->TimeScale(), 1.0f);
  EXPECT_FALSE(nav->_paused);
}

TEST_F(ScreensTest, ScoreEntryAndMessageBox) {
  PlayUntilReady();
  Click("Pause Button");
  Click("Enter Score Button");
  EXPECT_EQ(Record().gameState, GS::Scores);
  EXPECT_FLOAT_EQ(e->TimeScale(), 0.0f);
  EXPECT_FALSE(nav->MenuButton->interactable);
  EXPECT_TRUE(nav->_paused);  // untouched
  EXPECT_EQ(Shown(), "010100");
  // Resuming from the pause screen restores play speed; score entry stays up.
  nav->TogglePause();
  EXPECT_FLOAT_EQ(e->TimeScale(), 1.0f);
  EXPECT_TRUE(nav->MenuButton->interactable);
  EXPECT_EQ(Shown(), "000100");

  nav->ToggleErrorMsg("Name too short");
  EXPECT_EQ(Shown(), "000010");
  std::vector<engine::Text*> texts;
  // The message is the second text found under the canvas, hence the size check before texts[1] is
  // read.
  nav->ErrorCanvas->gameObject().GetComponentsInChildren<engine::Text>(texts);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[1]->text, "Name too short");
  Click("Dismiss Button");  // whatever string it passes, the box closes
  EXPECT_EQ(Shown(), "000100");
  EXPECT_EQ(texts[1]->text, "Name too short");
}

TEST_F(ScreensTest, EscapeDuringScoreEntryOrMessageBoxGoesToTheMenu) {
  for (bool withMessage : {false, true}) {
    SCOPED_TRACE(withMessage);
    // The first pass uses the maze from SetUp; it ends in the menu, so the second pass needs a new
    // maze and its component.
    if (e->ActiveSceneName() != "Skelvar_maze") {
      Load("Skelvar_maze");
      nav = Component<GameGUINavigation>("UI Manager");
    }
    PlayUntilReady();
    nav->getScoresMenu();
    if (withMessage) nav->ToggleErrorMsg("Bad name");
    PressKey(SDLK_ESCAPE);
    Frames(1);
    EXPECT_EQ(e->ActiveSceneName(), "menu");
    EXPECT_FLOAT_EQ(e->TimeScale(), 1.0f);
  }
}

TEST_F(ScreensTest, LoadLevelRaisesTheTaskCostForLevelsOneToFive) {
  PlayUntilReady();
  for (int level = 1; level <= 7; ++level) {
    SCOPED_TRACE(level);
    // Both counters start off zero so that their reset by LoadLevel shows.
    Record().NibboDotCount = 9;
    Record().Taskcount = 4;
    nav->LoadLevel();
    EXPECT_EQ(Record().Level, level);
    EXPECT_EQ(Record().NibboDotCount, 0);
    EXPECT_EQ(Record().Taskcount, 0);
    // The cost adds up over the loop and stops growing after level 5: level 3 gives 30, levels 5,
    // 6 and 7 all give 50.
    EXPECT_EQ(Record().AddDots, 10 * std::min(level, 5));
    EXPECT_EQ(Logged("Level " + std::to_string(level) + " ADDTask10"), level <= 5);
    Frames(1);
    EXPECT_EQ(e->ActiveSceneName(), "Skelvar_maze");
    nav = Component<GameGUINavigation>("UI Manager");
    ASSERT_NE(nav, nullptr);
    EXPECT_FALSE(nav->_paused);
    EXPECT_FALSE(nav->quit);
  }
}

TEST_F(ScreensTest, GameOverLeavesForTheContinueScene) {
  PlayUntilReady();
  nav->H_ShowGameOverScreen();
  EXPECT_TRUE(Logged("Showing GAME OVER Screen"));
  Frames(1);
  EXPECT_EQ(e->ActiveSceneName(), "Continue");
  ASSERT_NE(Game::Of(*e).gameManager.Get(), nullptr);  // the record and its keeper stay
}

}  // namespace
}  // namespace nibbo
