// The renderer's state, shared by the files that draw: the window and the
// frame (render.cpp), the draw list (render_draw_list.cpp), the still picture
// (render_still.cpp), the CPU rasteriser (render_cpu.cpp) and the UI drawing
// (render_ui.cpp). Internal to the platform layer: nothing outside it
// includes this.
#pragma once

#include <SDL.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/assets.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace engine {

struct RenderCore {
  RenderCore() : world(*this), ui(*this) {}

  // --- setup ---
  SDL_Window* window = nullptr;
  SDL_Renderer* sdl = nullptr;
  SDL_Surface* surface = nullptr;  // the headless picture
  bool headless = false;
  bool videoInit = false;
  std::unique_ptr<Assets> assets;

  // --- layout: the letterboxed view in output pixels ---
  int outW = static_cast<int>(kViewWidth);
  int outH = static_cast<int>(kViewHeight);
  int winW = static_cast<int>(kViewWidth);
  int winH = static_cast<int>(kViewHeight);
  float scale = 1.0f;
  float offX = 0.0f;
  float offY = 0.0f;

  // --- the note over everything (a saved screenshot) ---
  std::string note;
  uint64_t noteUntil = 0;  // SDL ticks, ms
  void DrawNote();

  // --- the frame being drawn ---
  Engine* engine = nullptr;
  Engine* lastEngine = nullptr;
  bool software = false;  // the renderer draws on the CPU
  float ppu = 1.0f;       // output pixels per world unit
  // A world point w is drawn at (w.x * ppu - originX, -w.y * ppu - originY)
  // and edges are rounded before the origin is taken off. The origin is a
  // whole number of pixels, so the world lands on the same pixels relative
  // to itself wherever the camera stands: a picture of part of it drawn
  // earlier matches, shifted by whole pixels, what drawing it now gives.
  double originX = 0.0;
  double originY = 0.0;
  float SnapX(double worldPixels) const {
    return static_cast<float>(std::round(worldPixels) - originX);
  }
  float SnapY(double worldPixels) const {
    return static_cast<float>(std::round(worldPixels) - originY);
  }
  // Where drawing shows (the view, or the static picture while it is drawn)
  // and, while part of that picture is painted over, the part worth drawing.
  SDL_Rect area{};
  SDL_Rect cull{};
  bool drawingStill = false;
  bool Culled(const SDL_FRect& r) const {
    return drawingStill &&
           (r.x >= static_cast<float>(cull.x + cull.w) ||
            r.y >= static_cast<float>(cull.y + cull.h) || r.x + r.w <= static_cast<float>(cull.x) ||
            r.y + r.h <= static_cast<float>(cull.y));
  }
  // While a static drawable is drawn into the picture: the pixels it covers.
  bool recording = false;
  SDL_Rect recorded{};
  void Record(const SDL_FRect& r);
  void RecordAll() { Record({0.0f, 0.0f, static_cast<float>(area.w), static_cast<float>(area.h)}); }

  // The static drawables that come first in the drawing order, drawn once
  // over the camera's background into a picture a margin larger than the
  // view on every side (see WorldDrawable::isStatic).
  struct StillEntry {
    const WorldDrawable* drawable;
    ObjectId object;
    SDL_Rect box;  // what it covered in the picture
  };
  struct Still {
    SDL_Texture* texture = nullptr;
    bool failed = false;
    bool valid = false;
    int w = 0;
    int h = 0;
    // What it was drawn for.
    uint64_t engine = 0;
    const Camera* camera = nullptr;
    Color background;
    float ppu = 0.0f;
    SDL_Rect view{};
    double originX = 0.0;  // the frame's origin it was drawn at
    double originY = 0.0;
    uint64_t placements = 0;          // the engine's count when last checked
    std::vector<StillEntry> entries;  // in drawing order
  };
  Still still;
  std::vector<size_t> gone;  // entries no longer drawn, kept for a steady frame
  // More than this many gone at once: drawn again whole.
  static constexpr size_t kMostPaintedOver = 16;
  void DropStill() {
    if (still.texture != nullptr) SDL_DestroyTexture(still.texture);
    still.texture = nullptr;
    still.valid = false;
    still.entries.clear();
  }
  bool DrawStill(Engine& e, const Camera& camera, size_t count);
  bool BeginStill(double pictureOriginX, double pictureOriginY, int marginX, int marginY);
  void EndStill(double frameOriginX, double frameOriginY);
  // Draws from now on into `target` (nullptr: the window), clipped to
  // `clip` (nullptr: not clipped); false when the target cannot be drawn into.
  bool SetTarget(SDL_Texture* target, const SDL_Rect* clip);

  // Filled rects waiting to go out, one bucket per colour.
  struct Bucket {
    Color color;
    std::vector<SDL_FRect> rects;
  };
  std::vector<Bucket> buckets;
  size_t bucketsUsed = 0;
  size_t lastBucket = 0;

  // Per-frame lists, kept so that a steady frame does not allocate.
  std::vector<Camera*> cameras;
  std::vector<WorldDrawable*> drawables;
  std::vector<std::pair<int, uint32_t>> order;
  UiDrawList uiList;
  std::vector<SDL_Vertex> geometry;

  // The offscreen picture of DrawContext::BeginLayer, made at the output's
  // size on first use.
  SDL_Texture* layerTexture = nullptr;
  bool inLayer = false;
  bool layerFailed = false;
  // Drawing into memory, a layer is a picture of our own at half the
  // output's size, drawn and laid over on the CPU: the software renderer's
  // own triangles and blended copies cost ten times as much. Only meshes
  // (Geometry) go into it.
  bool CpuLayers() const { return headless && surface != nullptr; }
  std::vector<uint32_t> cpuLayer;
  std::vector<uint64_t> wide;  // one row of it at the output's width, two pixels a word
  int cpuW = 0;
  int cpuH = 0;
  void CpuTriangle(const SDL_Vertex* v, const SDL_Surface* tex, BlendMode blend);
  void CpuLayOver(BlendMode blend);
  void DropLayer() {
    if (layerTexture != nullptr) SDL_DestroyTexture(layerTexture);
    layerTexture = nullptr;
    inLayer = false;
  }

  DrawContext world;
  UiDrawContext ui;

  void Layout();
  SDL_Rect ViewportRect() const {
    return {static_cast<int>(offX), static_cast<int>(offY),
            static_cast<int>(std::lround(kViewWidth * scale)),
            static_cast<int>(std::lround(kViewHeight * scale))};
  }
  void RenderFrame(Engine& e);
  void DrawWorld(Engine& e, const Camera& camera);
  void DrawUi(Engine& e);

  Vec2 WorldToPixels(Vec2 w) const {
    return {static_cast<float>(static_cast<double>(w.x) * ppu - originX),
            static_cast<float>(-static_cast<double>(w.y) * ppu - originY)};
  }
  SDL_FRect LogicalToPixels(Rect r) const {
    // Edges snap to whole pixels, so that neighbouring rects meet without
    // seams or overlaps.
    const float x0 = std::round(offX + r.x * scale);
    const float y0 = std::round(offY + r.y * scale);
    const float x1 = std::round(offX + (r.x + r.w) * scale);
    const float y1 = std::round(offY + (r.y + r.h) * scale);
    return {x0, y0, x1 - x0, y1 - y0};
  }
  bool OffView(float cx, float cy, float radius) const {
    const SDL_Rect& v = area;
    return cx + radius < static_cast<float>(v.x) || cy + radius < static_cast<float>(v.y) ||
           cx - radius > static_cast<float>(v.x + v.w) ||
           cy - radius > static_cast<float>(v.y + v.h);
  }

  void AddRect(Color c, const SDL_FRect& r);
  void Flush();
  void DrawRoundedRect(SDL_FRect r, float radius, Color c);
  // Centred on (cx, cy) at w x h output pixels; false when the sprite is missing.
  bool CopySprite(const std::string& name, float cx, float cy, float w, float h, Color tint,
                  bool flipX, bool flipY, float angleClockwise, bool additive = false);
  // The same at `dst`, whole pixels of the sprite's rasterised size.
  bool CopySpriteTo(const std::string& name, const SDL_FRect& dst, Color tint, bool flipX,
                    bool flipY, float angleClockwise, bool additive);
  void CopyText(const Assets::TextImage& image, float x, float y, Color c);
};

inline SDL_BlendMode ToSdl(BlendMode b) {
  switch (b) {
    case BlendMode::kAdd:
      return SDL_BLENDMODE_ADD;
    case BlendMode::kMultiply:
      return SDL_BLENDMODE_MOD;
    case BlendMode::kBlend:
      break;
  }
  return SDL_BLENDMODE_BLEND;
}

}  // namespace engine
