// A command list: drawing recorded once and replayed later, for example as
// the input of an effect (the shadow). Recorded in its own unbounded
// coordinate space; replaying draws it into a Cairo context in that
// context's current transform.
#pragma once

#include <cairo.h>

#include <memory>

namespace ostrel::render {

struct IntRect {
  int x, y, width, height;
  bool empty() const { return width <= 0 || height <= 0; }
};

class CommandList {
 public:
  // An open list, ready to record; null when Cairo cannot make one.
  static std::unique_ptr<CommandList> create();
  ~CommandList();
  CommandList(const CommandList&) = delete;
  CommandList& operator=(const CommandList&) = delete;

  // The context that records into the list while it is open (identity
  // transform at the start); null once closed. Owned by the list.
  cairo_t* recorder() const { return recorder_; }
  // Ends recording; further drawing is refused. Idempotent.
  void close();
  bool closed() const { return recorder_ == nullptr; }

  // The pixels touched by what was recorded, in the list's space, rounded
  // out to whole pixels; empty when nothing visible was recorded.
  IntRect inkBounds() const;

  // Draws the recorded content into `cr`, shifted by (dx, dy), with the
  // current operator. The list must be closed.
  void replay(cairo_t* cr, double dx, double dy) const;

  cairo_surface_t* surface() const { return surface_; }

 private:
  CommandList() = default;
  cairo_surface_t* surface_ = nullptr;  // owned recording surface
  cairo_t* recorder_ = nullptr;         // owned while open
};

}  // namespace ostrel::render
