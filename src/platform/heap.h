#pragma once

// How the process heap serves large results. Standard C++ interface; exactly one backend (posix/ or win/) is
// compiled.

namespace quorvix::platform {

/// Prepares the heap for results of many megabytes that are built by appending, such as a listing full of
/// damage notes: large blocks come from the heap, which grows in large steps and keeps what is freed, and
/// the system is asked to back the heap with huge pages, so that such a result costs a few page faults
/// rather than one per 4 KiB page. Only memory that is touched is taken. Call it once, early, before other
/// threads start. True when huge pages were asked for; false where the system offers nothing of the kind
/// (or the allocator is not the system's, as under the sanitizers).
bool PrepareHeapForLargeResults() noexcept;

} // namespace quorvix::platform
