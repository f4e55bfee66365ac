// The log bridge: every diagnostic line of the library goes to the one
// callback the host registers. With no callback, a log call costs one load.
#pragma once

#include <ostrel/media.h>

namespace ostrel::media {

// printf-style; delivers "[<kernel thread id>] <message>" to the registered
// callback, the message cut at 1023 characters. Callable from any thread;
// callback invocations never overlap.
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Stores the callback (null unregisters); a non-null one receives the
// confirmation line at once, on the calling thread.
void setLogCallback(LogCallback callback);

}  // namespace ostrel::media
