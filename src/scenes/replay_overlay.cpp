/*
 * Puts a label and a progress bar over the replay and widens the bar as the engine's frames pass.
 * AddReplayOverlay records the start frame, the length and the full width; OnFrame then sets the
 * width from Progress.
 */
#include "scenes/replay_overlay.h"

#include <algorithm>

#include "platform/ui.h"
#include "scenes/common.h"

namespace nibbo::scene {

float ReplayOverlay::Progress() const {
  const uint64_t now = engine().Frame();
  // The subtraction is unsigned: a current frame before the start would wrap to a huge count, so
  // it counts as 0.
  const uint64_t played = now > fromFrame ? now - fromFrame : 0;
  // 150 frames played of 600 give 0.25. A length of 0 divides by 1 instead, and past the end the
  // result stays at 1.
  return std::clamp(static_cast<float>(played) / static_cast<float>(std::max<uint64_t>(frames, 1)),
                    0.0f, 1.0f);
}

void ReplayOverlay::OnFrame() {
  if (bar != nullptr) bar->rect.w = barWidth * Progress();
}

ReplayOverlay& AddReplayOverlay(engine::Engine& e, uint64_t frames, const std::string& label) {
  // Top right, where the maze's band has room and other screens keep clear.
  constexpr engine::Rect kLabel{1000, 4, 130, 36};
  constexpr engine::Rect kTrack{1136, 17, 132, 10};
  engine::Canvas& canvas = engine::AddCanvas(e, "Replay Canvas", 90, true);
  canvas.keyboardNavigation = false;
  e.DontDestroyOnLoad(canvas.gameObject());
  engine::GameObject& root = canvas.gameObject();
  engine::AddImage(root, "Replay Backing", {kLabel.x - 6, 0, 1280 - kLabel.x + 6, 44}, "",
                   {8, 11, 30, 230})
      .raycastTarget = false;
  engine::AddText(root, "Replay Text", kLabel, label, 26, kPink).raycastTarget = false;
  engine::AddImage(root, "Replay Track", kTrack, "", {50, 60, 100, 255}).raycastTarget = false;
  engine::Image& bar =
      engine::AddImage(root, "Replay Progress", {kTrack.x, kTrack.y, 0, kTrack.h}, "", kNeon);
  bar.raycastTarget = false;
  auto& overlay = root.AddComponent<ReplayOverlay>();
  overlay.fromFrame = e.Frame();
  overlay.frames = frames;
  overlay.bar = &bar;
  overlay.barWidth = kTrack.w;
  return overlay;
}

}  // namespace nibbo::scene
