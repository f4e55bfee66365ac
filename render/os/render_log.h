// The render log: a plain-text file chosen by the host with SetLogPath.
// Messages are written as formatted, with nothing added; each ends with its
// own "\n".
#pragma once

namespace ostrel::render {

// Closes the open log (if any), then creates or truncates `path` and writes
// "--- LOG START ---\n". Logging stays off when the file cannot be opened.
// The descriptor is close-on-exec; a child that should write into the log
// gets it as its stdout/stderr by duplication (see spawnProcess).
void setLogPath(const char* path);

// printf-style; at most 511 characters of the formatted message are written,
// in one write, so that messages from several threads do not interleave.
// Does nothing while no log is open. Never fails the caller.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log's descriptor, -1 while none is open.
int logFileDescriptor();

}  // namespace ostrel::render
