#pragma once

// Batch use of quorvix-cli: folders expanded into their backups, and work spread over a pool of threads
// with the results handed out in the order given.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvix::cli {

/// A folder the walk could not open or list, and the system's reason.
struct FolderFailure {
    std::string folder;
    std::string reason;
};

/// What the walk found, and the folders it could not read.
struct ExpandedPaths {
    std::vector<std::string> paths;
    std::vector<FolderFailure> failures;
};

/// The paths to work on: each argument that names a folder becomes the .001 files in it (and, with
/// \p recursive, in its sub-folders), sorted by name; any other argument is taken as a file as it is. A folder
/// that cannot be opened or listed is named in the failures, and the walk goes on past it; links to folders are
/// not followed into.
ExpandedPaths ExpandPaths(const std::vector<std::string>& arguments, bool recursive);

/// The diagnostic line for \p failure, ending in a newline.
std::string FolderFailureText(const FolderFailure& failure);

/// The line for standard error when \p expanded, what ExpandPaths made of \p arguments, holds no backup: it says
/// whether some folders could not be read, or that sub-folders hold some when \p recursive was not given.
std::string NothingFoundText(const std::vector<std::string>& arguments, bool recursive, const ExpandedPaths& expanded);

/// Runs \p work on every index below \p count on \p jobs threads and calls \p emit with the results in
/// index order, on the calling thread. At most a few results per thread wait to be emitted, so memory
/// does not grow with \p count.
template <typename Result>
void RunOrdered(std::size_t count, unsigned jobs, const std::function<Result(std::size_t)>& work,
                const std::function<void(std::size_t, Result&&)>& emit) {
    jobs = jobs == 0 ? 1 : jobs;
    if (count == 1) {
        // Nothing to overlap: no thread to start and hand over to.
        emit(0, work(0));
        return;
    }
    const std::size_t window = 4 * static_cast<std::size_t>(jobs);
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, Result> done;
    std::size_t nextTask = 0;
    std::size_t nextEmit = 0;

    const auto worker = [&] {
        for (;;) {
            std::size_t task = 0;
            {
                std::unique_lock lock(mutex);
                // Stay within the window ahead of the output, so finished results cannot pile up.
                changed.wait(lock, [&] { return nextTask >= count || nextTask < nextEmit + window; });
                if (nextTask >= count) {
                    return;
                }
                task = nextTask++;
            }
            Result result = work(task);
            {
                std::lock_guard lock(mutex);
                done.emplace(task, std::move(result));
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < jobs && i < count; ++i) {
        threads.emplace_back(worker);
    }
    while (nextEmit < count) {
        std::optional<Result> ready;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return done.count(nextEmit) != 0; });
            auto node = done.extract(nextEmit);
            ready.emplace(std::move(node.mapped()));
        }
        emit(nextEmit, std::move(*ready));
        {
            std::lock_guard lock(mutex);
            ++nextEmit;
        }
        changed.notify_all();
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

} // namespace quorvix::cli
