// Handing the allocator's free memory back to the system after a decoder
// closes. A closed video or sound reader leaves tens of megabytes of freed
// frames and contexts in the allocator's arenas (one per thread that
// decoded them), which the next readers' threads reuse only in part; over a
// long timeline of clips opened and closed one after another, what is
// resident would creep above what the clips open need.
#pragma once

namespace ostrel::host {

// Asks a thread of its own to return every arena's free pages to the system
// (malloc_trim) and returns at once: the pass takes milliseconds that a
// frame's drawing or a block's mixing should not wait for. Requests made
// while a pass runs are served by one more pass.
void handBackFreedMemory();

}  // namespace ostrel::host
