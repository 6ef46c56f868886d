#pragma once

#include <array>
#include <string>

#include "platform/engine.h"
#include "platform/input.h"
#include "rules/state/Controls.h"

namespace engine {
class Canvas;
class Text;
}  // namespace engine

namespace nibbo {

// The settings screen over the menu or the pause screen: volumes, mute, the
// window, the picture and the keys. Every change goes to the settings store
// at once. A key button waits for the next key (Escape gives up); a key that
// is reserved or already does something is refused with a line on the screen.
class SettingsScreen : public engine::Component {
  NB_COMPONENT(SettingsScreen)

 public:
  engine::Canvas* canvas = nullptr;
  // Shown while a key button waits for its key.
  engine::Canvas* captureCanvas = nullptr;
  engine::Text* captureText = nullptr;
  engine::Text* message = nullptr;
  engine::Text* musicValue = nullptr;
  engine::Text* effectsValue = nullptr;
  engine::Text* muteLabel = nullptr;
  engine::Text* fullscreenLabel = nullptr;
  engine::Text* vsyncLabel = nullptr;
  engine::Text* lightLabel = nullptr;
  engine::Text* viewLabel = nullptr;
  std::array<std::array<engine::Text*, engine::kKeySlots>, kActionCount> keyLabels{};
  // Hidden while the settings show and shown again after (the pause screen);
  // null over the menu, which stays beneath.
  engine::Canvas* opener = nullptr;
  // Focused again when the screen closes.
  std::string openerControl;

  bool IsOpen() const;
  // The screen closed, or a key was taken, during this frame: the Escape or
  // key that did it is spent.
  bool ConsumedThisFrame() const;

  void Open();
  void Close();
  void StepMusic(int direction);
  void StepEffects(int direction);
  void ToggleMute();
  void ToggleFullscreen();
  void ToggleVsync();
  void ToggleLight();
  void ToggleView();
  void StartCapture(Action action, int slot);
  void ResetKeys();

  void OnFrame() override;
  // Waiting for the key of a binding: the window's own keys stand aside.
  bool TakingKey() const { return capturing_ && IsOpen(); }

 private:
  void Refresh();
  void EndCapture(const std::string& note);
  void Say(const std::string& line);
  void SayWhenPictureChanges();

  bool capturing_ = false;
  Action captureAction_ = Action::Up;
  int captureSlot_ = 0;
  // Keys already down when the capture began (the Enter that pressed the
  // button) are not taken.
  size_t skipDowns_ = 0;
  bool firstCaptureFrame_ = false;
  uint64_t consumedFrame_ = 0;
  uint32_t shownGeneration_ = 0;
};

}  // namespace nibbo
