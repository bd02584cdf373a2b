#pragma once

// Faults on demand, in the test build of the file layer only (quorvix_fs_faulty): reads and writes that fail as
// a failing disk, a network share that drops or a file changed under the reader would make them fail.

#include <cstdint>
#include <string>

namespace quorvix::fs::faults {

struct Plan {
    /// The file the faults apply to, as the callers name it; every other file reads normally.
    std::string path;
    /// Opening it for reading fails (after the availability test passed, say).
    bool failOpen = false;
    /// Reads that reach this offset fail with an input/output error; -1 for none.
    std::int64_t failReadAt = -1;
    /// Writing it (OutputFile::createBeside, and so ReplaceFileAtomically and CreateFileAtomically) fails before
    /// anything is written beside it.
    bool failWrite = false;
    /// Renaming a new file over it or to it (OutputFile::replaceTarget and createTarget, and so ReplaceFileAtomically
    /// and CreateFileAtomically) fails; the OutputFile still holds the new file where it was written.
    bool failReplace = false;
    /// Listing it as a folder (ListFolder) fails with an input/output error after its first entry (at once when it has
    /// none), as a network share that drops part way would make it fail; failOpen makes the listing fail before any
    /// entry.
    bool failList = false;
    /// Giving it a second name (LinkFile) fails, as on a file system without hard links.
    bool failLink = false;
    /// Each read of it waits this many microseconds first, as on a slow disk or network share; 0 for none.
    std::int64_t readDelayMicroseconds = 0;
    /// Each read of it waits until ReleaseHeldReads or Disarm, as on a network share that stopped answering.
    bool holdReads = false;
    /// With holdReads, the reads that end before this offset go on; the first that reaches it is held, as on a share
    /// that stopped answering part way through the file.
    std::int64_t holdReadsFrom = 0;
    /// Or, when set, every file in this folder, as on a network share.
    std::string folder{};
};

/// Arms \p plan for the files opened from now on.
void Arm(const Plan& plan);
/// Disarms whatever was armed; reads held by it go on.
void Disarm();
/// Lets the reads held by the armed plan go on, and every later one until the next Arm.
void ReleaseHeldReads();
/// How many reads the armed plan holds now.
int HeldReads();

} // namespace quorvix::fs::faults
