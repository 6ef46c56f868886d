#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/render_core.h"

namespace engine {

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
// On x86-64 it is cloned for processors with wider vectors, chosen when the
// program loads (an ifunc, which glibc resolves); other targets (arm64,
// WebAssembly) know neither the avx2 target nor ifuncs and take the plain loop.
#if defined(__x86_64__) && defined(__GLIBC__)
#define NIBBO_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define NIBBO_WIDE_CLONES
#endif
NIBBO_WIDE_CLONES static void MultiplyBytes(uint8_t* __restrict dst, const uint8_t* __restrict by,
                                            size_t n) {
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
  if (c.layerTexture == nullptr || !c.SetTarget(c.layerTexture, nullptr)) return false;
  c.inLayer = true;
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
  const SDL_Rect view = c.ViewportRect();
  c.SetTarget(nullptr, &view);
  SDL_SetTextureBlendMode(c.layerTexture, ToSdl(blend));
  SDL_RenderCopy(c.sdl, c.layerTexture, &view, &view);
}

}  // namespace engine
