/*
 * Shows the settings store and writes changes straight back to it: a control changes the store,
 * then Refresh rereads the labels from there. Binding a key is a mode of its own, which
 * StartCapture enters, the frame step feeds with the next key and EndCapture leaves with a note.
 * Closing the screen or ending a capture records the frame number, so other code can tell that
 * this frame's press is used up.
 */
#include "screens/panels/SettingsScreen.h"

#include "platform/settings.h"
#include "platform/ui.h"
#include "rules/state/Look.h"

namespace nibbo {

namespace {

void SetText(engine::Text* t, const std::string& value) {
  // Writes only on a difference, so a refresh leaves unchanged labels untouched.
  if (t != nullptr && t->text != value) t->text = value;
}

std::string OnOff(const char* what, bool on) {
  return std::string(what) + (on ? ": on" : ": off");
}

}  // namespace

bool SettingsScreen::IsOpen() const {
  return canvas != nullptr && canvas->enabled;
}

bool SettingsScreen::ConsumedThisFrame() const {
  // Zero stands for nothing consumed yet, so it never matches a frame.
  return consumedFrame_ != 0 && consumedFrame_ == engine().Frame();
}

void SettingsScreen::Open() {
  if (canvas == nullptr || IsOpen()) return;
  canvas->enabled = true;
  if (opener != nullptr) opener->enabled = false;
  // Clears the note left from an earlier visit.
  Say("");
  Refresh();
  engine().ui().Focus("Music Up Button");
}

void SettingsScreen::Close() {
  if (!IsOpen()) return;
  // Must come before the opener's focus below, because ending a capture moves the focus to a key
  // button. A capture left running would also take the first key of the next visit.
  if (capturing_) EndCapture("");
  canvas->enabled = false;
  if (opener != nullptr) opener->enabled = true;
  consumedFrame_ = engine().Frame();
  if (!openerControl.empty()) engine().ui().Focus(openerControl);
}

void SettingsScreen::StepMusic(int direction) {
  engine::Settings& s = engine().settings();
  // The direction is a sign for one step: if the step were 5, -1 would ask for 45 from 50.
  s.SetMusicVolume(s.MusicVolume() + direction * engine::Settings::kVolumeStep);
  Refresh();
}

void SettingsScreen::StepEffects(int direction) {
  engine::Settings& s = engine().settings();
  s.SetEffectsVolume(s.EffectsVolume() + direction * engine::Settings::kVolumeStep);
  Refresh();
}

void SettingsScreen::ToggleMute() {
  engine::Settings& s = engine().settings();
  s.SetMuted(!s.Muted());
  Refresh();
}

void SettingsScreen::ToggleFullscreen() {
  engine::Settings& s = engine().settings();
  s.SetFullscreen(!s.Video().fullscreen);
  Refresh();
}

void SettingsScreen::ToggleVsync() {
  engine::Settings& s = engine().settings();
  s.SetVsync(!s.Video().vsync);
  Refresh();
}

void SettingsScreen::ToggleLight() {
  engine::Settings& s = engine().settings();
  Look::SetLight(s, !Look::Of(s).light);
  SayWhenPictureChanges();
  Refresh();
}

void SettingsScreen::ToggleView() {
  engine::Settings& s = engine().settings();
  Look::SetView(s, Look::Of(s).view == CameraView::Follow ? CameraView::Whole : CameraView::Follow);
  Refresh();
}

void SettingsScreen::StartCapture(Action action, int slot) {
  capturing_ = true;
  captureAction_ = action;
  captureSlot_ = slot;
  // Notes how many presses this frame already holds, so that the frame step can pass over them.
  skipDowns_ = engine().input().KeysDown().size();
  firstCaptureFrame_ = true;
  SetText(captureText, std::string("Press a key for ") + ActionName(action) + "\n(Escape keeps " +
                           engine::KeyLabel(engine().settings().Keys().At(Id(action), slot)) + ")");
  if (captureCanvas != nullptr) captureCanvas->enabled = true;
}

void SettingsScreen::ResetKeys() {
  engine().settings().ResetKeys();
  Say("Keys back to the arrows and W A S D");
  Refresh();
}

void SettingsScreen::OnFrame() {
  if (!IsOpen()) return;
  engine::Input& in = engine().input();
  if (capturing_) {
    const auto& downs = in.KeysDown();
    // The skip applies once: with one press noted, the first check starts at index 1 and later
    // ones at 0.
    const size_t first = firstCaptureFrame_ ? skipDowns_ : 0;
    firstCaptureFrame_ = false;
    for (size_t i = first; i < downs.size(); ++i) {
      const SDL_Keycode key = downs[i];
      // Giving up is tested before Bind, so neither of these keys can be bound from here.
      if (key == SDLK_ESCAPE || key == SDLK_AC_BACK) {
        EndCapture("");
        return;
      }
      std::string problem;
      // Bind fills `problem` when it refuses a key. The capture ends either way, so another try
      // needs the key button again.
      if (engine().settings().Bind(Id(captureAction_), captureSlot_, key, problem)) {
        EndCapture(engine::KeyLabel(key) + " now does " + ActionName(captureAction_));
      } else {
        EndCapture(problem);
      }
      return;
    }
    // While the capture waits, the back handling below must not run, or Escape could close the
    // whole screen.
    return;
  }
  if (in.BackDown()) {
    Close();
    return;
  }
  // Alt+Enter or F11 may have changed the window while the screen shows.
  if (shownGeneration_ != engine().settings().Generation()) Refresh();
}

void SettingsScreen::EndCapture(const std::string& note) {
  capturing_ = false;
  consumedFrame_ = engine().Frame();
  if (captureCanvas != nullptr) captureCanvas->enabled = false;
  Say(note);
  Refresh();
  // Returns the focus to the button that began the capture. Its name counts slots from one, so
  // slot 0 ends in "1 Button".
  engine().ui().Focus(std::string("Key ") + ActionName(captureAction_) + " " +
                      std::to_string(captureSlot_ + 1) + " Button");
}

void SettingsScreen::SayWhenPictureChanges() {
  // Over a paused maze the change waits until play resumes.
  if (opener != nullptr) Say("The light and the camera change when play resumes");
}

void SettingsScreen::Say(const std::string& line) {
  SetText(message, line);
}

void SettingsScreen::Refresh() {
  const engine::Settings& s = engine().settings();
  // Remembers which state of the store the labels show; the frame step refreshes again once the
  // two differ.
  shownGeneration_ = s.Generation();
  const engine::VideoOptions v = s.Video();
  SetText(musicValue, std::to_string(s.MusicVolume()) + "%");
  SetText(effectsValue, std::to_string(s.EffectsVolume()) + "%");
  SetText(muteLabel, s.Muted() ? "Sound: muted" : "Sound: on");
  SetText(fullscreenLabel, OnOff("Full screen", v.fullscreen));
  SetText(vsyncLabel, OnOff("Vsync", v.vsync));
  const Look look = Look::Of(s);
  SetText(lightLabel, OnOff("Light", look.light));
  SetText(viewLabel, look.view == CameraView::Follow ? "Camera: follow" : "Camera: whole maze");
  // Bounded by the label table and by the store's own count, so neither is read past its end.
  for (int a = 0; a < kActionCount && a < s.Keys().Count(); ++a)
    for (int slot = 0; slot < engine::kKeySlots; ++slot)
      SetText(keyLabels[static_cast<size_t>(a)][static_cast<size_t>(slot)],
              engine::KeyLabel(s.Keys().At(a, slot)));
}

}  // namespace nibbo
