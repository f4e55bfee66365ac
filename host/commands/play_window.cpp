#include "commands/play_window.h"

#include <cstdlib>

#include <SDL.h>

#include <ostrel/render.h>

namespace ostrel::host {

// The slot always holds the current frame; one key keeps its bitmap.
constexpr int32_t kSlotKey = 1;

struct PlayWindow::Sdl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  ~Sdl() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    // SDL_QuitSubSystem would unload the X11 libraries it opened, and with
    // them the names a leak checker needs; the process ends soon anyway.
  }
};

std::unique_ptr<PlayWindow> PlayWindow::open(const UprightPicture& picture) {
  const int32_t width = picture.shownWidth, height = picture.shownHeight;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return nullptr;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  std::unique_ptr<PlayWindow> w(new PlayWindow);
  w->sdl_ = std::make_unique<Sdl>();
  w->picture_ = picture;
  // Fit a large video on the screen; the canvas keeps the full size.
  int shownWidth = width, shownHeight = height;
  while (shownWidth > 1280 || shownHeight > 800) {
    shownWidth /= 2;
    shownHeight /= 2;
  }
  w->sdl_->window = SDL_CreateWindow("ostrel play", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     shownWidth, shownHeight, SDL_WINDOW_RESIZABLE);
  if (!w->sdl_->window) return nullptr;
  // The software renderer: the frame is already composed on the CPU, and no
  // GL driver gets loaded for a plain copy.
  w->sdl_->renderer = SDL_CreateRenderer(w->sdl_->window, -1, SDL_RENDERER_SOFTWARE);
  if (!w->sdl_->renderer) return nullptr;
  // B, G, R, A bytes are ARGB8888 on a little-endian machine.
  w->sdl_->texture = SDL_CreateTexture(w->sdl_->renderer, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!w->sdl_->texture) return nullptr;
  InitRenderEngine();
  if (SetCanvasSize(width, height) != 0 || InitBuf(picture.storedWidth, picture.storedHeight, 1) != 1) {
    return nullptr;
  }
  w->slotPixels_ = static_cast<uint8_t*>(GetVramPtr(0));
  if (!w->slotPixels_) return nullptr;
  return w;
}

PlayWindow::~PlayWindow() {
  if (slotPixels_) ReleaseRenderEngine();
}

void PlayWindow::present() {
  PrepareSlot(0);
  BeginFrame(0.f, 0.f, 0.f, 1.f);
  // The stored picture, turned and stretched to fill the canvas upright.
  const UprightPicture& p = picture_;
  const float w = static_cast<float>(p.shownWidth), h = static_cast<float>(p.shownHeight);
  const Box stored = p.storedBoxFor(Box{w, h});
  DrawImageFrame(0, 0, kSlotKey, 1, p.storedWidth, p.storedHeight, stored.width, stored.height, w / 2, h / 2,
                 static_cast<float>(p.rotation), 1.f, 1.f, 0, 0.f, 0.f, static_cast<float>(p.storedWidth),
                 static_cast<float>(p.storedHeight));
  EndFrame();
  const InteropSurface* surface = GetInteropSurface();
  if (!surface || !surface->pixels) return;
  SDL_UpdateTexture(sdl_->texture, nullptr, surface->pixels, surface->rowPitch);
  SDL_RenderClear(sdl_->renderer);
  SDL_RenderCopy(sdl_->renderer, sdl_->texture, nullptr, nullptr);
  SDL_RenderPresent(sdl_->renderer);
}

PlayerCommand PlayWindow::poll() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) return PlayerCommand::Quit;
    if (event.type != SDL_KEYDOWN) continue;
    switch (event.key.keysym.sym) {
      case SDLK_SPACE: return PlayerCommand::TogglePause;
      case SDLK_LEFT: return PlayerCommand::SeekBack;
      case SDLK_RIGHT: return PlayerCommand::SeekForward;
      case SDLK_q:
      case SDLK_ESCAPE: return PlayerCommand::Quit;
      default: break;
    }
  }
  return PlayerCommand::None;
}

}  // namespace ostrel::host
