/*
 * Exercises the menu, how-to, credits and leaderboard pages: which scene each control or back key
 * leads to, how the how-to pages turn, and how the menu's title follows the character pointed at.
 * Most tests load a scene, run a frame so that it has started, act, and run another before looking
 * at the result. Input goes in either through helpers that press or click, or by hand between
 * BeginFrame and RunFrame where the exact frame of an event matters. Tables of cases share one
 * engine, so each loop reloads the scene or resets the state its next case depends on, unless the
 * steps are meant to follow on.
 */
#include <SDL.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "platform/assets.h"
#include "platform/browser.h"
#include "platform/ui.h"
#include "screens/panels/HowtoManager.h"
#include "screens/panels/MenuNavigation.h"
#include "screens/panels/NameToTitle.h"

namespace nibbo {
namespace {

class MenusTest : public testing::GameTest {
 protected:
  // The environment belongs to the whole process, so an address set by one test would otherwise
  // reach the tests that run after it.
  void TearDown() override {
    ::unsetenv("NIBBO_SOURCE_URL");
    GameTest::TearDown();
  }
  void Click(const std::string& name) {
    std::string error;
    ASSERT_TRUE(e->ui().Click(name, error)) << name << ": " << error;
  }
  // These look the component up on each call, so they stay right after a scene load, unlike a
  // pointer kept from before it.
  MenuNavigation* MenuNav() { return Component<MenuNavigation>("Menu Canvas"); }
  HowtoManager* Howto() { return Component<HowtoManager>("Howto Manager"); }
  engine::Text* Title() { return Component<engine::Text>("Title"); }
  // The active page objects of the how-to scene, by object name.
  std::string ShownPages() {
    std::string shown;
    for (const char* page :
         {"Howto Move", "Howto Task", "Howto Airlock", "Howto Energizer", "Howto Cherry"}) {
      engine::GameObject* o = e->FindAny(page);
      if (o != nullptr && o->activeSelf()) shown += std::string(shown.empty() ? "" : ",") + page;
    }
    return shown;
  }
};

TEST_F(MenusTest, ControlsReachTheirScenes) {
  struct Case {
    const char* from;
    const char* control;
    const char* reaches;  // a scene, or "quit"
  };
  const Case cases[] = {
      {"menu", "Play Button", "Skelvar_maze"},
      {"menu", "Howto Button", "Howto"},
      {"menu", "Leaderboard Button", "scores"},
      {"menu", "Credits Button", "credits"},
      {"menu", "Exit Button", "quit"},
      {"Howto", "Howto Back Button", "menu"},
      {"credits", "Credits Back Button", "menu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    // Loading the starting scene anew for each row keeps the rows independent of where the last
    // click led.
    Load(c.from);
    Frames(1);
    Click(c.control);
    Frames(1);
    if (std::string(c.reaches) == "quit")
      EXPECT_TRUE(e->QuitRequested());
    else
      EXPECT_EQ(e->ActiveSceneName(), c.reaches);
  }
}

// Escape, Backspace and the phone's back key (the pad's B arrives as
// Escape) leave every page that has a way back to the menu.
TEST_F(MenusTest, EveryWayBackLeavesTheLeaderboardCreditsAndHowto) {
  for (const char* scene : {"Howto", "credits", "scores"}) {
    for (SDL_Keycode key : {SDLK_ESCAPE, SDLK_BACKSPACE, SDLK_AC_BACK}) {
      SCOPED_TRACE(std::string(scene) + " " + SDL_GetKeyName(key));
      Load(scene);
      Frames(1);
      PressKey(key);
      EXPECT_EQ(e->ActiveSceneName(), "menu");
    }
  }
}

TEST_F(MenusTest, PlayStartsAFreshGameAndForgetsTheLastScore) {
  Load("Howto");  // Play belongs to no one scene
  Frames(1);
  // Adding the component to a scene that is not the menu shows that Play needs nothing from the
  // menu scene.
  auto& nav = e->Find("Howto Canvas")->AddComponent<MenuNavigation>();
  Record().lastScore = 4200;
  // Each field is set away from its fresh value, lives to 0 and the others above 0, so an
  // untouched one fails its check.
  Record().score = 4200;
  Record().Level = 6;
  Record().lives = 0;
  Record().Cherry = 3;
  nav.Play();
  // Fresh before the maze's own start steps run.
  EXPECT_EQ(Record().lastScore, 0);
  EXPECT_EQ(Record().score, 0);
  EXPECT_EQ(Record().Level, 0);
  EXPECT_EQ(Record().lives, 3);
  EXPECT_EQ(Record().Cherry, 0);
  Frames(1);
  EXPECT_EQ(e->ActiveSceneName(), "Skelvar_maze");
}

TEST_F(MenusTest, ContinuegameHidesTheCountdownAtOnceAndLoadsTheMazeLater) {
  Load("menu");
  Frames(1);
  engine::GameObject& holder = e->CreateObject("Continue Holder");
  auto& nav = holder.AddComponent<MenuNavigation>();
  engine::GameObject& panel = e->CreateObject("Continue Panel");
  engine::GameObject& transition = e->CreateObject("Continue Transition");
  transition.SetActive(false);
  // The component was added in code, so the objects Continuegame switches are built and assigned
  // by hand. The transition starts inactive and the panel active, the opposite of what is expected
  // afterwards.
  engine::Canvas& canvas = engine::AddCanvas(*e, "Continue Canvas", 0, true);
  nav.countdown = &engine::AddText(canvas.gameObject(), "Countdown", {0, 0, 100, 40}, "9", 30, {});
  nav.Continue_panel = &panel;
  nav.continueTR = &transition;

  nav.Continuegame();
  EXPECT_FALSE(nav.countdown->enabled);
  EXPECT_TRUE(transition.activeSelf());
  EXPECT_FALSE(panel.activeSelf());
  // At 60 frames a second the wait must end between frame 19 (19 / 60 = 0.317 s) and frame 20
  // (0.333 s). No load may even be pending before that.
  Frames(19);  // 0.317 s
  EXPECT_EQ(e->ActiveSceneName(), "menu");
  EXPECT_FALSE(e->SceneLoadPending());
  Frames(1);  // 0.333 s
  EXPECT_EQ(e->ActiveSceneName(), "Skelvar_maze");
}

TEST_F(MenusTest, NextlevelStartsTheNextLevel) {
  StartPlaying();
  auto& nav = e->CreateObject("Menu Holder").AddComponent<MenuNavigation>();
  nav.Nextlevel();
  EXPECT_EQ(Record().Level, 1);
  // No frame is run after the call, so the load is still waiting while the level has already gone
  // up.
  EXPECT_TRUE(e->SceneLoadPending());
}

TEST_F(MenusTest, SourceCodeOpensTheSetPageElseTheReadme) {
  const std::string readme = engine::Assets::ReadmePath();
  ASSERT_FALSE(readme.empty());
  // The chosen address is read from the log below, so the test insists that SDL's video is not
  // running.
  ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the test stands for a headless run";
  struct Case {
    const char* what;
    const char* file;  // the config file's body
    const char* env;   // NIBBO_SOURCE_URL, or null
    std::string opened;
  };
  const Case cases[] = {
      {"nothing set", "", nullptr, engine::FileUrl(readme)},
      {"the file's [links] source", "[links]\nsource = \"https://example.org/nibbo\"\n", nullptr,
       "https://example.org/nibbo"},
      {"the environment over the file", "[links]\nsource = \"https://example.org/nibbo\"\n",
       "https://example.org/fork", "https://example.org/fork"},
      {"an address that is not one", "[links]\nsource = \"--help\"\n", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(prefsDir);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // menu loads. Opening it also empties it, which removes the address left by the case before.
    std::ofstream(prefsDir / "nibbo.toml") << c.file;
    if (c.env != nullptr)
      ::setenv("NIBBO_SOURCE_URL", c.env, 1);
    else
      ::unsetenv("NIBBO_SOURCE_URL");
    Load("menu");
    // Drops the lines of earlier cases, so that only this click can supply an "Opening " line.
    engine::ClearLogHistory();
    Click("Source Button");
    std::vector<std::string> opening;
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    for (const std::string& line : engine::LogHistory())
      if (line.rfind("Opening ", 0) == 0) opening.push_back(line);
    if (c.opened.empty())
      EXPECT_TRUE(opening.empty());
    else
      EXPECT_EQ(opening, std::vector<std::string>{"Opening " + c.opened});
  }
  // "/README.md" is ten characters long, the slash included, so this checks the whole file name
  // and not just its ending.
  EXPECT_EQ(readme.substr(readme.size() - 10), "/README.md");
}

TEST_F(MenusTest, HowtoPagesClampAndLog) {
  Load("Howto");
  Frames(1);
  HowtoManager* m = Howto();
  ASSERT_NE(m, nullptr);
  struct Case {
    int32_t from;
    bool right;
    int32_t to;
    const char* log;
  };
  // Pages run from 1 to 5. A click at either end leaves the number alone but still logs it: right
  // from 5 stays 5 and logs "R Click = 5".
  const Case cases[] = {
      {1, true, 2, "R Click = 2"},  {4, true, 5, "R Click = 5"},  {5, true, 5, "R Click = 5"},
      {1, false, 1, "L Click = 1"}, {3, false, 2, "L Click = 2"}, {5, false, 4, "L Click = 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    m->clickNo = c.from;
    engine::ClearLogHistory();
    if (c.right)
      m->Rightclick();
    else
      m->Leftclick();
    EXPECT_EQ(m->clickNo, c.to);
    // The whole history is compared, so a second line logged by the same click would fail too. No
    // frame runs in between to add lines of its own.
    EXPECT_EQ(std::vector<std::string>(engine::LogHistory().begin(), engine::LogHistory().end()),
              std::vector<std::string>{c.log});
  }
}

TEST_F(MenusTest, HowtoShowsOnePageAtATimeInPageOrder) {
  Load("Howto");
  Frames(1);
  HowtoManager* m = Howto();
  EXPECT_EQ(m->clickNo, 1);
  EXPECT_EQ(ShownPages(), "Howto Move");
  // Five turns from page 1 visit 2, 3, 4 and 5, and the fifth stays on 5, which is why the last
  // name appears twice.
  const char* const order[] = {"Howto Task", "Howto Airlock", "Howto Energizer", "Howto Cherry",
                               "Howto Cherry"};
  for (const char* page : order) {
    m->Rightclick();
    Frames(1);
    EXPECT_EQ(ShownPages(), page);
  }
  EXPECT_EQ(m->clickNo, 5);
  m->clickNo = 9;  // no page of its own: the page shown stays
  Frames(1);
  EXPECT_EQ(ShownPages(), "Howto Cherry");
}

TEST_F(MenusTest, HowtoTurnsWithKeysPadAndControls) {
  Load("Howto");
  Frames(1);
  HowtoManager* m = Howto();
  struct Step {
    const char* what;
    std::function<void()> act;
    int32_t page;
  };
  // The steps follow on from page 1: 2, 3, 2, 3, 4, 3. Adding or moving one shifts the expected
  // pages of those after it, and the "3 / 5" at the end.
  const Step steps[] = {
      {"Right", [this] { PressKey(SDLK_RIGHT); }, 2},
      {"Right held: one page a push",
       [this] {
         // Thirty frames of holding must turn one page only; a key that repeated would go further.
         e->input().KeyDown(SDLK_RIGHT);
         Frames(30);
         e->input().KeyUp(SDLK_RIGHT);
         Frames(1);
       },
       3},
      {"Left", [this] { PressKey(SDLK_LEFT); }, 2},
      {"the pad to the right",
       [this] {
         // The pad is pushed for five frames and must also count once. Centring it again ends the
         // push before the next step.
         e->input().SetPadAxes(1.0f, 0.0f);
         Frames(5);
         e->input().SetPadAxes(0.0f, 0.0f);
         Frames(1);
       },
       3},
      {"the next control", [this] { Click("Howto Next Button"); }, 4},
      {"the previous control", [this] { Click("Howto Previous Button"); }, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    Frames(1);
    EXPECT_EQ(m->clickNo, s.page);
  }
  EXPECT_EQ(Component<engine::Text>("Howto Page")->text, "3 / 5");
}

TEST_F(MenusTest, HowtoPagesTurnOncePerPressHoweverShort) {
  Load("Howto");
  Frames(1);
  HowtoManager* m = Howto();
  using Feed = std::function<void(engine::Input&)>;
  struct Case {
    const char* what;
    std::vector<Feed> frames;  // one entry a frame
    int32_t page;              // from page 3
  };
  auto down = [](SDL_Keycode k) { return [k](engine::Input& in) { in.KeyDown(k); }; };
  auto up = [](SDL_Keycode k) { return [k](engine::Input& in) { in.KeyUp(k); }; };
  // Puts whole presses inside one frame, where a check of the key's state at the frame's end would
  // see nothing held. With times 0 it feeds nothing and the frame passes with the keys as they
  // were.
  auto tap = [](SDL_Keycode k, int times) {
    return [k, times](engine::Input& in) {
      for (int i = 0; i < times; ++i) {
        in.KeyDown(k);
        in.KeyUp(k);
      }
    };
  };
  // The page counts presses, not frames. Letting go and pressing again within one frame is a
  // second press, so 3 goes to 4 and then 5, while an arrow key and the pad moving together in one
  // frame are a single press, so 3 goes to 2.
  const Case cases[] = {
      {"Right down and up within one frame", {tap(SDLK_RIGHT, 1)}, 4},
      {"Left down and up within one frame", {tap(SDLK_LEFT, 1)}, 2},
      {"two taps within one frame", {tap(SDLK_d, 2)}, 5},
      {"down one frame, up the next", {down(SDLK_RIGHT), up(SDLK_RIGHT)}, 4},
      {"let go and pressed again within one frame",
       {down(SDLK_RIGHT), tap(SDLK_RIGHT, 0),
        [](engine::Input& in) {
          in.KeyUp(SDLK_RIGHT);
          in.KeyDown(SDLK_RIGHT);
        },
        up(SDLK_RIGHT)},
       5},
      {"a d-pad press (the arrow and the pad)",
       {[](engine::Input& in) {
          in.KeyDown(SDLK_LEFT);
          in.SetPadAxes(-1, 0);
        },
        [](engine::Input& in) {
          in.KeyUp(SDLK_LEFT);
          in.SetPadAxes(0, 0);
        }},
       2},
      {"a stick brushed in passing", {[](engine::Input& in) { in.SetPadAxes(0.4f, 0); }}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m->clickNo = 3;
    for (const Feed& feed : c.frames) {
      // The events must come after BeginFrame and before RunFrame to belong to this frame.
      e->input().BeginFrame();
      feed(e->input());
      e->RunFrame(kFrame);
    }
    // Clears whatever a case left held, such as the 0.4 of the stick, so it cannot leak into the
    // next case. The two frames after it also show that letting go turns no page.
    e->input().ReleaseAllKeys();
    e->input().SetPadAxes(0, 0);
    Frames(2);
    EXPECT_EQ(m->clickNo, c.page);
  }
}

TEST_F(MenusTest, PointingAtACharacterRenamesAndRecoloursTheTitle) {
  Load("menu");
  Frames(1);
  engine::Text* title = Title();
  ASSERT_NE(title, nullptr);
  const engine::Color white{255, 255, 255, 255};
  const engine::Color cyan{0, 255, 255, 255};
  struct Case {
    const char* name;
    engine::Color color;
  };
  const Case cases[] = {
      {"Nibbo", {255, 235, 4, 255}},   {"Blinky", {255, 0, 0, 255}},
      {"Pinky", {254, 152, 203, 255}}, {"Inky", cyan},
      {"Clyde", {254, 203, 51, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NameToTitle* hover = Component<NameToTitle>(c.name);
    ASSERT_NE(hover, nullptr);
    hover->OnPointerEnter();
    EXPECT_EQ(title->text, c.name);
    EXPECT_EQ(title->color, c.color);
    hover->OnPointerLeave();
    EXPECT_EQ(title->text, "Skelvar");
    EXPECT_EQ(title->color, white);
  }
  // Any other name shows, in the colour the title already has.
  auto& stranger = e->CreateObject("Stranger").AddComponent<NameToTitle>();
  stranger.title = title;
  // Starting from cyan instead of the usual white tells an untouched colour from one set back to
  // white.
  title->color = cyan;
  stranger.OnPointerEnter();
  EXPECT_EQ(title->text, "Stranger");
  EXPECT_EQ(title->color, cyan);
}

TEST_F(MenusTest, CharacterPicturesAnswerTheKeyboardAndTouch) {
  Load("menu");
  Frames(1);
  engine::Text* title = Title();
  // The buttons come first in the keyboard order, the five pictures after.
  for (int i = 0; i < 11; ++i) PressKey(SDLK_DOWN);
  ASSERT_NE(e->ui().Focused(), nullptr);
  EXPECT_EQ(e->ui().Focused()->name, "Inky");
  EXPECT_EQ(title->text, "Inky");
  EXPECT_EQ(title->color, (engine::Color{0, 255, 255, 255}));
  PressKey(SDLK_DOWN);
  EXPECT_EQ(title->text, "Clyde");
  PressKey(SDLK_DOWN);  // back round to Play
  EXPECT_EQ(title->text, "Skelvar");

  const engine::Rect pinky = e->Find("Pinky")->GetComponent<engine::Button>()->rect;
  // The middle of the picture, so the touch lands on it wherever the layout puts it.
  const engine::Vec2 on{pinky.x + pinky.w * 0.5f, pinky.y + pinky.h * 0.5f};
  e->input().BeginFrame();
  e->input().TouchBegin(1, on);
  e->RunFrame(kFrame);
  EXPECT_EQ(title->text, "Pinky");
  e->input().BeginFrame();
  // The same finger number ends the touch that began it, and the title returns only once the
  // finger lifts.
  e->input().TouchEnd(1, on);
  e->RunFrame(kFrame);
  Frames(1);
  EXPECT_EQ(title->text, "Skelvar");
  EXPECT_EQ(e->ActiveSceneName(), "menu");  // a picture is no way out
}

}  // namespace
}  // namespace nibbo
