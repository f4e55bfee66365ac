#include "cli/interrupt.h"

#include <csignal>

#include <atomic>

namespace ostrel::host {
namespace {

// Written by the signal handler (on whichever thread the kernel picks),
// read by the command's loop: a lock-free atomic is safe in both.
std::atomic<int> noted{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction earlierInt, earlierTerm;

void note(int signal) { noted.store(signal, std::memory_order_relaxed); }

}  // namespace

InterruptWatch::InterruptWatch() {
  noted.store(0);
  struct sigaction action {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  // System calls the signal lands in go on (a pipe's write, a file's):
  // the command stops at its own next step. SA_RESETHAND: a second signal
  // takes its default action.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, &earlierInt);
  sigaction(SIGTERM, &action, &earlierTerm);
}

InterruptWatch::~InterruptWatch() {
  sigaction(SIGINT, &earlierInt, nullptr);
  sigaction(SIGTERM, &earlierTerm, nullptr);
}

int interruptSignal() { return noted.load(std::memory_order_relaxed); }

}  // namespace ostrel::host
