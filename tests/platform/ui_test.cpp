/*
 * Drives the user interface through a whole engine, one frame at a time, and checks clicks, focus,
 * hover and typed text. Input is fed between BeginFrame and RunFrame, and the results are read
 * back from callbacks, probe components and the state of e.ui() once the frame is over. The
 * fixture holds one engine and a count of clicks by button name, which the button callbacks raise.
 * Many tests build on the state their earlier frames left, so the order of the steps inside a test
 * matters.
 */
#include "platform/ui.h"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/log.h"

namespace engine {
namespace {

constexpr double kFrame = 1.0 / 60.0;
// A spans x 100 to 300 and y 100 to 160, B the same columns at y 200 to 260. B lies below A, which
// is what lets the Down and Up keys walk between them; kNowhere is outside both.
constexpr Rect kRectA{100, 100, 200, 60};
constexpr Rect kRectB{100, 200, 200, 60};
constexpr Vec2 kOnA{150, 130};
constexpr Vec2 kOnB{150, 230};
constexpr Vec2 kNowhere{900, 600};

// Counts enters and leaves separately, so that a repeat while the pointer rests on the object
// would show as a number above one.
class HoverProbe : public Component {
  NB_COMPONENT(HoverProbe)

 public:
  void OnPointerEnter() override { ++enters; }
  void OnPointerLeave() override { ++leaves; }
  int enters = 0;
  int leaves = 0;
};

// Shows an object from its frame step, after the controls have had theirs.
class ShowOnFrame : public Component {
  NB_COMPONENT(ShowOnFrame)

 public:
  void OnFrame() override {
    if (target != nullptr) target->SetActive(true);
  }
  // Borrowed, not owned; while it is null the frame step does nothing.
  GameObject* target = nullptr;
};

struct UiTest : ::testing::Test {
  void SetUp() override {
    SetLogToStderr(false);
    // The log is reached through free functions and not through the engine, so a new fixture alone
    // would not empty it.
    ClearLogHistory();
  }
  // The feed must run between the two engine calls, so that its events belong to the frame being
  // stepped. Without a feed this is an idle frame, which lets time pass with no new input.
  void Frame(const std::function<void(Input&)>& feed = {}) {
    e.input().BeginFrame();
    if (feed) feed(e.input());
    e.RunFrame(kFrame);
  }
  // Takes two frames, one for the press and one for the release, so the same key can be pressed
  // again right afterwards.
  void Key(SDL_Keycode key) {
    Frame([key](Input& in) { in.KeyDown(key); });
    Frame([key](Input& in) { in.KeyUp(key); });
  }
  // A shown canvas with buttons A and B that count their clicks.
  Canvas& TwoButtons(const std::string& prefix = "", int sortOrder = 0) {
    // The prefix keeps object names apart when a test puts up two such canvases: "Low " gives "Low
    // A" and "Low B". The labels stay "A" and "B".
    Canvas& c = AddCanvas(e, prefix + "Canvas", sortOrder, true);
    AddButton(c.gameObject(), prefix + "A", kRectA, "A",
              [this, prefix] { ++clicks[prefix + "A"]; });
    AddButton(c.gameObject(), prefix + "B", kRectB, "B",
              [this, prefix] { ++clicks[prefix + "B"]; });
    return c;
  }
  // Looks before it indexes, since operator[] would add an entry for a button that was never
  // clicked.
  int Clicks(const std::string& name) { return clicks.contains(name) ? clicks[name] : 0; }

  Engine e;
  std::map<std::string, int> clicks;
};

TEST_F(UiTest, ClickByNameChecksTheControlCanBePressed) {
  Canvas& shown = TwoButtons();
  // Lies above the shown canvas and its button covers the same place as A, but it starts hidden.
  Canvas& hidden = AddCanvas(e, "Hidden", 5, false);
  AddButton(hidden.gameObject(), "Secret", kRectA, "S", [this] { ++clicks["Secret"]; });
  Button& off =
      AddButton(shown.gameObject(), "Off", {0, 0, 10, 10}, "", [this] { ++clicks["Off"]; });
  off.interactable = false;
  AddText(shown.gameObject(), "Title", {0, 0, 100, 20}, "Hi", 20, Color{});
  Frame();

  std::string error;
  EXPECT_TRUE(e.ui().Click("A", error)) << error;
  EXPECT_EQ(Clicks("A"), 1);
  EXPECT_EQ(Clicks("B"), 0);

  struct Case {
    const char* name;
    const char* errorPart;
  };
  // Two ways of being unclickable share one message: Secret sits on a hidden canvas, Off is not
  // interactable. Title exists without being a button, and Nobody does not exist.
  for (const Case& c : {Case{"Secret", "cannot be clicked"}, Case{"Off", "cannot be clicked"},
                        Case{"Title", "not a button"}, Case{"Nobody", "no object"}}) {
    // Emptied so that the message of the case before cannot satisfy the search below.
    error.clear();
    EXPECT_FALSE(e.ui().Click(c.name, error)) << c.name;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(Clicks(c.name), 0) << c.name;
  }

  // No frame runs between this and the click, so Click has to go by the canvas's state at the
  // moment of the call.
  hidden.enabled = true;
  EXPECT_TRUE(e.ui().Click("Secret", error)) << error;
  EXPECT_EQ(Clicks("Secret"), 1);
}

TEST_F(UiTest, PressAndReleaseOnTheSameButtonClicks) {
  struct Case {
    const char* what;
    bool touch;
    Vec2 press;
    Vec2 release;
    // Both press and release reach the input before a single RunFrame. By the time the controls
    // look, the button or finger is already up, and the click must still count.
    bool sameFrame;
    int clicksA;
    int clicksB;
  };
  const Case cases[] = {
      {"pointer on A", false, kOnA, kOnA, false, 1, 0},
      {"pointer A then B", false, kOnA, kOnB, false, 0, 0},
      {"pointer off then A", false, kNowhere, kOnA, false, 0, 0},
      {"pointer A, one frame", false, kOnA, kOnA, true, 1, 0},
      {"touch on B", true, kOnB, kOnB, false, 0, 1},
      {"touch B then A", true, kOnB, kOnA, false, 0, 0},
      {"touch tap within a frame", true, kOnA, kOnA, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new engine for each case, so no focus, hover or held press is carried over from the one
    // before.
    Engine local;
    std::map<std::string, int> count;
    Canvas& canvas = AddCanvas(local, "Canvas", 0, true);
    AddButton(canvas.gameObject(), "A", kRectA, "A", [&] { ++count["A"]; });
    AddButton(canvas.gameObject(), "B", kRectB, "B", [&] { ++count["B"]; });
    auto frame = [&local](const std::function<void(Input&)>& feed) {
      local.input().BeginFrame();
      feed(local.input());
      local.RunFrame(kFrame);
    };
    auto press = [&](Input& in) {
      if (c.touch)
        in.TouchBegin(3, c.press);
      else
        in.PointerButton(true, c.press);
    };
    auto release = [&](Input& in) {
      if (c.touch) {
        // The finger is first moved and then lifted, under the id 3 it began with, so the end
        // belongs to the same touch.
        in.TouchMove(3, c.release);
        in.TouchEnd(3, c.release);
      } else {
        in.PointerButton(false, c.release);
      }
    };
    if (c.sameFrame) {
      frame([&](Input& in) {
        press(in);
        release(in);
      });
    } else {
      frame(press);
      // An idle frame between the two: the pressed button has to be remembered through a frame
      // without events.
      frame([](Input&) {});
      frame(release);
    }
    // One more frame before counting, so that a click fired a second time would be seen.
    frame([](Input&) {});
    EXPECT_EQ(count["A"], c.clicksA);
    EXPECT_EQ(count["B"], c.clicksB);
  }
}

// A look from outside the frame (the page's) sees the screens as the frame
// left them: what its scripts showed after the controls' step, and nothing
// of a scene it unloaded, whose objects are gone by then.
TEST_F(UiTest, ShownNowIsTheScreensAsTheFrameLeftThem) {
  e.RegisterScene("first", [](Engine& en) {
    Canvas& c = AddCanvas(en, "First Canvas", 0, true);
    // The handler runs on a button of the very scene it asks to leave, so the change has to wait
    // until the frame's work is done.
    AddButton(c.gameObject(), "Leave", kRectA, "Leave", [&en] { en.LoadScene("second"); });
  });
  e.RegisterScene("second", [](Engine& en) {
    Canvas& c = AddCanvas(en, "Second Canvas", 0, true);
    GameObject& late = AddButton(c.gameObject(), "Late", kRectB, "Late", [] {}).gameObject();
    late.SetActive(false);
    en.CreateObject("Shower").AddComponent<ShowOnFrame>().target = &late;
  });
  // Keeps just the buttons, since the shown elements may include others, and returns their names
  // for comparison.
  const auto shownControls = [this] {
    std::vector<std::string> names;
    for (UiElement* element : e.ui().ShownNow().elements)
      if (ComponentAs<Button>(element) != nullptr) names.push_back(element->gameObject().name);
    return names;
  };
  e.LoadSceneNow("first");
  Frame();
  EXPECT_EQ(shownControls(), std::vector<std::string>{"Leave"});

  // The click loads the next scene at the end of its frame.
  Frame([](Input& in) { in.PointerButton(true, kOnA); });
  Frame([](Input& in) { in.PointerButton(false, kOnA); });
  EXPECT_EQ(e.ActiveSceneName(), "second");
  // Empty for two reasons: Leave went with its scene, and Late is still inactive because Shower
  // has not had a frame step yet.
  EXPECT_TRUE(shownControls().empty());
  // A lookup by position must not find the button that stood here before the scene changed.
  EXPECT_EQ(e.ui().ControlAt(kOnA), nullptr);

  // Shown by a script after the controls' step of its frame.
  Frame();
  EXPECT_EQ(shownControls(), std::vector<std::string>{"Late"});
  UiElement* late = e.ui().ControlAt(kOnB);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->gameObject().name, "Late");
}

TEST_F(UiTest, DimmedCanvasKeepsThePointerFromWhatLiesBeneath) {
  TwoButtons();
  Canvas& modal = AddCanvas(e, "Modal", 10, true);
  // The modal has no controls of its own, so nothing but the dimmed canvas itself can stop the
  // press on its way to A.
  modal.dim = {0, 0, 0, 160};
  Frame([](Input& in) { in.PointerButton(true, kOnA); });
  Frame([](Input& in) { in.PointerButton(false, kOnA); });
  EXPECT_EQ(Clicks("A"), 0);
  modal.enabled = false;
  Frame([](Input& in) { in.PointerButton(true, kOnA); });
  Frame([](Input& in) { in.PointerButton(false, kOnA); });
  EXPECT_EQ(Clicks("A"), 1);
}

TEST_F(UiTest, KeyboardFocusStaysOnTheTopmostNavigableCanvas) {
  TwoButtons("Low ");
  Frame();
  EXPECT_EQ(e.ui().Focused(), nullptr);
  Key(SDLK_TAB);  // nothing focused: the first control
  ASSERT_NE(e.ui().Focused(), nullptr);
  EXPECT_EQ(e.ui().Focused()->name, "Low A");
  Key(SDLK_DOWN);
  EXPECT_EQ(e.ui().Focused()->name, "Low B");
  Key(SDLK_TAB);  // wraps
  EXPECT_EQ(e.ui().Focused()->name, "Low A");
  // Shift with Tab goes backwards and wraps too: from Low A, the first, to Low B, the last.
  Frame([](Input& in) {
    in.KeyDown(SDLK_LSHIFT);
    in.KeyDown(SDLK_TAB);
  });
  Frame([](Input& in) { in.ReleaseAllKeys(); });
  EXPECT_EQ(e.ui().Focused()->name, "Low B");
  Key(SDLK_RETURN);
  EXPECT_EQ(Clicks("Low B"), 1);

  // A heads-up display on top takes no focus; a menu on top takes it all.
  Canvas& hud = AddCanvas(e, "HUD", 50, true);
  // Sorted on top at 50, yet navigation passes it by: the next Up still moves from Low B to Low A.
  hud.keyboardNavigation = false;
  AddButton(hud.gameObject(), "Pause", {1000, 10, 80, 60}, "II", [this] { ++clicks["Pause"]; });
  Key(SDLK_UP);
  EXPECT_EQ(e.ui().Focused()->name, "Low A");

  // At 10 this canvas lies above Low and below the HUD. One frame is enough for Low A to lose the
  // focus, and Top A does not get it until a key asks.
  TwoButtons("Top ", 10);
  Frame();
  EXPECT_EQ(e.ui().Focused(), nullptr);
  Key(SDLK_SPACE);  // nothing focused: nothing clicked
  Key(SDLK_DOWN);
  ASSERT_NE(e.ui().Focused(), nullptr);
  EXPECT_EQ(e.ui().Focused()->name, "Top A");
  Key(SDLK_KP_ENTER);
  EXPECT_EQ(Clicks("Top A"), 1);
  // Low A had the focus before the menu came up; a count above zero would mean that Space still
  // reached it.
  EXPECT_EQ(Clicks("Low A"), 0);
  EXPECT_EQ(Clicks("Pause"), 0);
}

TEST_F(UiTest, PointerEnterAndLeaveFireOnceEach) {
  TwoButtons();
  auto& probe = e.Find("A")->AddComponent<HoverProbe>();
  Frame([](Input& in) { in.PointerMove(kNowhere); });
  EXPECT_EQ(probe.enters, 0);
  Frame([](Input& in) { in.PointerMove(kOnA); });
  Frame([](Input& in) { in.PointerMove(kOnA + Vec2{5, 5}); });  // over its label too
  Frame();
  // Three frames over A, arriving, moving within it and idling, make one enter.
  EXPECT_EQ(probe.enters, 1);
  EXPECT_EQ(probe.leaves, 0);
  // The pointer was last over the label, but what counts as hovered is the button's object.
  EXPECT_EQ(e.ui().Hovered(), e.Find("A"));
  Frame([](Input& in) { in.PointerMove(kOnB); });
  Frame();
  EXPECT_EQ(probe.enters, 1);
  EXPECT_EQ(probe.leaves, 1);

  Frame([](Input& in) { in.PointerMove(kOnA); });
  Frame([](Input& in) { in.PointerLeftWindow(); });
  EXPECT_EQ(probe.enters, 2);
  EXPECT_EQ(probe.leaves, 2);
  EXPECT_EQ(e.ui().Hovered(), nullptr);
}

// Records every enter and leave of its object into a shared list, in order.
class PointLog : public Component {
  NB_COMPONENT(PointLog)

 public:
  // Borrowed from the test, and to be set before the first enter or leave, as both handlers write
  // through it unchecked.
  std::vector<std::string>* events = nullptr;
  void OnPointerEnter() override { events->push_back(gameObject().name + " enter"); }
  void OnPointerLeave() override { events->push_back(gameObject().name + " leave"); }
};

TEST_F(UiTest, FocusAndHeldFingersPointAsTheMouseDoes) {
  TwoButtons();
  std::vector<std::string> events;
  for (const char* name : {"A", "B"}) e.Find(name)->AddComponent<PointLog>().events = &events;
  Frame();
  // The steps run in order on one engine, each starting from the focus, mouse and fingers the last
  // one left. An object is entered when the first of these arrives and left when the last one
  // goes, so a second pointer joining or leaving raises nothing.
  struct Step {
    const char* what;
    std::function<void(Input&)> feed;
    std::vector<std::string> events;  // raised by this step
  };
  const Step steps[] = {
      {"focus arrives on A", [](Input& in) { in.KeyDown(SDLK_DOWN); }, {"A enter"}},
      {"the mouse joins it there", [](Input& in) { in.PointerMove(kOnA); }, {}},
      {"the mouse goes, the focus stays", [](Input& in) { in.PointerMove(kNowhere); }, {}},
      {"focus moves to B: leave first",
       [](Input& in) { in.KeyDown(SDLK_DOWN); },
       {"A leave", "B enter"}},
      {"a finger held on A", [](Input& in) { in.TouchBegin(1, kOnA); }, {"A enter"}},
      {"the finger slides off", [](Input& in) { in.TouchMove(1, kNowhere); }, {"A leave"}},
      {"and lifts", [](Input& in) { in.TouchEnd(1, kNowhere); }, {}},
      {"a finger on B, which has the focus", [](Input& in) { in.TouchBegin(2, kOnB); }, {}},
      {"the focus leaves, the finger stays",
       [](Input& in) {
         // Tab wraps the focus from B to A while finger 2 still rests on B, so A is entered and B
         // is not yet left.
         in.KeyDown(SDLK_TAB);
         in.TouchMove(2, kOnB);
       },
       {"A enter"}},
      {"the finger lifts from B", [](Input& in) { in.TouchEnd(2, kOnB); }, {"B leave"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    events.clear();
    Frame(s.feed);
    // Lets go of the keys so that the next step's KeyDown is a new press. Whatever this frame
    // raises counts towards the step as well.
    Frame([](Input& in) { in.ReleaseAllKeys(); });
    EXPECT_EQ(events, s.events);
  }
  EXPECT_TRUE(e.ui().Pointed(*e.Find("A")));  // the focus
  EXPECT_FALSE(e.ui().Pointed(*e.Find("B")));
}

TEST_F(UiTest, InputFieldTakesTypedTextAndMirrorsIt) {
  Canvas& c = AddCanvas(e, "Canvas", 0, true);
  InputField& field = AddInputField(c.gameObject(), "Name", {400, 300, 480, 64}, "Your name");
  // The limit counts code points, not bytes: the full text below has five of them in eleven bytes.
  field.characterLimit = 5;
  Text* placeholder = e.Find("Name Placeholder")->GetComponent<Text>();
  Text* shown = e.Find("Name Text")->GetComponent<Text>();
  ASSERT_EQ(field.Placeholder(), placeholder);
  ASSERT_EQ(field.TextChild(), shown);

  // A screen with a field focuses it when it comes up.
  Frame();
  EXPECT_TRUE(field.Focused());
  // Takes back the focus the field got by itself; the frame after this must not hand it over
  // again.
  e.ui().ClearFocus();
  Frame([](Input& in) { in.Text("ignored"); });  // not focused now
  EXPECT_EQ(field.text, "");
  EXPECT_TRUE(placeholder->enabled);

  Frame([](Input& in) { in.PointerButton(true, {500, 330}); });
  Frame([](Input& in) { in.PointerButton(false, {500, 330}); });
  ASSERT_TRUE(field.Focused());

  struct Step {
    const char* typed;
    int backspaces;
    const char* expect;
  };
  const Step steps[] = {
      {"Zo\xC3\xAB", 0, "Zo\xC3\xAB"},  // two-byte letter counts once
      {"\xE2\x82\xAC\xF0\x9F\x98\x80xyz", 0, "Zo\xC3\xAB\xE2\x82\xAC\xF0\x9F\x98\x80"},  // limit 5
      {"", 1, "Zo\xC3\xAB\xE2\x82\xAC"},  // a four-byte code point goes whole
      {"", 1, "Zo\xC3\xAB"},
      {"\t\n!", 0, "Zo\xC3\xAB!"},  // control characters dropped
      {"", 3, "Z"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.expect);
    for (int i = 0; i < s.backspaces; ++i) Key(SDLK_BACKSPACE);
    // Steps that just delete have no text, and so feed no text event.
    if (*s.typed != '\0') Frame([&s](Input& in) { in.Text(s.typed); });
    EXPECT_EQ(field.text, s.expect);
    EXPECT_EQ(shown->text, s.expect);
    // Holds after each step because none of them empties the field; the last still leaves "Z".
    EXPECT_FALSE(placeholder->enabled);
  }
  Key(SDLK_BACKSPACE);
  Key(SDLK_BACKSPACE);  // on empty text: nothing
  EXPECT_EQ(shown->text, "");
  EXPECT_TRUE(placeholder->enabled);

  // Text set by the game shows too; a press elsewhere takes the focus away.
  field.text = "Ann";
  Frame([](Input& in) { in.PointerButton(true, kNowhere); });
  // The focus went with the press, one frame earlier, so the "x" that comes with the release must
  // not turn "Ann" into "Annx".
  Frame([](Input& in) {
    in.PointerButton(false, kNowhere);
    in.Text("x");
  });
  EXPECT_FALSE(field.Focused());
  EXPECT_EQ(shown->text, "Ann");
}

}  // namespace
}  // namespace engine
