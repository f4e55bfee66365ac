// SIGINT (Ctrl-C) and SIGTERM during a long command: while an
// InterruptWatch lives, the first of them is only noted, so that the
// command stops at its next step, takes back what it wrote and exits with
// 128 + the signal's number (130, 143), as a shell reports a process the
// signal ended. A second signal ends the process at once (the handler is
// reset by the first).
#pragma once

namespace ostrel::host {

class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
};

// The signal noted since the watch began, or 0.
int interruptSignal();

// The exit status of a command ended by `signal`: 128 + its number.
inline int interruptedStatus(int signal) { return 128 + signal; }

}  // namespace ostrel::host
