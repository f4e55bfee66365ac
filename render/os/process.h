// Child processes and pipes: what stands in for CreatePipe and CreateProcess
// with redirected standard handles.
//
// Every descriptor made here is close-on-exec, and a child gets exactly three
// descriptors (standard input, output and error): everything else of the host
// process is closed in the child before the program runs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ostrel::render {

// Owns one file descriptor; -1 when empty.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct Pipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

// A pipe with both ends close-on-exec and above the standard descriptors.
// Empty ends (and errno set) on failure.
Pipe createPipe();

// Asks for a pipe buffer of `wantedBytes`; where the system refuses that
// size, takes the largest it allows. Returns the size the pipe now has, or
// -1 when it cannot be queried.
long setPipeBufferSize(int pipeFd, long wantedBytes);

// A started program. Waiting reaps it; a process that was never waited for
// is waited for on destruction, so no zombie is left behind.
class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = 0; }
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { wait(); }

  explicit operator bool() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Blocks until the program has ended; returns its wait status, or -1 when
  // there is no process. The object is empty afterwards.
  int wait();

 private:
  pid_t pid_ = 0;
};

// Starts argv[0], looked up on PATH when it holds no slash, with argv as its
// arguments, the caller's environment and working directory, and no shell.
// stdinFd becomes its standard input; outputFd its standard output and
// standard error (-1: both go to /dev/null). The child starts with no
// blocked signals and SIGPIPE at its default. On failure the result is empty
// and *error (when not null) holds the errno value.
ChildProcess spawnProcess(const std::vector<std::string>& argv, int stdinFd, int outputFd,
                          int* error);

// Makes the calling thread immune to SIGPIPE: a write into a pipe whose
// reader has gone then fails with EPIPE instead of ending the process.
void blockBrokenPipeSignal();

struct WriteResult {
  size_t written;  // bytes written before success or failure
  int error;       // 0, or the errno value of the failed write
};

// Writes all `size` bytes, going on after short writes and interruptions. A
// SIGPIPE raised by the failed write (see blockBrokenPipeSignal) is consumed.
WriteResult writeAll(int fd, const void* data, size_t size);

// As writeAll into a pipe, but the pipe takes the pages by reference
// (vmsplice) instead of a copy: the reader then copies straight from them,
// and neither side waits for the other's copy. The bytes must not change
// until the reader has read them, so `data` is PageMemory the caller keeps
// unchanged while they may still be in the pipe. Where the system cannot
// splice, the rest is written by copy.
WriteResult spliceAll(int pipeFd, const void* data, size_t size);

}  // namespace ostrel::render
