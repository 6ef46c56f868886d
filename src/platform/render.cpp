/*
 * Draws a frame by fitting a 1280x720 view into the output, drawing the world through one camera,
 * then laying the UI, the ads and a short note over it. Renderer is the outer face: Init builds
 * the SDL objects, Draw runs RenderFrame and shows the result, and Shutdown takes it all down.
 * They share one RenderCore, whose output size, scale and offsets are set by Layout and read by
 * the drawing and by the pointer conversions. Drawing is batched, so a Flush stands wherever later
 * drawing must land on top. Drawing needs a successful Init first.
 */
#include "platform/render.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ads.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/render_core.h"
#include "platform/ui.h"

namespace engine {

// Takes the smaller of the two ratios so the whole view fits, then centres it. An output of
// 1920x1200 gives min(1.5, 1.667) = 1.5, offX 0 and offY floor((1200 - 1080) / 2) = 60. The
// offsets are floored so that the view starts on a whole pixel.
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
  // The kept pictures were made for the old output size, so they go too and are made anew when
  // next needed.
  if (resized) {
    DropLayer();
    DropStill();
  }
}

// ---------------------------------------------------------------------------
// The frame

void RenderCore::RenderFrame(Engine& e) {
  // lastEngine outlives the frame as a plain pointer, because CaptureFrame may have to draw the
  // same engine again.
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
  // The bars lie outside the view, so a clip left from earlier drawing would keep the fills below
  // from reaching them.
  SDL_RenderSetClipRect(sdl, nullptr);
  SDL_SetRenderDrawColor(sdl, 0, 0, 0, 255);
  // For 1920x1200 the view starts at y 60 and is 1080 high, which leaves two bars of 1920x60; the
  // side bars come out 0 wide and are skipped. Without an enabled camera nothing would cover the
  // view, so the whole output is cleared instead and the UI is drawn on black.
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
  // Closed before the UI starts, which would otherwise be drawn into the offscreen picture.
  if (inLayer) world.EndLayer(BlendMode::kBlend);  // a drawable left one open
  DrawUi(e);
  Flush();
  // The ad service's banners and full-screen cards lie over everything.
  e.ads().Draw(ui);
  Flush();
  DrawNote();
  SDL_RenderSetClipRect(sdl, nullptr);
}

// An expired note is dropped here, at the first frame after its time, so no timer is needed. The
// box is the text plus 40, at most 1240 wide, and centred: text 300 wide gives a box of 340 at x
// 470.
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
  // Scale 1.5 and an orthographicSize of 16 give 1080 / 32 = 33.75 pixels a unit. The lower limit
  // keeps a zero or negative size from dividing by zero or turning the picture over.
  ppu = kViewHeight * scale / (2.0f * std::max(camera.orthographicSize, 1e-3f));
  // The origin is what is subtracted from world x times ppu to bring the camera's position to the
  // middle of the view. It is rounded so that the world shifts by whole pixels as the camera
  // moves, and y is negated because world y goes up while pixel y goes down. Doubles hold the
  // precision far from the world's centre.
  originX = std::round(static_cast<double>(at.x) * ppu - (offX + kViewWidth * scale * 0.5));
  originY = std::round(-static_cast<double>(at.y) * ppu - (offY + kViewHeight * scale * 0.5));

  drawables.clear();
  order.clear();
  e.FindObjectsOfType<WorldDrawable>(drawables);
  // The index is the second sort key, so equal sortingOrders keep the order in which they were
  // found, although std::sort is not stable. Orders 5, 0, 5 sort to (0,1), (5,0), (5,2).
  for (uint32_t i = 0; i < drawables.size(); ++i)
    if (drawables[i]->enabled && drawables[i]->InFrame())
      order.emplace_back(drawables[i]->sortingOrder, i);
  std::sort(order.begin(), order.end());
  // Counts only the unbroken run of static drawables at the start. With static, static, moving,
  // static, first becomes 2, and the last one is drawn each frame because it must cover the moving
  // one.
  size_t first = 0;
  while (first < order.size() && drawables[order[first].second]->isStatic) ++first;
  // When the kept picture is used, it brings the background and the first drawables with it.
  // Otherwise first goes back to 0, so that the static ones are drawn directly over a fresh
  // background.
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
    // Batches group rects by colour, so they must not run on into the next drawable, or the
    // sorting order would be lost.
    Flush();
  }

  if (e.debug().enabled) {
    for (const DebugLine& l : e.debug().Lines()) world.Line(l.a, l.b, l.color);
  }
}

// Build leaves the elements in one flat list, and each layer names a run of it: first 3 and count
// 2 mean elements 3 and 4. A canvas's dim goes out before its own elements, so it darkens the
// world and the earlier layers but not the canvas itself.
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
// Renderer

Renderer::Renderer() : core_(std::make_unique<RenderCore>()) {}

Renderer::~Renderer() {
  Shutdown();
}

// Starts with Shutdown, so it can be called again with other options. A failure after something
// was created also goes through Shutdown, which leaves Ready false and nothing half built.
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
    // Set only once the subsystem has started, so that Shutdown quits it exactly once for each
    // start.
    c.videoInit = true;
#ifdef __EMSCRIPTEN__
    // The renderer draws in 2D and never tests depth; a page's WebGL
    // canvas would otherwise carry a depth buffer that the browser clears
    // after every frame it shows.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
#endif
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
    // Some drivers refuse vsync, so acceleration is tried again without it before falling back to
    // software drawing.
    if (c.sdl == nullptr) c.sdl = SDL_CreateRenderer(c.window, -1, SDL_RENDERER_ACCELERATED);
    if (c.sdl == nullptr) c.sdl = SDL_CreateRenderer(c.window, -1, SDL_RENDERER_SOFTWARE);
    if (c.sdl == nullptr) {
      Log(std::string("Cannot create a renderer: ") + SDL_GetError());
      Shutdown();
      return false;
    }
  }
  // Blending is the resting state: code that switches to plain copying for a fill has to switch
  // back afterwards.
  SDL_SetRenderDrawBlendMode(c.sdl, SDL_BLENDMODE_BLEND);
  SDL_RendererInfo info{};
  // Asked of the renderer actually made, so a window that fell back to software drawing also takes
  // the cheaper clearing path in RenderFrame.
  c.software = SDL_GetRendererInfo(c.sdl, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  c.outW = 0;  // forces a fresh layout
  c.outH = 0;
  c.Layout();
  // Made after the layout, which therefore finds no assets to clear; Ready turns true only from
  // here on.
  c.assets = std::make_unique<Assets>(c.sdl);
  return true;
}

// The order matters: what was made with the renderer goes before it, and the renderer before the
// window or surface it draws to. Each handle is nulled, so a second call does nothing more. The
// failed flags are reset so that a new renderer gets a fresh try at its offscreen pictures.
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
  // SDL queues its drawing; headless there is nothing to present, so the flush is what puts the
  // pixels into the surface.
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
  // The copy belongs to this method, so it is freed whether or not the PNG was written.
  SDL_FreeSurface(shot);
  if (result != 0) Log("Screenshot " + pngPath + " failed: " + SDL_GetError());
  return result == 0;
}

SDL_Surface* Renderer::CaptureFrame() {
  RenderCore& c = *core_;
  if (!Ready()) return nullptr;
  // The offscreen surface keeps its pixels between frames, so a copy is enough and no second
  // drawing is needed.
  if (c.headless) {
    SDL_RenderFlush(c.sdl);
    return SDL_DuplicateSurface(c.surface);
  }
  if (c.lastEngine == nullptr) return nullptr;
  // The presented picture is gone from the back buffer, so the frame is
  // drawn once more and read back before anything presents it.
  c.RenderFrame(*c.lastEngine);
  // Sized only after RenderFrame, whose Layout may just have taken on a new output size.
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
  // Laid out at once, so pointer positions converted before the next frame already use the new
  // size.
  c.Layout();
}

bool Renderer::Fullscreen() const {
  const RenderCore& c = *core_;
  // The desktop full screen flag contains the SDL_WINDOW_FULLSCREEN bit, so this test finds it as
  // well.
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
  // A failed display lookup gives a negative index, and SDL reports a rate of 0 when it is
  // unknown; both end at 60.
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
    return mode.refresh_rate;
  return 60;
}

// Replaces a note still showing. The time is kept in milliseconds, so 2.5 seconds adds 2500; a
// negative time counts as 0 and the note is dropped at the next frame.
void Renderer::ShowNote(std::string text, double seconds) {
  RenderCore& c = *core_;
  c.note = std::move(text);
  c.noteUntil = SDL_GetTicks64() + static_cast<uint64_t>(std::max(0.0, seconds) * 1000.0);
}

// Goes from points to output pixels first, then takes off the letterbox. In a 960x600 window with
// a 1920x1200 output, scale 1.5 and offY 60, the point (480, 300) becomes pixel (960, 600) and
// then (640, 360), the middle of the view.
Vec2 Renderer::WindowToLogical(float px, float py) const {
  const RenderCore& c = *core_;
  // With high-DPI windows the output has more pixels than the window has points.
  const float rx = c.winW > 0 ? static_cast<float>(c.outW) / static_cast<float>(c.winW) : 1.0f;
  const float ry = c.winH > 0 ? static_cast<float>(c.outH) / static_cast<float>(c.winH) : 1.0f;
  return {(px * rx - c.offX) / c.scale, (py * ry - c.offY) / c.scale};
}

// Needs no window size, since the fractions apply to the output directly. With the same output,
// (0, 0) gives y = -60 / 1.5 = -40, which lies in the top bar.
Vec2 Renderer::NormalizedToLogical(float nx, float ny) const {
  const RenderCore& c = *core_;
  return {(nx * static_cast<float>(c.outW) - c.offX) / c.scale,
          (ny * static_cast<float>(c.outH) - c.offY) / c.scale};
}

void Renderer::OnResize() {
  if (core_->sdl != nullptr) core_->Layout();
}

// Only the still picture is kept from frame to frame; a layer is cleared whenever it begins, so it
// has nothing to lose.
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

// Valid only while Ready is true: Shutdown destroys the assets, and a reference taken earlier dies
// with them.
Assets& Renderer::assets() {
  return *core_->assets;
}

}  // namespace engine
