/*
 * Records Cairo drawing into an unbounded recording surface and paints it later into another
 * context. Drawing goes in through the recorder; close() destroys it, and a null recorder is what
 * marks the list as ready for replay(). The surface outlives the recorder and goes with the list.
 */
#include "command_list.h"

#include <cmath>

namespace ostrel::render {

std::unique_ptr<CommandList> CommandList::create() {
  std::unique_ptr<CommandList> list(new CommandList);
  // A null extent makes the recording unbounded.
  list->surface_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  // On failure the destructor frees whatever was made so far.
  if (cairo_surface_status(list->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
  list->recorder_ = cairo_create(list->surface_);
  if (cairo_status(list->recorder_) != CAIRO_STATUS_SUCCESS) return nullptr;
  return list;
}

CommandList::~CommandList() {
  close();
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

void CommandList::close() {
  if (recorder_ == nullptr) return;
  cairo_destroy(recorder_);
  recorder_ = nullptr;
  cairo_surface_flush(surface_);
}

IntRect CommandList::inkBounds() const {
  double x = 0, y = 0, w = 0, h = 0;
  cairo_recording_surface_ink_extents(surface_, &x, &y, &w, &h);
  // Written as negations so that a NaN extent also counts as empty. An ink box from 1.5 to 3.5
  // becomes 1 to 4, width 3.
  if (!(w > 0.0) || !(h > 0.0)) return IntRect{0, 0, 0, 0};
  double left = std::floor(x), top = std::floor(y);
  double right = std::ceil(x + w), bottom = std::ceil(y + h);
  // Beyond this the list is not a picture any more (and int would overflow).
  constexpr double kLimit = 1 << 24;
  if (left < -kLimit || top < -kLimit || right > kLimit || bottom > kLimit) return IntRect{0, 0, 0, 0};
  return IntRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                 static_cast<int>(bottom - top)};
}

void CommandList::replay(cairo_t* cr, double dx, double dy) const {
  if (cr == nullptr || recorder_ != nullptr) return;
  cairo_save(cr);
  cairo_set_source_surface(cr, surface_, dx, dy);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace ostrel::render
