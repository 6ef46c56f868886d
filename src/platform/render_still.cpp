/*
 * Draws a run of world drawables into a texture larger than the view and, while that picture stays
 * usable, copies just a view-sized window of it to the output. DrawStill picks one of three paths:
 * keep the picture, patch the places of drawables that went, or draw it all again. Drawing into
 * the texture happens between BeginStill and EndStill, which move the shared origin, area and cull
 * over to the texture and back to the frame. When DrawStill returns false nothing was copied, and
 * while the failed flag is set it gives up at once.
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

bool RenderCore::BeginStill(double pictureOriginX, double pictureOriginY, int marginX,
                            int marginY) {
  // The origin moves only after the target was accepted, so on failure the frame's own origin
  // still stands.
  if (!SetTarget(still.texture, nullptr)) {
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
  return true;
}

void RenderCore::EndStill(double frameOriginX, double frameOriginY) {
  drawingStill = false;
  recording = false;
  originX = frameOriginX;
  originY = frameOriginY;
  area = ViewportRect();
  cull = area;
  SetTarget(nullptr, &area);
}

bool RenderCore::DrawStill(Engine& e, const Camera& camera, size_t count) {
  Still& s = still;
  if (s.failed) return false;
  const SDL_Rect view = ViewportRect();
  // A quarter of the view on every side: drawn again about every
  // half-view the camera travels, at 2.25 times the view's area.
  const int marginX = view.w / 4;
  const int marginY = view.h / 4;
  // A view of 800 by 600 gets margins of 200 and 150, hence a texture of 1200 by 900.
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
    // Walks both lists once. With entries A B C D and drawables A C D, B's index 1 goes into gone
    // and the rest match. A new or reordered drawable runs j off the end, which forces a full
    // redraw.
    size_t j = 0;
    for (size_t i = 0; i < count && keep; ++i) {
      const WorldDrawable* d = drawables[order[i].second];
      const ObjectId id = d->gameObject().Id();
      // The stored pointer is only compared, so its drawable may be destroyed already; the id
      // tells a new object at the same address apart.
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
      // Reset for each drawable and read after its Flush, so that the entry's box covers this
      // drawable alone.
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
    // Clipped to the box of the one that went, every remaining drawable is drawn in order, so
    // overlaps come out as before.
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
    // The indices in gone ascend, so erasing from the back keeps the earlier ones right: for 1 and
    // 3, entry 3 goes first.
    for (size_t k = gone.size(); k-- > 0;)
      s.entries.erase(s.entries.begin() + static_cast<std::ptrdiff_t>(gone[k]));
  }
  s.placements = e.Placements();
  SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);
  // The camera may be off by one margin at most, so the window stays inside the texture: with a
  // margin of 200 and a move of 50, it starts at 250.
  const SDL_Rect src{marginX + static_cast<int>(originX - s.originX),
                     marginY + static_cast<int>(originY - s.originY), view.w, view.h};
  SDL_RenderCopy(sdl, s.texture, &src, &view);
  return true;
}

}  // namespace engine
