// Best-effort raise of the calling thread's scheduling priority for audio
// work (what the "Pro Audio" scheduler task gives elsewhere). Refusal (no
// privilege) is not an error: the thread keeps its priority.
#pragma once

namespace ostrel::media {

struct ThreadPriorityToken {
  bool raised = false;   // false: nothing to undo
  int previousNice = 0;  // the thread's nice value before the raise
};

// Raises the calling thread; the token says whether it happened.
ThreadPriorityToken raiseAudioThreadPriority();
// Restores what the token recorded, on the same thread. No-op if not raised.
void revertThreadPriority(const ThreadPriorityToken& token);

}  // namespace ostrel::media
