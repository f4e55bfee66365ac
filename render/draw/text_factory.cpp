/*
 * Allocates a new factory per call, owned by the returned pointer.
 */
#include "text_factory.h"

namespace ostrel::render {

std::shared_ptr<TextFactory> createTextFactory() { return std::make_shared<TextFactory>(); }

}  // namespace ostrel::render
