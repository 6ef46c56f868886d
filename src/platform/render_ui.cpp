/*
 * Turns drawing calls in logical view units into output pixels and passes them to the RenderCore
 * that the context refers to. Rectangles are added to the core, while sprites and text call Flush
 * first, so that what was added earlier lies beneath them. Text measures are divided by the scale
 * again, so callers work in logical units throughout.
 */
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/render_core.h"

namespace engine {

// ---------------------------------------------------------------------------
// UiDrawContext

void UiDrawContext::FillRect(Rect r, Color color) {
  core_.AddRect(color, core_.LogicalToPixels(r));
}

void UiDrawContext::RoundedRect(Rect r, float radius, Color color) {
  core_.DrawRoundedRect(core_.LogicalToPixels(r), radius * core_.scale, color);
}

void UiDrawContext::RectOutline(Rect r, float thickness, Color color) {
  const SDL_FRect p = core_.LogicalToPixels(r);
  // At least one whole pixel, so a thin outline does not vanish at a small scale: 1 at scale 0.4
  // rounds to 0 and becomes 1.
  const float t = std::max(1.0f, std::round(thickness * core_.scale));
  core_.AddRect(color, {p.x, p.y, p.w, t});
  core_.AddRect(color, {p.x, p.y + p.h - t, p.w, t});
  // The sides run between the top and bottom strips, so a translucent colour is not laid twice on
  // the corners.
  core_.AddRect(color, {p.x, p.y + t, t, p.h - 2 * t});
  core_.AddRect(color, {p.x + p.w - t, p.y + t, t, p.h - 2 * t});
}

bool UiDrawContext::Sprite(const std::string& name, Rect r, Color tint) {
  if (name.empty()) return false;
  core_.Flush();
  const SDL_FRect p = core_.LogicalToPixels(r);
  return core_.CopySprite(name, p.x + p.w * 0.5f, p.y + p.h * 0.5f, p.w, p.h, tint, false, false,
                          0.0f);
}

bool UiDrawContext::SpriteGlow(const std::string& name, Rect r, Color light) {
  if (name.empty()) return false;
  core_.Flush();
  const SDL_FRect p = core_.LogicalToPixels(r);
  return core_.CopySprite(name, p.x + p.w * 0.5f, p.y + p.h * 0.5f, p.w, p.h, light, false, false,
                          0.0f, true);
}

float UiDrawContext::Text(const std::string& text, Rect r, int fontSize, Color color,
                          TextAlign align, bool wrap) {
  RenderCore& c = core_;
  c.Flush();
  const float s = c.scale;
  // The image is made at output size. At scale 2 a 200 wide rectangle is 400 pixels; an image of
  // 100 starts 150 in when centred, 300 in when right-aligned, and 50 is returned.
  const int px = static_cast<int>(std::lround(static_cast<float>(fontSize) * s));
  const int wrapPx = wrap ? static_cast<int>(std::lround(r.w * s)) : 0;
  const Assets::TextImage* image = c.assets->Text(text, px, wrapPx, align);
  if (image == nullptr) return 0.0f;
  const float x0 = c.offX + r.x * s;
  const float w = r.w * s;
  const auto iw = static_cast<float>(image->w);
  float x = x0;
  if (align == TextAlign::Center) x = x0 + (w - iw) * 0.5f;
  if (align == TextAlign::Right) x = x0 + w - iw;
  const float y = c.offY + r.y * s + (r.h * s - static_cast<float>(image->h)) * 0.5f;
  c.CopyText(*image, x, y, color);
  return iw / s;
}

float UiDrawContext::TextWidth(const std::string& text, int fontSize) {
  // Rounds the font size just as Text does, so that both ask for the same pixel size.
  const int px = static_cast<int>(std::lround(static_cast<float>(fontSize) * core_.scale));
  const Assets::TextImage* image = core_.assets->Text(text, px);
  return image != nullptr ? static_cast<float>(image->w) / core_.scale : 0.0f;
}

float UiDrawContext::Scale() const {
  return core_.scale;
}

Engine& UiDrawContext::engine() const {
  return *core_.engine;
}

}  // namespace engine
