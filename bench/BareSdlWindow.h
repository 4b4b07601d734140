#pragma once
// The yardstick of the first frame: a bare SDL window of the game's size that opens, clears, presents
// once and says "PRESENTED" on standard error, then waits to be ended (SIGTERM). A benchmark runs its own
// program with --bare-sdl for it (runBareSdlWindow), as a process of its own like the game.
#include <SDL.h>
#include <cstdio>
#include <filesystem>
#include <string>

#include "backend/WindowBackend.h"

namespace bench {

inline std::string bareSdlProgram() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

inline int runBareSdlWindow() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Rect usable{0, 0, kf::kGameShapeWidth, kf::kGameShapeHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  const kf::WindowBackend::Size size = kf::WindowBackend::initialWindowSize(usable.w, usable.h);
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                        size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (!renderer) return 1;
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  std::fputs("PRESENTED\n", stderr);
  std::fflush(stderr);
  // Until SIGTERM, which SDL turns into a quit.
  SDL_Event e;
  while (SDL_WaitEvent(&e) && e.type != SDL_QUIT) {
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

}  // namespace bench
