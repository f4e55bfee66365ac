// The preview window of ostrel play: an SDL2 window that shows the render
// engine's canvas (through its interop surface) with the video drawn from an
// upload slot, and turns key presses into player commands.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/upright.h"

namespace ostrel::host {

enum class PlayerCommand { None, TogglePause, SeekBack, SeekForward, Quit };

class PlayWindow {
 public:
  // A window that shows `picture` upright at its display size, with the
  // render engine set up (a canvas of the shown size, one upload slot of the
  // stored size). Null when no display can be opened or the engine refuses;
  // the player then runs headless.
  static std::unique_ptr<PlayWindow> open(const UprightPicture& picture);
  ~PlayWindow();
  PlayWindow(const PlayWindow&) = delete;
  PlayWindow& operator=(const PlayWindow&) = delete;

  // Where frames are written: the upload slot's memory (4 x stored width
  // per row).
  uint8_t* framePixels() const { return slotPixels_; }
  // Composes the slot onto the canvas and shows it.
  void present();
  // The next key command, or None; never waits.
  PlayerCommand poll();

 private:
  PlayWindow() = default;
  struct Sdl;
  std::unique_ptr<Sdl> sdl_;
  uint8_t* slotPixels_ = nullptr;
  UprightPicture picture_;
};

}  // namespace ostrel::host
