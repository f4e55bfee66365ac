// The calling thread's kernel thread id (what the log lines carry).
#pragma once

#include <cstdint>

namespace ostrel::media {

uint32_t currentThreadId();

}  // namespace ostrel::media
