/*
 * Builds the settings panel and its key-capture card, and hands their widgets to a SettingsScreen
 * component. The left column comes from two small tables of member pointers, the right one from
 * the list of actions. Each button calls back into the component, which also holds the value
 * texts, toggle captions and key captions that are created empty here.
 */
#include <string>

#include "platform/settings.h"
#include "rules/state/Controls.h"
#include "scenes/common.h"
#include "screens/panels/SettingsScreen.h"

namespace nibbo::scene {

namespace {

// Above every in-game panel, below nothing the player can open from it.
constexpr int kSettingsOrder = 40;
constexpr engine::Rect kBox{190, 24, 900, 672};
constexpr float kRowTop = 112.0f;
constexpr float kRowPitch = 64.0f;
constexpr float kRowHeight = 52.0f;
// The box runs from 190 to 1090. The columns, 236 to 616 and 666 to 1046, lie inside it with 50
// between them.
constexpr float kLeft = 236.0f;
constexpr float kRight = 666.0f;
constexpr float kColumnWidth = 380.0f;

// Row 0 starts at 112 and row 6 at 112 + 6 * 64 = 496. A row is 52 high, which leaves a gap of 12
// before the next.
float Row(int i) {
  return kRowTop + kRowPitch * static_cast<float>(i);
}

}  // namespace

SettingsScreen& AddSettingsScreen(engine::Engine& e, engine::Canvas* opener,
                                  const std::string& openerControl) {
  engine::Canvas& canvas = AddPanel(e, "Settings Canvas", kSettingsOrder, "SETTINGS", kBox);
  engine::GameObject& root = canvas.gameObject();
  auto& screen = root.AddComponent<SettingsScreen>();
  // The button callbacks run long after this function has returned, so they capture this pointer
  // by value. The component and the buttons are added to the same root object.
  SettingsScreen* s = &screen;
  screen.canvas = &canvas;
  screen.opener = opener;
  screen.openerControl = openerControl;
  auto label = [&root](const std::string& name, engine::Rect r, const std::string& text) {
    return &engine::AddText(root, name, r, text, 26, kNeon, engine::TextAlign::Left);
  };
  // Makes a button with an empty caption and returns the caption's Text, to be set at once or kept
  // for later. It relies on AddButton making the caption the button's first child.
  auto button = [&root](const std::string& name, engine::Rect r, std::function<void()> fn) {
    engine::Button& b = engine::AddButton(root, name, r, "", std::move(fn));
    return b.gameObject().Children().front()->GetComponent<engine::Text>();
  };

  // Left: sound and picture, in the order Tab and Down walk them.
  struct Volume {
    const char* name;
    // The member pointers let one loop serve both volumes: step is called with -1 or 1, and value
    // is the field that receives the number's text.
    void (SettingsScreen::*step)(int);
    engine::Text* SettingsScreen::*value;
  };
  const Volume volumes[] = {
      {"Music", &SettingsScreen::StepMusic, &SettingsScreen::musicValue},
      {"Effects", &SettingsScreen::StepEffects, &SettingsScreen::effectsValue}};
  // Both loops below share this counter, so the toggles continue under the volumes: rows 0 and 1,
  // then 2 to 6. The last ends at 548, just above the message at 560.
  int row = 0;
  for (const Volume& v : volumes) {
    const float y = Row(row++);
    const std::string name = v.name;
    label(name + " Label", {kLeft, y, 140, kRowHeight}, name);
    // The step is copied into the callback, because the table it comes from is gone once this
    // function returns.
    button(name + " Down Button", {kLeft + 150, y, 64, kRowHeight}, [s, step = v.step] {
      (s->*step)(-1);
    })->text = "-";
    screen.*v.value =
        &engine::AddText(root, name + " Value", {kLeft + 218, y, 92, kRowHeight}, "", 26, kWhite);
    button(name + " Up Button", {kLeft + 316, y, 64, kRowHeight}, [s, step = v.step] {
      (s->*step)(1);
    })->text = "+";
  }
  struct Toggle {
    const char* name;
    void (SettingsScreen::*toggle)();
    engine::Text* SettingsScreen::*label;
  };
  const Toggle toggles[] = {
      {"Mute Button", &SettingsScreen::ToggleMute, &SettingsScreen::muteLabel},
      {"Fullscreen Button", &SettingsScreen::ToggleFullscreen, &SettingsScreen::fullscreenLabel},
      {"Vsync Button", &SettingsScreen::ToggleVsync, &SettingsScreen::vsyncLabel},
      {"Light Button", &SettingsScreen::ToggleLight, &SettingsScreen::lightLabel},
      {"View Button", &SettingsScreen::ToggleView, &SettingsScreen::viewLabel},
  };
  for (const Toggle& t : toggles) {
    screen.*t.label = button(t.name, {kLeft, Row(row++), kColumnWidth, kRowHeight},
                             [s, fn = t.toggle] { (s->*fn)(); });
  }

  // Right: the keys, two per action.
  for (int a = 0; a < kActionCount; ++a) {
    const auto action = static_cast<Action>(a);
    const std::string name = ActionName(action);
    const float y = Row(a);
    label(name + " Keys Label", {kRight, y, 120, kRowHeight}, name);
    for (int slot = 0; slot < engine::kKeySlots; ++slot) {
      // Slot 0 starts at 790 and slot 1 at 920. At 124 wide, the second ends at 1044, within the
      // column's 1046.
      const float x = kRight + 124 + static_cast<float>(slot) * 130;
      screen.keyLabels[static_cast<size_t>(a)][static_cast<size_t>(slot)] =
          button("Key " + name + " " + std::to_string(slot + 1) + " Button",
                 {x, y, 124, kRowHeight}, [s, action, slot] { s->StartCapture(action, slot); });
    }
  }
  // The key rows use indices 0 to kActionCount - 1, so kActionCount is the first free row.
  button("Reset Keys Button", {kRight, Row(kActionCount), kColumnWidth, kRowHeight}, [s] {
    s->ResetKeys();
  })->text = "Reset keys";
  engine::AddText(root, "Keys Note", {kRight, Row(kActionCount + 1), kColumnWidth, 40},
                  "Escape pauses and goes back too", 20, kNeon, engine::TextAlign::Left);

  screen.message = &engine::AddText(root, "Settings Message", {kLeft, 560, 810, 40}, "", 24, kGold);
  button("Settings Back Button", {490, 612, 300, 60}, [s] { s->Close(); })->text = "Back";

  // The key capture: a modal card with nothing to press, so that neither
  // the arrows nor Enter work the screen beneath while a key is awaited.
  engine::Canvas& capture = engine::AddCanvas(e, "Key Capture Canvas", kSettingsOrder + 1, false);
  capture.dim = {0, 0, 0, 170};
  engine::AddImage(capture.gameObject(), "Key Capture Panel", {390, 280, 500, 160}, "panel");
  screen.captureText = &engine::AddText(capture.gameObject(), "Key Capture Text",
                                        {410, 290, 460, 140}, "", 28, kWhite);
  screen.captureText->wrap = true;
  screen.captureCanvas = &capture;
  // The panel is handed over closed, so adding it to a scene shows nothing yet.
  canvas.enabled = false;
  return screen;
}

}  // namespace nibbo::scene
