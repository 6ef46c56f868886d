#pragma once

#include <functional>
#include <string>

#include "actors/effects/BG_space_Scrolling.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "platform/sprite.h"
#include "platform/ui.h"
#include "screens/scores/ScoreEntry.h"

namespace nibbo::scene {

// Palette shared by the screens.
inline constexpr engine::Color kWhite{255, 255, 255, 255};
inline constexpr engine::Color kNeon{90, 200, 255, 255};
inline constexpr engine::Color kGold{255, 215, 90, 255};
inline constexpr engine::Color kPink{255, 120, 200, 255};
inline constexpr engine::Color kSpace{6, 8, 22, 255};

// A camera looking at `center` with `halfHeight` world units above and below.
engine::Camera& AddCamera(engine::Engine& e, engine::Vec2 center, float halfHeight,
                          engine::Color background = kSpace);

// A modal panel: a dimmed canvas with a framed box and a title, centred in the view.
engine::Canvas& AddPanel(engine::Engine& e, const std::string& canvasName, int sortOrder,
                         const std::string& title, engine::Rect box);

// A sprite on its own scene object.
engine::GameObject& AddSprite(engine::Engine& e, const std::string& name, engine::Vec2 at,
                              const std::string& sprite, engine::Vec2 size, int order = 0);

// The in-game screens of a level or a between-levels scene: "UI Manager"
// with its screen controller, the heads-up canvas with the pause control,
// and the ready, pause, quit, score-entry, message and game-over canvases.
struct InGameScreens {
  engine::GameObject* manager = nullptr;
  engine::Canvas* hud = nullptr;
};
InGameScreens AddInGameScreens(engine::Engine& e, const std::string& readyText);

// Score entry and the message box over it, as the in-game screens and the
// game-over screen show them, handed to `into`: "Score Canvas" (the name
// field, whose second text element carries the name, "Submit Button" and a
// way back named `backName`) and "Error Canvas" (its second text element
// gets the message, "Dismiss Button" closes it).
void AddScoreEntry(engine::Engine& e, score_entry::Screens& into, std::function<void()> onSubmit,
                   const std::string& backName, const std::string& backLabel,
                   std::function<void()> onBack, std::function<void()> onDismiss);

}  // namespace nibbo::scene

namespace nibbo {
class SettingsScreen;
}

namespace nibbo::scene {

// The settings screen ("Settings Canvas", hidden) and its key-capture card.
// `opener` (may be null) hides while it shows; `openerControl` gets the
// focus back when it closes.
SettingsScreen& AddSettingsScreen(engine::Engine& e, engine::Canvas* opener,
                                  const std::string& openerControl);

// The way back from a page to the menu: Escape, Backspace, the phone's back
// key or the pad's B (which arrives as Escape). Pages without a text field
// only: there Backspace deletes.
bool PageBackDown(const engine::Input& in);

// Leaves its page for the menu on the way back.
class LeavePageOnBack : public engine::Component {
  NB_COMPONENT(LeavePageOnBack)

 public:
  void OnFrame() override;
};

// Stars streaming past behind a view 20 units high, `speed` units a second
// on a loop of the game clock.
BG_space_Scrolling& AddStarField(engine::Engine& e, float speed);

// The shared sound-effect source and the music player (which survives scene
// loads; a second copy removes itself).
void AddAudio(engine::Engine& e);

// How every scene out in space starts: a camera on a view 20 units high,
// the audio, and the starry backdrop behind everything.
void AddSpaceStart(engine::Engine& e);

}  // namespace nibbo::scene

namespace nibbo {
// Swipe steering: on where the device has a touch screen, or when asked.
bool TouchControls(engine::Engine& e);
void ForceTouchControls(engine::Engine& e, bool on);
}  // namespace nibbo
