#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/assets.h"
#include "platform/math.h"
#include "platform/object.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;

namespace engine {

class Engine;
struct RenderCore;

// The picture is laid out for this view and letterboxed into the output.
inline constexpr float kViewWidth = 1280.0f;
inline constexpr float kViewHeight = 720.0f;

// The first active camera in creation order is the one drawn; its object's
// position is the centre of the view.
class Camera : public Component {
  NB_COMPONENT(Camera)

 public:
  float orthographicSize = 16.0f;  // half the view height, world units
  Color background{0, 0, 0, 255};
};

// How a drawing meets what is already there: laid over it by its alpha,
// added to it, or multiplied with it.
enum class BlendMode : uint8_t { kBlend, kAdd, kMultiply };

// Drawing in world units (y up) for WorldDrawable::Draw. Filled rects of one
// colour are batched into a single call, so thousands of them are cheap;
// within one Draw call, rects are grouped by colour (in the order each colour
// was first used) and go out before any line, sprite or text of that call.
class DrawContext {
 public:
  void FillRect(Vec2 center, Vec2 size, Color color);
  void RectOutline(Vec2 center, Vec2 size, Color color);
  void Line(Vec3 a, Vec3 b, Color color);
  // A negative size flips the sprite on that axis (as does flipX); the
  // rotation is counter-clockwise, in degrees. A missing sprite draws nothing.
  void Sprite(const std::string& name, Vec2 center, Vec2 size, Color tint = Color{},
              bool flipX = false, float rotationDeg = 0.0f);
  void Text(const std::string& text, Vec2 center, float heightWorld, Color color);
  // Triangles over `points` (world units) by `indices`, three a triangle;
  // a triangle naming a point out of range is skipped. With a texture (a
  // sprite rasterised at `texturePixels` square) `uv` runs parallel to
  // `points`; the texture spans 0..1 once and what lies beyond it is cut
  // away. Without one, the triangles are filled with `color`.
  void Geometry(std::span<const Vec2> points, std::span<const Vec2> uv,
                std::span<const int> indices, const std::string& texture, int texturePixels,
                Color color, BlendMode blend);
  // Until EndLayer, drawing goes into an offscreen picture the size of the
  // output, cleared to `clear`; EndLayer lays that over the frame with
  // `blend`. Layers do not nest (a second BeginLayer is ignored). False when
  // the picture cannot be made (logged once); drawing then goes to the frame.
  bool BeginLayer(Color clear);
  void EndLayer(BlendMode blend);

  float PixelsPerUnit() const;
  // Output pixels (origin top left of the output, y down).
  Vec2 WorldToPixels(Vec2 world) const;
  Engine& engine() const;

 private:
  friend struct RenderCore;
  explicit DrawContext(RenderCore& core) : core_(core) {}
  RenderCore& core_;
};

// A component that draws itself into the world, ordered with the sprites by
// sortingOrder, then by creation order.
//
// `isStatic` says it neither moves nor changes its look by itself (walls,
// floor, dots). The static drawables that come first in the drawing order,
// before anything else, are drawn once into a picture a margin larger than
// the view (with the camera's background under them) and that picture is
// copied into every frame until the camera has moved past the margin or one
// of them changes: placed anew (SetPosition, SetParent, on it or an object
// above it), enabled, disabled, activated, deactivated, added or destroyed.
// One that goes away is painted over where it was drawn; anything else draws
// the picture again. Other changes to its fields are not noticed. Layers
// (DrawContext::BeginLayer) are not drawn into that picture.
class WorldDrawable : public Component {
 public:
  int sortingOrder = 0;
  bool isStatic = false;
  virtual void Draw(DrawContext& dc) = 0;
  // False for one that something else draws (a light map's lights): it
  // takes no place in the frame's order.
  virtual bool InFrame() const { return true; }
};

// Drawing in the logical 1280x720 view (origin top left, y down) for UI
// elements; the same batching rules as DrawContext.
class UiDrawContext {
 public:
  void FillRect(Rect r, Color color);
  void RoundedRect(Rect r, float radius, Color color);
  void RectOutline(Rect r, float thickness, Color color);
  // Stretched over r. False (and nothing drawn) when the sprite is missing.
  bool Sprite(const std::string& name, Rect r, Color tint = Color{});
  // Adds `light` over r in the sprite's shape (additive), to light it up.
  bool SpriteGlow(const std::string& name, Rect r, Color light);
  // Vertically centred in r, aligned horizontally; wrapped at r.w when
  // `wrap`. Returns the drawn width in logical pixels (0 for nothing).
  float Text(const std::string& text, Rect r, int fontSize, Color color,
             TextAlign align = TextAlign::Center, bool wrap = false);
  // The width `text` would be drawn at, in logical pixels.
  float TextWidth(const std::string& text, int fontSize);
  // Output pixels per logical pixel.
  float Scale() const;
  Engine& engine() const;

 private:
  friend struct RenderCore;
  explicit UiDrawContext(RenderCore& core) : core_(core) {}
  RenderCore& core_;
};

class Renderer {
 public:
  struct Options {
    bool headless = false;
    bool fullscreen = false;
    // The window size; headless, the size of the offscreen picture.
    int width = 1280;
    int height = 720;
    std::string title = "Nibbo";
    // Present in step with the display, where the driver can.
    bool vsync = true;
    // An image file (PNG or SVG) for the window's icon; empty for none.
    std::string icon;
  };

  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Windowed: a resizable window (initialises SDL video and turns text input
  // off). Headless: an offscreen picture drawn in software, with no window
  // and no SDL video needed. False, with the reason logged, on failure.
  bool Init(const Options& options);
  void Shutdown();
  bool Ready() const;
  bool Headless() const;

  // Clear, world (camera, sprites and drawables, debug lines), UI canvases,
  // present.
  void Draw(Engine& engine);
  // Writes the last drawn frame as a PNG. False (logged) on failure.
  // Windowed, the presented picture cannot be read back, so the frame is
  // drawn once more first: the engine of the last Draw must still be alive.
  bool SaveScreenshot(const std::string& pngPath);
  // A copy of the last drawn frame (drawn once more when windowed, as for
  // SaveScreenshot), for the caller to write where and when it likes and to
  // free with SDL_FreeSurface; null (logged) on failure.
  SDL_Surface* CaptureFrame();

  // Desktop full screen (the picture letterboxed) or a window.
  void SetFullscreen(bool on);
  bool Fullscreen() const;
  // False when the driver cannot switch (the loop then paces itself).
  bool SetVsync(bool on);
  // The display's refresh rate in Hz; 60 when the display does not say.
  int RefreshRate() const;
  // A short line drawn over everything for `seconds` of wall time.
  void ShowNote(std::string text, double seconds);

  // Window coordinates (as SDL reports mouse positions) to logical view
  // pixels, through the letterbox; points in the bars fall outside 0..1280 x
  // 0..720.
  Vec2 WindowToLogical(float px, float py) const;
  // A position normalised to the window (0..1, as SDL reports touches) to
  // logical view pixels.
  Vec2 NormalizedToLogical(float nx, float ny) const;
  // The window or output changed size: lay out again and drop textures
  // rasterised for the old size. Draw also notices a change on its own.
  void OnResize();
  // What render targets held is gone: pictures kept in them are drawn again.
  void TargetsLost();

  int OutputWidth() const;
  int OutputHeight() const;
  // The letterboxed view in output pixels.
  Rect ViewportPixels() const;
  // Output pixels per logical pixel.
  float Scale() const;

  SDL_Window* Window() const;
  SDL_Renderer* SdlRenderer() const;
  Assets& assets();

 private:
  std::unique_ptr<RenderCore> core_;
};

}  // namespace engine
