/*
 * Turns drawing calls into SDL calls or, inside a CPU layer, into triangles for CpuTriangle.
 * Filled rects wait in colour buckets until Flush sends them, whereas sprites, text, lines and
 * meshes go out at once; the DrawContext methods for these flush first, so rects queued earlier
 * end up beneath them. The RenderCore copy helpers do not flush, so their callers must. World
 * positions are scaled by ppu and shifted by the frame's origin. While a static drawable is being
 * recorded, each drawing path also grows the box of pixels it covers.
 */
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/render_core.h"

namespace engine {

// ---------------------------------------------------------------------------
// Batching

void RenderCore::Record(const SDL_FRect& r) {
  // Rounding outwards, down at the near edges and up at the far ones, counts partly covered pixels
  // too: x from 2.3 to 5.1 is recorded as 2 to 6. The box is then cut to the picture.
  const int x0 = std::max(static_cast<int>(std::floor(r.x)), 0);
  const int y0 = std::max(static_cast<int>(std::floor(r.y)), 0);
  const int x1 = std::min(static_cast<int>(std::ceil(r.x + r.w)), area.w);
  const int y1 = std::min(static_cast<int>(std::ceil(r.y + r.h)), area.h);
  if (x0 >= x1 || y0 >= y1) return;
  // An empty box means nothing is recorded yet. Merging with it would wrongly stretch the result
  // to its corner at 0, 0.
  if (recorded.w <= 0 || recorded.h <= 0) {
    recorded = {x0, y0, x1 - x0, y1 - y0};
    return;
  }
  // The far edges are worked out before x and y move, because they depend on the old corner.
  const int rx1 = std::max(recorded.x + recorded.w, x1);
  const int ry1 = std::max(recorded.y + recorded.h, y1);
  recorded.x = std::min(recorded.x, x0);
  recorded.y = std::min(recorded.y, y0);
  recorded.w = rx1 - recorded.x;
  recorded.h = ry1 - recorded.y;
}

// Queues a rect under its colour. Within one batch colours go out in order of first use, not call
// order: red, blue, red draws both reds and then the blue. Where overlapping colours must keep
// call order, a Flush is needed between them.
void RenderCore::AddRect(Color c, const SDL_FRect& r) {
  if (r.w <= 0.0f || r.h <= 0.0f || c.a == 0) return;
  if (Culled(r)) return;
  if (recording) Record(r);
  // Runs of one colour skip the search. The test against bucketsUsed matters because buckets past
  // it still hold colours from earlier batches.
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
  // Buckets are reused rather than freed, so their rect lists keep their capacity. The reference
  // is taken after emplace_back, which may move the whole array.
  if (bucketsUsed == buckets.size()) buckets.emplace_back();
  Bucket& b = buckets[bucketsUsed];
  b.color = c;
  b.rects.clear();
  b.rects.push_back(r);
  lastBucket = bucketsUsed++;
}

// Sends the buckets out and empties them. The draw blend mode is back at blending after every
// opaque bucket, which the line and outline calls rely on.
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

// Builds the shape from a middle band and one-pixel rows above and below it. These do not overlap,
// so a translucent colour is not blended twice anywhere.
void RenderCore::DrawRoundedRect(SDL_FRect r, float radius, Color c) {
  if (r.w <= 0.0f || r.h <= 0.0f) return;
  // The radius is at most half the shorter side and a whole number, so that the rows fill the
  // corners exactly.
  const float rad = std::floor(std::clamp(radius, 0.0f, std::min(r.w, r.h) * 0.5f));
  if (rad < 1.0f) {
    AddRect(c, r);
    return;
  }
  AddRect(c, {r.x, r.y + rad, r.w, r.h - 2 * rad});
  // The corners row by row: each row is inset by where the quarter circle
  // crosses its middle.
  const int rows = static_cast<int>(rad);
  // For a radius of 4 the insets are 2, 1, 0, 0: in row 0 dy is 3.5, the root of 16 - 12.25 is
  // about 1.94, and 4 - 1.94 rounds to 2. The same inset serves the matching row at the bottom.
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
  // The size is rounded before centring, so the sprite is copied at exactly the size it is
  // requested in. A size that rounds to nothing counts as success, since false is kept for a
  // missing sprite.
  const int iw = static_cast<int>(std::lround(w));
  const int ih = static_cast<int>(std::lround(h));
  if (iw <= 0 || ih <= 0) return true;
  const SDL_FRect dst{std::round(cx - static_cast<float>(iw) * 0.5f),
                      std::round(cy - static_cast<float>(ih) * 0.5f), static_cast<float>(iw),
                      static_cast<float>(ih)};
  return CopySpriteTo(name, dst, tint, flipX, flipY, angleClockwise, additive);
}

// Returns false only when the sprite cannot be had. True may also mean that it was skipped as out
// of sight, before its name was looked up.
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
  // The half diagonal is used even for an unturned sprite, so this test may keep one just outside
  // the view but drops none that shows.
  if (OffView(dst.x + dst.w * 0.5f, dst.y + dst.h * 0.5f,
              0.5f * std::sqrt(dst.w * dst.w + dst.h * dst.h)))
    return true;
  if (Culled(covers)) return true;
  SDL_Texture* tex = assets->Sprite(name, static_cast<int>(dst.w), static_cast<int>(dst.h));
  if (tex == nullptr) return false;
  // Recorded only once the texture is known to exist, so a missing sprite adds nothing to the box.
  if (recording) Record(covers);
  // Tint and alpha stay on the shared texture after a draw, so both are set every time, even for
  // plain white.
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

// Copies the text image at its own size, so it is not scaled. The image's texture keeps its last
// colour, hence the two calls before the copy.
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
// DrawContext

void DrawContext::FillRect(Vec2 center, Vec2 size, Color color) {
  // Worked out in double and narrowed only after the origin is taken off, so that positions far
  // from the world's zero keep their precision. Negative sizes are taken as positive.
  RenderCore& c = core_;
  const double ppu = c.ppu;
  const double cx = static_cast<double>(center.x) * ppu;
  const double cy = -static_cast<double>(center.y) * ppu;
  const double hw = std::abs(static_cast<double>(size.x)) * ppu * 0.5;
  const double hh = std::abs(static_cast<double>(size.y)) * ppu * 0.5;
  // Half width plus half height is never less than the half diagonal, so it serves as a radius
  // without a square root.
  if (c.OffView(static_cast<float>(cx - c.originX), static_cast<float>(cy - c.originY),
                static_cast<float>(hw + hh)))
    return;
  // Each edge is snapped by itself, not the width, so neighbours share a boundary. At 7.5 pixels
  // per unit, unit squares side by side from 0 have edges at 0, 8 and 15: one is 8 pixels wide,
  // the next 7, with no gap.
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
  // Marks the whole picture as covered instead of working out the outline's exact pixels; the box
  // may be too large but not too small.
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
  // Depth is dropped: only x and y of the end points decide where the line goes.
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
  // The size is rounded alone and the corner snapped afterwards, unlike FillRect, so a sprite
  // keeps one pixel size wherever it stands. The sign of the size is left for the flips below.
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
  // The height becomes whole pixels before the image is requested; the text is then centred by the
  // size of the image that comes back.
  const int px = static_cast<int>(std::lround(heightWorld * c.ppu));
  const Assets::TextImage* image = c.assets->Text(text, px);
  if (image == nullptr) return;
  c.CopyText(*image, c.SnapX(static_cast<double>(center.x) * c.ppu - image->w * 0.5),
             c.SnapY(-static_cast<double>(center.y) * c.ppu - image->h * 0.5), color);
}

namespace {

// A corner in world units with its texture coordinate, kept together so that a cut moves both.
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
      // The two values lie on different sides of the limit, so the divisor is not zero. Cutting at
      // u <= 1 from u 0.5 to 1.5 gives -0.5 and 0.5, so t is 0.5 and the new corner has u = 1.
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
  // A CPU layer lives in memory, so it needs the sprite's pixels; everything else needs an SDL
  // texture. At most one of the two pointers is set.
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
  // One or two indices left at the end are ignored, and an index out of range drops only its own
  // triangle.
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
    // The cuts swap between the two buffers, so after the fourth the result is in b.
    int m = ClipPolygon(poly, 3, a, 0, -1.0f, 0.0f);  // u >= 0
    m = ClipPolygon(a, m, b, 0, 1.0f, 1.0f);          // u <= 1
    m = ClipPolygon(b, m, a, 1, -1.0f, 0.0f);         // v >= 0
    m = ClipPolygon(a, m, b, 1, 1.0f, 1.0f);          // v <= 1
    // The cut polygon is still convex, so a fan from its first corner fills it: 5 corners give 3
    // triangles, fewer than 3 give none.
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
    // The colour is already in the vertices, so any tint left by an earlier sprite draw must be
    // cleared or it would be multiplied in.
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

float DrawContext::PixelsPerUnit() const {
  return core_.ppu;
}

Vec2 DrawContext::WorldToPixels(Vec2 w) const {
  return core_.WorldToPixels(w);
}

Engine& DrawContext::engine() const {
  // The pointer starts out null, so this may be called only once the core has been given an
  // engine.
  return *core_.engine;
}

}  // namespace engine
