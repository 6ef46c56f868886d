#include "platform/render.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/ads.h"
#include "platform/engine.h"
#include "platform/log.h"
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

// ---------------------------------------------------------------------------
// Layout and batching

void RenderCore::Layout() {
  int w = outW;
  int h = outH;
  if (headless && surface != nullptr) {
    w = surface->w;
    h = surface->h;
    winW = w;
    winH = h;
  } else if (sdl != nullptr) {
    SDL_GetRendererOutputSize(sdl, &w, &h);
    if (window != nullptr) SDL_GetWindowSize(window, &winW, &winH);
  }
  if (w <= 0 || h <= 0) return;  // minimised: keep the old layout
  if (w == outW && h == outH && assets != nullptr) return;
  const bool resized = w != outW || h != outH;
  outW = w;
  outH = h;
  scale = std::min(static_cast<float>(w) / kViewWidth, static_cast<float>(h) / kViewHeight);
  offX = std::floor((static_cast<float>(w) - kViewWidth * scale) * 0.5f);
  offY = std::floor((static_cast<float>(h) - kViewHeight * scale) * 0.5f);
  // Sprites and text were rasterised for the old size.
  if (resized && assets != nullptr) assets->Clear();
  if (resized) {
    DropLayer();
    DropStill();
  }
}

void RenderCore::Record(const SDL_FRect& r) {
  const int x0 = std::max(static_cast<int>(std::floor(r.x)), 0);
  const int y0 = std::max(static_cast<int>(std::floor(r.y)), 0);
  const int x1 = std::min(static_cast<int>(std::ceil(r.x + r.w)), area.w);
  const int y1 = std::min(static_cast<int>(std::ceil(r.y + r.h)), area.h);
  if (x0 >= x1 || y0 >= y1) return;
  if (recorded.w <= 0 || recorded.h <= 0) {
    recorded = {x0, y0, x1 - x0, y1 - y0};
    return;
  }
  const int rx1 = std::max(recorded.x + recorded.w, x1);
  const int ry1 = std::max(recorded.y + recorded.h, y1);
  recorded.x = std::min(recorded.x, x0);
  recorded.y = std::min(recorded.y, y0);
  recorded.w = rx1 - recorded.x;
  recorded.h = ry1 - recorded.y;
}

void RenderCore::AddRect(Color c, const SDL_FRect& r) {
  if (r.w <= 0.0f || r.h <= 0.0f || c.a == 0) return;
  if (Culled(r)) return;
  if (recording) Record(r);
  if (lastBucket < bucketsUsed && buckets[lastBucket].color == c) {
    buckets[lastBucket].rects.push_back(r);
    return;
  }
  for (size_t i = 0; i < bucketsUsed; ++i) {
    if (buckets[i].color == c) {
      buckets[i].rects.push_back(r);
      lastBucket = i;
      return;
    }
  }
  if (bucketsUsed == buckets.size()) buckets.emplace_back();
  Bucket& b = buckets[bucketsUsed];
  b.color = c;
  b.rects.clear();
  b.rects.push_back(r);
  lastBucket = bucketsUsed++;
}

void RenderCore::Flush() {
  for (size_t i = 0; i < bucketsUsed; ++i) {
    Bucket& b = buckets[i];
    // Opaque rects are copied, not blended: the software renderer blends
    // every pixel even at full alpha.
    const bool opaque = b.color.a == 255;
    if (opaque) SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(sdl, b.color.r, b.color.g, b.color.b, b.color.a);
    SDL_RenderFillRectsF(sdl, b.rects.data(), static_cast<int>(b.rects.size()));
    if (opaque) SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
    b.rects.clear();
  }
  bucketsUsed = 0;
  lastBucket = 0;
}

void RenderCore::DrawRoundedRect(SDL_FRect r, float radius, Color c) {
  if (r.w <= 0.0f || r.h <= 0.0f) return;
  const float rad = std::floor(std::clamp(radius, 0.0f, std::min(r.w, r.h) * 0.5f));
  if (rad < 1.0f) {
    AddRect(c, r);
    return;
  }
  AddRect(c, {r.x, r.y + rad, r.w, r.h - 2 * rad});
  // The corners row by row: each row is inset by where the quarter circle
  // crosses its middle.
  const int rows = static_cast<int>(rad);
  for (int i = 0; i < rows; ++i) {
    const float dy = rad - (static_cast<float>(i) + 0.5f);
    const float inset = std::round(rad - std::sqrt(std::max(rad * rad - dy * dy, 0.0f)));
    const float w = r.w - 2 * inset;
    AddRect(c, {r.x + inset, r.y + static_cast<float>(i), w, 1.0f});
    AddRect(c, {r.x + inset, r.y + r.h - 1.0f - static_cast<float>(i), w, 1.0f});
  }
}

bool RenderCore::CopySprite(const std::string& name, float cx, float cy, float w, float h,
                            Color tint, bool flipX, bool flipY, float angleClockwise,
                            bool additive) {
  const int iw = static_cast<int>(std::lround(w));
  const int ih = static_cast<int>(std::lround(h));
  if (iw <= 0 || ih <= 0) return true;
  const SDL_FRect dst{std::round(cx - static_cast<float>(iw) * 0.5f),
                      std::round(cy - static_cast<float>(ih) * 0.5f), static_cast<float>(iw),
                      static_cast<float>(ih)};
  return CopySpriteTo(name, dst, tint, flipX, flipY, angleClockwise, additive);
}

bool RenderCore::CopySpriteTo(const std::string& name, const SDL_FRect& dst, Color tint, bool flipX,
                              bool flipY, float angleClockwise, bool additive) {
  if (dst.w <= 0.0f || dst.h <= 0.0f) return true;
  // Turned, it may reach as far as its half diagonal from its centre.
  const float reach =
      angleClockwise == 0.0f ? 0.0f : 0.5f * std::sqrt(dst.w * dst.w + dst.h * dst.h);
  const SDL_FRect covers =
      reach == 0.0f ? dst
                    : SDL_FRect{dst.x + dst.w * 0.5f - reach, dst.y + dst.h * 0.5f - reach,
                                2.0f * reach, 2.0f * reach};
  if (OffView(dst.x + dst.w * 0.5f, dst.y + dst.h * 0.5f,
              0.5f * std::sqrt(dst.w * dst.w + dst.h * dst.h)))
    return true;
  if (Culled(covers)) return true;
  SDL_Texture* tex = assets->Sprite(name, static_cast<int>(dst.w), static_cast<int>(dst.h));
  if (tex == nullptr) return false;
  if (recording) Record(covers);
  SDL_SetTextureColorMod(tex, tint.r, tint.g, tint.b);
  SDL_SetTextureAlphaMod(tex, tint.a);
  int flip = SDL_FLIP_NONE;
  if (flipX) flip |= SDL_FLIP_HORIZONTAL;
  if (flipY) flip |= SDL_FLIP_VERTICAL;
  if (additive) SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_ADD);
  if (flip == SDL_FLIP_NONE && angleClockwise == 0.0f)
    SDL_RenderCopyF(sdl, tex, nullptr, &dst);
  else
    SDL_RenderCopyExF(sdl, tex, nullptr, &dst, static_cast<double>(angleClockwise), nullptr,
                      static_cast<SDL_RendererFlip>(flip));
  if (additive) SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);  // the texture is shared
  return true;
}

static SDL_BlendMode ToSdl(BlendMode b) {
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

void RenderCore::CopyText(const Assets::TextImage& image, float x, float y, Color c) {
  const SDL_FRect dst{std::round(x), std::round(y), static_cast<float>(image.w),
                      static_cast<float>(image.h)};
  if (Culled(dst)) return;
  if (recording) Record(dst);
  SDL_SetTextureColorMod(image.texture, c.r, c.g, c.b);
  SDL_SetTextureAlphaMod(image.texture, c.a);
  SDL_RenderCopyF(sdl, image.texture, nullptr, &dst);
}

// ---------------------------------------------------------------------------
// The frame

void RenderCore::RenderFrame(Engine& e) {
  engine = &e;
  lastEngine = &e;
  Layout();
  assets->BeginFrame();
  const SDL_Rect view = ViewportRect();
  area = view;
  cull = view;
  cameras.clear();
  e.FindObjectsOfType<Camera>(cameras);
  auto cam = std::find_if(cameras.begin(), cameras.end(), [](Camera* c) { return c->enabled; });
  SDL_RenderSetClipRect(sdl, nullptr);
  SDL_SetRenderDrawColor(sdl, 0, 0, 0, 255);
  if (cam != cameras.end() && software) {
    // The world covers the view: drawing on the CPU, only the bars around
    // it are cleared, not the whole picture once more.
    const SDL_Rect bars[4] = {{0, 0, outW, view.y},
                              {0, view.y + view.h, outW, outH - view.y - view.h},
                              {0, view.y, view.x, view.h},
                              {view.x + view.w, view.y, outW - view.x - view.w, view.h}};
    SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
    for (const SDL_Rect& b : bars)
      if (b.w > 0 && b.h > 0) SDL_RenderFillRect(sdl, &b);
    SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
  } else {
    SDL_RenderClear(sdl);
  }
  SDL_RenderSetClipRect(sdl, &view);
  if (cam != cameras.end()) DrawWorld(e, **cam);
  if (inLayer) world.EndLayer(BlendMode::kBlend);  // a drawable left one open
  DrawUi(e);
  Flush();
  // The ad service's banners and full-screen cards lie over everything.
  e.ads().Draw(ui);
  Flush();
  DrawNote();
  SDL_RenderSetClipRect(sdl, nullptr);
}

void RenderCore::DrawNote() {
  if (note.empty()) return;
  if (SDL_GetTicks64() >= noteUntil) {
    note.clear();
    return;
  }
  constexpr int kSize = 22;
  const float w = std::min(ui.TextWidth(note, kSize) + 40.0f, kViewWidth - 40.0f);
  const Rect box{(kViewWidth - w) * 0.5f, kViewHeight - 70.0f, w, 44.0f};
  ui.RoundedRect(box, 10.0f, Color{10, 14, 36, 230});
  ui.Text(note, box, kSize, Color{255, 255, 255, 255});
  Flush();
}

void RenderCore::DrawWorld(Engine& e, const Camera& camera) {
  const SDL_Rect view = ViewportRect();
  const Vec2 at = camera.gameObject().Position().xy();
  ppu = kViewHeight * scale / (2.0f * std::max(camera.orthographicSize, 1e-3f));
  originX = std::round(static_cast<double>(at.x) * ppu - (offX + kViewWidth * scale * 0.5));
  originY = std::round(-static_cast<double>(at.y) * ppu - (offY + kViewHeight * scale * 0.5));

  drawables.clear();
  order.clear();
  e.FindObjectsOfType<WorldDrawable>(drawables);
  for (uint32_t i = 0; i < drawables.size(); ++i)
    if (drawables[i]->enabled && drawables[i]->InFrame())
      order.emplace_back(drawables[i]->sortingOrder, i);
  std::sort(order.begin(), order.end());
  size_t first = 0;
  while (first < order.size() && drawables[order[first].second]->isStatic) ++first;
  if (first == 0 || !DrawStill(e, camera, first)) {
    first = 0;
    const Color bg = camera.background;
    // Copied, not blended: blending would cost the software renderer the
    // whole view once more every frame.
    SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(sdl, bg.r, bg.g, bg.b, 255);
    SDL_RenderFillRect(sdl, &view);
    SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
  }
  for (size_t k = first; k < order.size(); ++k) {
    drawables[order[k].second]->Draw(world);
    Flush();
  }

  if (e.debug().enabled) {
    for (const DebugLine& l : e.debug().Lines()) world.Line(l.a, l.b, l.color);
  }
}

bool RenderCore::BeginStill(double pictureOriginX, double pictureOriginY, int marginX,
                            int marginY) {
  if (SDL_SetRenderTarget(sdl, still.texture) != 0) {
    still.failed = true;
    Log(std::string("Cannot draw the still part of the world apart: ") + SDL_GetError());
    return false;
  }
  const SDL_Rect view = ViewportRect();
  // The picture's pixel (0, 0) is the output's (view.x - marginX, view.y -
  // marginY) in the frame it was first drawn for.
  originX = pictureOriginX + view.x - marginX;
  originY = pictureOriginY + view.y - marginY;
  area = {0, 0, still.w, still.h};
  cull = area;
  drawingStill = true;
  SDL_RenderSetClipRect(sdl, nullptr);
  return true;
}

void RenderCore::EndStill(double frameOriginX, double frameOriginY) {
  drawingStill = false;
  recording = false;
  originX = frameOriginX;
  originY = frameOriginY;
  area = ViewportRect();
  cull = area;
  SDL_SetRenderTarget(sdl, nullptr);
  SDL_RenderSetClipRect(sdl, &area);
}

bool RenderCore::DrawStill(Engine& e, const Camera& camera, size_t count) {
  Still& s = still;
  if (s.failed) return false;
  const SDL_Rect view = ViewportRect();
  // A quarter of the view on every side: drawn again about every
  // half-view the camera travels, at 2.25 times the view's area.
  const int marginX = view.w / 4;
  const int marginY = view.h / 4;
  const int w = view.w + 2 * marginX;
  const int h = view.h + 2 * marginY;
  if (s.texture == nullptr || s.w != w || s.h != h) {
    DropStill();
    s.texture = SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (s.texture == nullptr) {
      s.failed = true;
      Log(std::string("No picture for the still part of the world: ") + SDL_GetError());
      return false;
    }
    s.w = w;
    s.h = h;
  }
  const auto sameRect = [](const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
  };
  bool keep = s.valid && s.engine == e.Serial() && s.camera == &camera &&
              s.background == camera.background && s.ppu == ppu && sameRect(s.view, view) &&
              std::abs(originX - s.originX) <= marginX && std::abs(originY - s.originY) <= marginY;
  // The drawables it holds, in order: the same, or some gone (destroyed,
  // disabled, deactivated), none placed anew since the last look.
  gone.clear();
  if (keep) {
    size_t j = 0;
    for (size_t i = 0; i < count && keep; ++i) {
      const WorldDrawable* d = drawables[order[i].second];
      const ObjectId id = d->gameObject().Id();
      while (j < s.entries.size() && !(s.entries[j].drawable == d && s.entries[j].object == id))
        gone.push_back(j++);
      keep = j < s.entries.size() && !d->gameObject().PlacedSince(s.placements);
      ++j;
    }
    while (keep && j < s.entries.size()) gone.push_back(j++);
    keep = keep && gone.size() <= kMostPaintedOver;
  }
  const double frameX = originX;
  const double frameY = originY;
  const Color bg = camera.background;
  if (!keep) {
    if (!BeginStill(frameX, frameY, marginX, marginY)) return false;
    SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(sdl, bg.r, bg.g, bg.b, 255);
    SDL_RenderFillRect(sdl, nullptr);
    SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
    s.entries.clear();
    for (size_t i = 0; i < count; ++i) {
      WorldDrawable* d = drawables[order[i].second];
      recording = true;
      recorded = {};
      d->Draw(world);
      Flush();
      recording = false;
      s.entries.push_back({d, d->gameObject().Id(), recorded});
    }
    EndStill(frameX, frameY);
    s.valid = true;
    s.engine = e.Serial();
    s.camera = &camera;
    s.background = bg;
    s.ppu = ppu;
    s.view = view;
    s.originX = frameX;
    s.originY = frameY;
  } else if (!gone.empty()) {
    // Where each one that went was drawn, the background and the others
    // again.
    if (!BeginStill(s.originX, s.originY, marginX, marginY)) return false;
    for (size_t g : gone) {
      const SDL_Rect box = s.entries[g].box;
      if (box.w <= 0 || box.h <= 0) continue;
      cull = box;
      SDL_RenderSetClipRect(sdl, &box);
      SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
      SDL_SetRenderDrawColor(sdl, bg.r, bg.g, bg.b, 255);
      SDL_RenderFillRect(sdl, &box);
      SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
      for (size_t i = 0; i < count; ++i) {
        drawables[order[i].second]->Draw(world);
        Flush();
      }
    }
    EndStill(frameX, frameY);
    for (size_t k = gone.size(); k-- > 0;)
      s.entries.erase(s.entries.begin() + static_cast<std::ptrdiff_t>(gone[k]));
  }
  s.placements = e.Placements();
  SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);
  const SDL_Rect src{marginX + static_cast<int>(originX - s.originX),
                     marginY + static_cast<int>(originY - s.originY), view.w, view.h};
  SDL_RenderCopy(sdl, s.texture, &src, &view);
  return true;
}

void RenderCore::DrawUi(Engine& e) {
  uiList.Build(e);
  const SDL_Rect view = ViewportRect();
  const SDL_FRect viewF{static_cast<float>(view.x), static_cast<float>(view.y),
                        static_cast<float>(view.w), static_cast<float>(view.h)};
  for (const UiDrawList::Layer& layer : uiList.layers) {
    if (layer.canvas->dim.a > 0) {
      AddRect(layer.canvas->dim, viewF);
      Flush();
    }
    for (uint32_t i = 0; i < layer.count; ++i) {
      uiList.elements[layer.first + i]->Draw(ui);
      // Elements overlap in child order, so each one's rects go out before
      // the next element's.
      Flush();
    }
  }
}

// ---------------------------------------------------------------------------
// DrawContext

void DrawContext::FillRect(Vec2 center, Vec2 size, Color color) {
  RenderCore& c = core_;
  const double ppu = c.ppu;
  const double cx = static_cast<double>(center.x) * ppu;
  const double cy = -static_cast<double>(center.y) * ppu;
  const double hw = std::abs(static_cast<double>(size.x)) * ppu * 0.5;
  const double hh = std::abs(static_cast<double>(size.y)) * ppu * 0.5;
  if (c.OffView(static_cast<float>(cx - c.originX), static_cast<float>(cy - c.originY),
                static_cast<float>(hw + hh)))
    return;
  const float x0 = c.SnapX(cx - hw);
  const float y0 = c.SnapY(cy - hh);
  // Thin walls keep at least a pixel.
  const float x1 = std::max(c.SnapX(cx + hw), x0 + 1.0f);
  const float y1 = std::max(c.SnapY(cy + hh), y0 + 1.0f);
  c.AddRect(color, {x0, y0, x1 - x0, y1 - y0});
}

void DrawContext::RectOutline(Vec2 center, Vec2 size, Color color) {
  RenderCore& c = core_;
  c.Flush();
  if (c.recording) c.RecordAll();
  const Vec2 p = c.WorldToPixels(center);
  const float hw = std::abs(size.x) * c.ppu * 0.5f;
  const float hh = std::abs(size.y) * c.ppu * 0.5f;
  const SDL_FRect r{std::round(p.x - hw), std::round(p.y - hh), std::round(2 * hw),
                    std::round(2 * hh)};
  SDL_SetRenderDrawColor(c.sdl, color.r, color.g, color.b, color.a);
  SDL_RenderDrawRectF(c.sdl, &r);
}

void DrawContext::Line(Vec3 a, Vec3 b, Color color) {
  RenderCore& c = core_;
  c.Flush();
  if (c.recording) c.RecordAll();
  const Vec2 pa = c.WorldToPixels(a.xy());
  const Vec2 pb = c.WorldToPixels(b.xy());
  SDL_SetRenderDrawColor(c.sdl, color.r, color.g, color.b, color.a);
  SDL_RenderDrawLineF(c.sdl, pa.x, pa.y, pb.x, pb.y);
}

void DrawContext::Sprite(const std::string& name, Vec2 center, Vec2 size, Color tint, bool flipX,
                         float rotationDeg) {
  if (name.empty()) return;
  RenderCore& c = core_;
  c.Flush();
  const float w = size.x * c.ppu;
  const float h = size.y * c.ppu;
  const int iw = static_cast<int>(std::lround(std::abs(w)));
  const int ih = static_cast<int>(std::lround(std::abs(h)));
  if (iw <= 0 || ih <= 0) return;
  const double px = static_cast<double>(center.x) * c.ppu;
  const double py = -static_cast<double>(center.y) * c.ppu;
  const SDL_FRect dst{c.SnapX(px - iw * 0.5), c.SnapY(py - ih * 0.5), static_cast<float>(iw),
                      static_cast<float>(ih)};
  // World angles turn counter-clockwise with y up; on the screen (y down)
  // that is SDL's clockwise angle negated.
  c.CopySpriteTo(name, dst, tint, flipX != (w < 0.0f), h < 0.0f, -rotationDeg, false);
}

void DrawContext::Text(const std::string& text, Vec2 center, float heightWorld, Color color) {
  RenderCore& c = core_;
  c.Flush();
  const int px = static_cast<int>(std::lround(heightWorld * c.ppu));
  const Assets::TextImage* image = c.assets->Text(text, px);
  if (image == nullptr) return;
  c.CopyText(*image, c.SnapX(static_cast<double>(center.x) * c.ppu - image->w * 0.5),
             c.SnapY(-static_cast<double>(center.y) * c.ppu - image->h * 0.5), color);
}

namespace {

struct ClipVertex {
  Vec2 p;
  Vec2 uv;
};

// Cuts a convex polygon to the half-plane where uv[axis] * sign <= limit
// (Sutherland-Hodgman). Positions and texture coordinates are both affine in
// a triangle, so both are interpolated by the same factor.
int ClipPolygon(const ClipVertex* in, int n, ClipVertex* out, int axis, float sign, float limit) {
  const auto value = [&](const ClipVertex& v) {
    return (axis == 0 ? v.uv.x : v.uv.y) * sign - limit;
  };
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const ClipVertex& a = in[i];
    const ClipVertex& b = in[(i + 1) % n];
    const float va = value(a);
    const float vb = value(b);
    if (va <= 0.0f) out[m++] = a;
    if ((va <= 0.0f) != (vb <= 0.0f)) {
      const float t = va / (va - vb);
      out[m++] = {a.p + (b.p - a.p) * t, a.uv + (b.uv - a.uv) * t};
    }
  }
  return m;
}

bool InUnitSquare(Vec2 uv) {
  return uv.x >= 0.0f && uv.x <= 1.0f && uv.y >= 0.0f && uv.y <= 1.0f;
}

}  // namespace

void DrawContext::Geometry(std::span<const Vec2> points, std::span<const Vec2> uv,
                           std::span<const int> indices, const std::string& texture,
                           int texturePixels, Color color, BlendMode blend) {
  RenderCore& c = core_;
  c.Flush();
  if (c.recording) c.RecordAll();
  const bool cpu = c.inLayer && c.CpuLayers();
  SDL_Texture* tex = nullptr;
  const SDL_Surface* pixels = nullptr;
  const bool textured = !texture.empty();
  if (textured) {
    if (uv.size() < points.size() || texturePixels <= 0) return;
    if (cpu)
      pixels = c.assets->SpritePixels(texture, texturePixels, texturePixels);
    else
      tex = c.assets->Sprite(texture, texturePixels, texturePixels);
    if (tex == nullptr && pixels == nullptr) return;
  }
  const SDL_Color col{color.r, color.g, color.b, color.a};
  std::vector<SDL_Vertex>& out = c.geometry;
  out.clear();
  const auto emit = [&](const ClipVertex& v) {
    const Vec2 px = c.WorldToPixels(v.p);
    // SDL wants texture coordinates within 0..1 even where the clipped
    // edge computed them a rounding error beyond.
    out.push_back(
        {{px.x, px.y}, col, {std::clamp(v.uv.x, 0.0f, 1.0f), std::clamp(v.uv.y, 0.0f, 1.0f)}});
  };
  const auto n = static_cast<int>(points.size());
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    const int ia = indices[i];
    const int ib = indices[i + 1];
    const int ic = indices[i + 2];
    if (ia < 0 || ib < 0 || ic < 0 || ia >= n || ib >= n || ic >= n) continue;
    const auto at = [&](int k) {
      const auto u = static_cast<size_t>(k);
      return ClipVertex{points[u], textured ? uv[u] : Vec2{}};
    };
    ClipVertex poly[3] = {at(ia), at(ib), at(ic)};
    if (!textured ||
        (InUnitSquare(poly[0].uv) && InUnitSquare(poly[1].uv) && InUnitSquare(poly[2].uv))) {
      for (const ClipVertex& v : poly) emit(v);
      continue;
    }
    // Up to one more vertex per cut: 3 + 4.
    ClipVertex a[8];
    ClipVertex b[8];
    int m = ClipPolygon(poly, 3, a, 0, -1.0f, 0.0f);  // u >= 0
    m = ClipPolygon(a, m, b, 0, 1.0f, 1.0f);          // u <= 1
    m = ClipPolygon(b, m, a, 1, -1.0f, 0.0f);         // v >= 0
    m = ClipPolygon(a, m, b, 1, 1.0f, 1.0f);          // v <= 1
    for (int k = 1; k + 1 < m; ++k) {
      emit(b[0]);
      emit(b[k]);
      emit(b[k + 1]);
    }
  }
  if (out.empty()) return;
  if (cpu) {
    for (size_t i = 0; i + 2 < out.size(); i += 3) c.CpuTriangle(&out[i], pixels, blend);
    return;
  }
  const SDL_BlendMode mode = ToSdl(blend);
  if (tex != nullptr) {
    SDL_SetTextureBlendMode(tex, mode);
    SDL_SetTextureColorMod(tex, 255, 255, 255);
    SDL_SetTextureAlphaMod(tex, 255);
  } else {
    SDL_SetRenderDrawBlendMode(c.sdl, mode);
  }
  SDL_RenderGeometry(c.sdl, tex, out.data(), static_cast<int>(out.size()), nullptr, 0);
  // Textures are shared and the draw mode is the renderer's: both go back.
  if (tex != nullptr)
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  else
    SDL_SetRenderDrawBlendMode(c.sdl, SDL_BLENDMODE_BLEND);
}

namespace {

constexpr uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}
constexpr uint32_t Channel(uint32_t argb, int shift) {
  return (argb >> shift) & 0xFFu;
}
// a * b / 255, near enough, for bytes.
constexpr uint32_t Mul(uint32_t a, uint32_t b) {
  return (a * b + 255u) >> 8;
}

uint32_t Blend(uint32_t dst, uint32_t src, BlendMode mode) {
  const uint32_t sa = Channel(src, 24);
  uint32_t rgb[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const int shift = 16 - 8 * k;
    const uint32_t d = Channel(dst, shift);
    const uint32_t s = Channel(src, shift);
    switch (mode) {
      case BlendMode::kBlend:
        rgb[k] = Mul(s, sa) + Mul(d, 255u - sa);
        break;
      case BlendMode::kAdd:
        rgb[k] = std::min(255u, d + Mul(s, sa));
        break;
      case BlendMode::kMultiply:
        rgb[k] = Mul(d, s);
        break;
    }
  }
  return Pack(std::min(rgb[0], 255u), std::min(rgb[1], 255u), std::min(rgb[2], 255u), 255u);
}

}  // namespace

// dst = dst * by / 255 (near enough) byte by byte; plain 16-bit arithmetic
// on unaliased rows, so the compiler turns it into vector code.
// Cloned for processors with wider vectors, chosen when the program loads.
__attribute__((target_clones("avx2", "default"))) static void MultiplyBytes(
    uint8_t* __restrict dst, const uint8_t* __restrict by, size_t n) {
  for (size_t i = 0; i < n; ++i)
    dst[i] = static_cast<uint8_t>(static_cast<uint16_t>(dst[i] * by[i] + 255) >> 8);
}

// Each opaque layer pixel twice over, as two output pixels side by side.
static void WidenPairs(uint64_t* __restrict out, const uint32_t* __restrict in, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint64_t v = in[i] | 0xFF000000u;
    out[i] = v | (v << 32);
  }
}

void RenderCore::CpuTriangle(const SDL_Vertex* v, const SDL_Surface* tex, BlendMode blend) {
  // In the layer's half-size pixels, sampled at pixel centres.
  const float ax = v[0].position.x * 0.5f;
  const float ay = v[0].position.y * 0.5f;
  const float bx = v[1].position.x * 0.5f;
  const float by = v[1].position.y * 0.5f;
  const float cx = v[2].position.x * 0.5f;
  const float cy = v[2].position.y * 0.5f;
  const float doubled = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);  // twice the area
  if (doubled == 0.0f || !std::isfinite(doubled)) return;
  const float inv = 1.0f / doubled;
  const SDL_Rect view = ViewportRect();
  const int x0 = std::max(static_cast<int>(std::floor(std::min({ax, bx, cx}))), view.x / 2);
  const int x1 = std::min(static_cast<int>(std::ceil(std::max({ax, bx, cx}))),
                          std::min(cpuW, (view.x + view.w + 1) / 2));
  const int y0 = std::max(static_cast<int>(std::floor(std::min({ay, by, cy}))), view.y / 2);
  const int y1 = std::min(static_cast<int>(std::ceil(std::max({ay, by, cy}))),
                          std::min(cpuH, (view.y + view.h + 1) / 2));
  const SDL_Color col = v[0].color;
  const uint32_t flat = Pack(col.r, col.g, col.b, col.a);
  const auto* texels = tex != nullptr ? static_cast<const uint32_t*>(tex->pixels) : nullptr;
  const bool plainCopy =
      blend == BlendMode::kBlend && col.r == 255 && col.g == 255 && col.b == 255 && col.a == 255;
  const int texPitch = tex != nullptr ? tex->pitch / 4 : 0;
  // Row by row over the span the triangle covers: long thin triangles (the
  // rim of a light's fan) would waste most of a bounding box.
  const float xs[3] = {ax, bx, cx};
  const float ys[3] = {ay, by, cy};
  for (int y = y0; y < y1; ++y) {
    const float py = static_cast<float>(y) + 0.5f;
    float lo = INFINITY;
    float hi = -INFINITY;
    for (int e = 0; e < 3; ++e) {
      const float ex0 = xs[e];
      const float ey0 = ys[e];
      const float ex1 = xs[(e + 1) % 3];
      const float ey1 = ys[(e + 1) % 3];
      if ((py < ey0) == (py < ey1)) continue;  // the row misses this edge
      const float x = ex0 + (py - ey0) * (ex1 - ex0) / (ey1 - ey0);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    if (!(lo <= hi)) continue;
    const int sx0 = std::max(x0, static_cast<int>(std::ceil(lo - 0.5f)));
    const int sx1 = std::min(x1 - 1, static_cast<int>(std::floor(hi - 0.5f)));
    if (sx0 > sx1) continue;
    // The weights change by a fixed step along a row.
    const float px0 = static_cast<float>(sx0) + 0.5f;
    float w0 = ((bx - px0) * (cy - py) - (by - py) * (cx - px0)) * inv;
    float w1 = ((cx - px0) * (ay - py) - (cy - py) * (ax - px0)) * inv;
    const float dw0 = (by - cy) * inv;
    const float dw1 = (cy - ay) * inv;
    uint32_t* dst = cpuLayer.data() + static_cast<size_t>(y) * static_cast<size_t>(cpuW);
    for (int x = sx0; x <= sx1; ++x, w0 += dw0, w1 += dw1) {
      uint32_t src = flat;
      if (texels != nullptr) {
        const float w2 = 1.0f - w0 - w1;
        const float u = w0 * v[0].tex_coord.x + w1 * v[1].tex_coord.x + w2 * v[2].tex_coord.x;
        const float t = w0 * v[0].tex_coord.y + w1 * v[1].tex_coord.y + w2 * v[2].tex_coord.y;
        const int tx = std::clamp(static_cast<int>(u * static_cast<float>(tex->w)), 0, tex->w - 1);
        const int ty = std::clamp(static_cast<int>(t * static_cast<float>(tex->h)), 0, tex->h - 1);
        const uint32_t texel = texels[ty * texPitch + tx];
        // Untinted, an opaque texel laid over by its alpha is the texel
        // itself: what Blend would work out channel by channel.
        if (plainCopy && Channel(texel, 24) == 255u) {
          dst[x] = texel;
          continue;
        }
        src = Pack(Mul(Channel(texel, 16), col.r), Mul(Channel(texel, 8), col.g),
                   Mul(Channel(texel, 0), col.b), Mul(Channel(texel, 24), col.a));
      }
      dst[x] = Blend(dst[x], src, blend);
    }
  }
}

void RenderCore::CpuLayOver(BlendMode blend) {
  // What the renderer has queued must be in the picture before it is read.
  SDL_RenderFlush(sdl);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  const SDL_Rect view = ViewportRect();
  const int xEnd = std::min(view.x + view.w, surface->w);
  const int yEnd = std::min(view.y + view.h, surface->h);
  auto* base = static_cast<uint8_t*>(surface->pixels);
  wide.resize((static_cast<size_t>(surface->w) + 1) / 2);
  int wideRow = -1;
  for (int y = std::max(view.y, 0); y < yEnd; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(y) * surface->pitch);
    const uint32_t* light =
        cpuLayer.data() + static_cast<size_t>(y / 2) * static_cast<size_t>(cpuW);
    if (blend == BlendMode::kMultiply) {
      // The common case, byte by byte over a row of the layer widened to
      // the output's pixels, which the compiler turns into vector code.
      if (y / 2 != wideRow) {
        wideRow = y / 2;
        WidenPairs(wide.data(), light, wide.size());
      }
      const int x0 = std::max(view.x, 0);
      MultiplyBytes(reinterpret_cast<uint8_t*>(row + x0),
                    reinterpret_cast<const uint8_t*>(wide.data()) + static_cast<size_t>(x0) * 4,
                    static_cast<size_t>(xEnd - x0) * 4);
    } else {
      for (int x = std::max(view.x, 0); x < xEnd; ++x) row[x] = Blend(row[x], light[x / 2], blend);
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

bool DrawContext::BeginLayer(Color clear) {
  RenderCore& c = core_;
  c.Flush();
  if (c.drawingStill) return false;
  if (c.inLayer) return true;
  if (c.CpuLayers()) {
    c.cpuW = (c.outW + 1) / 2;
    c.cpuH = (c.outH + 1) / 2;
    c.cpuLayer.assign(static_cast<size_t>(c.cpuW) * static_cast<size_t>(c.cpuH),
                      Pack(clear.r, clear.g, clear.b, clear.a));
    c.inLayer = true;
    return true;
  }
  if (c.layerTexture == nullptr && !c.layerFailed) {
    c.layerTexture = SDL_CreateTexture(c.sdl, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                       c.outW, c.outH);
    if (c.layerTexture == nullptr) {
      c.layerFailed = true;
      Log(std::string("No offscreen picture for lighting: ") + SDL_GetError());
    }
  }
  if (c.layerTexture == nullptr || SDL_SetRenderTarget(c.sdl, c.layerTexture) != 0) return false;
  c.inLayer = true;
  SDL_RenderSetClipRect(c.sdl, nullptr);
  SDL_SetRenderDrawColor(c.sdl, clear.r, clear.g, clear.b, clear.a);
  SDL_RenderClear(c.sdl);
  const SDL_Rect view = c.ViewportRect();
  SDL_RenderSetClipRect(c.sdl, &view);
  return true;
}

void DrawContext::EndLayer(BlendMode blend) {
  RenderCore& c = core_;
  c.Flush();
  if (!c.inLayer) return;
  c.inLayer = false;
  if (c.CpuLayers()) {
    c.CpuLayOver(blend);
    return;
  }
  SDL_SetRenderTarget(c.sdl, nullptr);
  const SDL_Rect view = c.ViewportRect();
  SDL_RenderSetClipRect(c.sdl, &view);
  SDL_SetTextureBlendMode(c.layerTexture, ToSdl(blend));
  SDL_RenderCopy(c.sdl, c.layerTexture, &view, &view);
}

float DrawContext::PixelsPerUnit() const {
  return core_.ppu;
}

Vec2 DrawContext::WorldToPixels(Vec2 w) const {
  return core_.WorldToPixels(w);
}

Engine& DrawContext::engine() const {
  return *core_.engine;
}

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
  const float t = std::max(1.0f, std::round(thickness * core_.scale));
  core_.AddRect(color, {p.x, p.y, p.w, t});
  core_.AddRect(color, {p.x, p.y + p.h - t, p.w, t});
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

// ---------------------------------------------------------------------------
// Renderer

Renderer::Renderer() : core_(std::make_unique<RenderCore>()) {}

Renderer::~Renderer() {
  Shutdown();
}

bool Renderer::Init(const Options& options) {
  Shutdown();
  RenderCore& c = *core_;
  c.headless = options.headless;
  const int w = std::max(options.width, 1);
  const int h = std::max(options.height, 1);
  if (c.headless) {
    // Software drawing into memory: no window and no video subsystem, so
    // it runs on machines without a display.
    c.surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (c.surface != nullptr) c.sdl = SDL_CreateSoftwareRenderer(c.surface);
    if (c.sdl == nullptr) {
      Log(std::string("Cannot create the offscreen renderer: ") + SDL_GetError());
      Shutdown();
      return false;
    }
  } else {
    // Touches arrive as touches; mouse events made from them would count
    // every tap twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      Log(std::string("Cannot start SDL video: ") + SDL_GetError());
      return false;
    }
    c.videoInit = true;
    // SDL starts with text input on, which would raise a phone's keyboard;
    // input fields turn it on while they are focused.
    SDL_StopTextInput();
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    c.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (c.window == nullptr) {
      Log(std::string("Cannot open the window: ") + SDL_GetError());
      Shutdown();
      return false;
    }
    SDL_SetWindowMinimumSize(c.window, 320, 180);
    if (!options.icon.empty()) {
      if (SDL_Surface* icon = IMG_Load(options.icon.c_str())) {
        SDL_SetWindowIcon(c.window, icon);
        SDL_FreeSurface(icon);
      } else {
        Log("No window icon (" + options.icon + "): " + IMG_GetError());
      }
    }
    const Uint32 vsync = options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    c.sdl = SDL_CreateRenderer(c.window, -1, SDL_RENDERER_ACCELERATED | vsync);
    if (c.sdl == nullptr) c.sdl = SDL_CreateRenderer(c.window, -1, SDL_RENDERER_ACCELERATED);
    if (c.sdl == nullptr) c.sdl = SDL_CreateRenderer(c.window, -1, SDL_RENDERER_SOFTWARE);
    if (c.sdl == nullptr) {
      Log(std::string("Cannot create a renderer: ") + SDL_GetError());
      Shutdown();
      return false;
    }
  }
  SDL_SetRenderDrawBlendMode(c.sdl, SDL_BLENDMODE_BLEND);
  SDL_RendererInfo info{};
  c.software = SDL_GetRendererInfo(c.sdl, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  c.outW = 0;  // forces a fresh layout
  c.outH = 0;
  c.Layout();
  c.assets = std::make_unique<Assets>(c.sdl);
  return true;
}

void Renderer::Shutdown() {
  RenderCore& c = *core_;
  c.DropLayer();
  c.layerFailed = false;
  c.DropStill();
  c.still.failed = false;
  c.assets.reset();
  if (c.sdl != nullptr) SDL_DestroyRenderer(c.sdl);
  c.sdl = nullptr;
  if (c.window != nullptr) SDL_DestroyWindow(c.window);
  c.window = nullptr;
  if (c.surface != nullptr) SDL_FreeSurface(c.surface);
  c.surface = nullptr;
  if (c.videoInit) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  c.videoInit = false;
  c.engine = nullptr;
  c.lastEngine = nullptr;
}

bool Renderer::Ready() const {
  return core_->sdl != nullptr && core_->assets != nullptr;
}

bool Renderer::Headless() const {
  return core_->headless;
}

void Renderer::Draw(Engine& engine) {
  if (!Ready()) return;
  core_->RenderFrame(engine);
  if (core_->headless)
    SDL_RenderFlush(core_->sdl);
  else
    SDL_RenderPresent(core_->sdl);
}

bool Renderer::SaveScreenshot(const std::string& pngPath) {
  SDL_Surface* shot = CaptureFrame();
  if (shot == nullptr) {
    Log("Screenshot " + pngPath + ": nothing has been drawn");
    return false;
  }
  const int result = IMG_SavePNG(shot, pngPath.c_str());
  SDL_FreeSurface(shot);
  if (result != 0) Log("Screenshot " + pngPath + " failed: " + SDL_GetError());
  return result == 0;
}

SDL_Surface* Renderer::CaptureFrame() {
  RenderCore& c = *core_;
  if (!Ready()) return nullptr;
  if (c.headless) {
    SDL_RenderFlush(c.sdl);
    return SDL_DuplicateSurface(c.surface);
  }
  if (c.lastEngine == nullptr) return nullptr;
  // The presented picture is gone from the back buffer, so the frame is
  // drawn once more and read back before anything presents it.
  c.RenderFrame(*c.lastEngine);
  SDL_Surface* shot =
      SDL_CreateRGBSurfaceWithFormat(0, c.outW, c.outH, 32, SDL_PIXELFORMAT_ARGB8888);
  if (shot != nullptr && SDL_RenderReadPixels(c.sdl, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                              shot->pixels, shot->pitch) != 0) {
    Log(std::string("Cannot read the picture back: ") + SDL_GetError());
    SDL_FreeSurface(shot);
    shot = nullptr;
  }
  return shot;
}

void Renderer::SetFullscreen(bool on) {
  RenderCore& c = *core_;
  if (c.window == nullptr || Fullscreen() == on) return;
  if (SDL_SetWindowFullscreen(c.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    Log(std::string("Cannot switch full screen: ") + SDL_GetError());
    return;
  }
  c.Layout();
}

bool Renderer::Fullscreen() const {
  const RenderCore& c = *core_;
  return c.window != nullptr && (SDL_GetWindowFlags(c.window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool Renderer::SetVsync(bool on) {
  RenderCore& c = *core_;
  if (c.sdl == nullptr || c.headless) return false;
  return SDL_RenderSetVSync(c.sdl, on ? 1 : 0) == 0;
}

int Renderer::RefreshRate() const {
  const RenderCore& c = *core_;
  SDL_DisplayMode mode{};
  const int display = c.window != nullptr ? SDL_GetWindowDisplayIndex(c.window) : 0;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
    return mode.refresh_rate;
  return 60;
}

void Renderer::ShowNote(std::string text, double seconds) {
  RenderCore& c = *core_;
  c.note = std::move(text);
  c.noteUntil = SDL_GetTicks64() + static_cast<uint64_t>(std::max(0.0, seconds) * 1000.0);
}

Vec2 Renderer::WindowToLogical(float px, float py) const {
  const RenderCore& c = *core_;
  // With high-DPI windows the output has more pixels than the window has points.
  const float rx = c.winW > 0 ? static_cast<float>(c.outW) / static_cast<float>(c.winW) : 1.0f;
  const float ry = c.winH > 0 ? static_cast<float>(c.outH) / static_cast<float>(c.winH) : 1.0f;
  return {(px * rx - c.offX) / c.scale, (py * ry - c.offY) / c.scale};
}

Vec2 Renderer::NormalizedToLogical(float nx, float ny) const {
  const RenderCore& c = *core_;
  return {(nx * static_cast<float>(c.outW) - c.offX) / c.scale,
          (ny * static_cast<float>(c.outH) - c.offY) / c.scale};
}

void Renderer::OnResize() {
  if (core_->sdl != nullptr) core_->Layout();
}

void Renderer::TargetsLost() {
  core_->DropStill();
}

int Renderer::OutputWidth() const {
  return core_->outW;
}

int Renderer::OutputHeight() const {
  return core_->outH;
}

Rect Renderer::ViewportPixels() const {
  const SDL_Rect v = core_->ViewportRect();
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.w),
          static_cast<float>(v.h)};
}

float Renderer::Scale() const {
  return core_->scale;
}

SDL_Window* Renderer::Window() const {
  return core_->window;
}

SDL_Renderer* Renderer::SdlRenderer() const {
  return core_->sdl;
}

Assets& Renderer::assets() {
  return *core_->assets;
}

}  // namespace engine
