// The least a frame can cost: one full-view texture copied and presented per
// frame, paced as the game paces its frames. scripts/measure-cpu.sh runs it
// beside the game's menu to show what the menu adds.
//
//   nibbo_bare_loop FRAMES
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/pacing.h"

// Uploads one generated picture, then repeats clear, copy, present and a sleep whose length the
// pacer derives from the time just after each present. The first argument sets the frame count,
// 600 if absent; text that is not a number gives 0 and skips the loop. A failure up to creating
// the renderer prints SDL's message and returns 1.
int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 600;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("bare loop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        1280, 720, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Renderer* renderer =
      window != nullptr
          ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC)
          : nullptr;
  if (renderer == nullptr && window != nullptr)
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Texture* texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1280, 720);
  std::vector<Uint32> pixels(size_t{1280} * 720);
  // The shift comes before the mask, which caps red and green at 0x3F and blue at 0x7F under full
  // alpha: i = 1 gives 0xFF1E3779.
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = 0xFF000000u | static_cast<Uint32>((i * 2654435761u) >> 8 & 0x3F3F7Fu);
  SDL_UpdateTexture(texture, nullptr, pixels.data(), 1280 * 4);

  SDL_DisplayMode mode{};
  // SDL reports a rate of 0 when it is unknown, hence the fallback to 60.
  const int hz =
      SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
  engine::FramePacer pacer;
  pacer.Reset(hz, true);
  for (long f = 0; f < frames; ++f) {
    SDL_Event e;
    // Quitting moves f to the end, so the current frame is still presented before the loop stops.
    while (SDL_PollEvent(&e) != 0)
      if (e.type == SDL_QUIT) f = frames;
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    const auto wait = pacer.AfterPresent(std::chrono::steady_clock::now());
    if (wait > engine::FramePacer::Clock::duration::zero()) std::this_thread::sleep_for(wait);
  }
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
