#pragma once

// The main window's long commands and the scans they wait for. A command waits for its scan in an event loop of
// its own, so the window goes on taking events; an event that starts another command meanwhile abandons the one
// waiting, and the new command runs once the abandoned one has returned, never inside its wait: however often the
// user types, one command at a time is on the stack. A scan of a file whose abandoned scan is still stuck in a read
// waits for that one to end instead of opening the file again.

#include "engine/background_scan.h"

#include <QEventLoop>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvix::mainwindow {

class CommandRunner {
public:
    /// A command, given its number.
    using Command = std::function<void(std::uint64_t command)>;

    CommandRunner() = default;
    /// Abandons the running command, and waits a little for the threads of the scans left behind.
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    /// Runs \p command now, or, while another command is on the stack, abandons that one and runs \p command as soon
    /// as it has returned. Of the commands asked for meanwhile only the last runs.
    void run(Command command);
    /// Abandons the running command and the one waiting to run: the running one's wait ends at once.
    void abandon();
    /// Whether the command numbered \p command still runs (was neither abandoned nor followed by another).
    [[nodiscard]] bool goesOn(std::uint64_t command) const { return command == m_command; }

    /// Runs \p work on a thread of its own over the backup at \p path and lets events run until it has returned.
    /// False when the command was abandoned meanwhile, or the program's event loop was told to end: the caller must
    /// then stop.
    bool scan(const std::string& path, BackgroundScan::Work work);
    /// Whether the running command waits for a scan now: its own, or the stuck one before it on the same file.
    [[nodiscard]] bool isWaiting() const { return m_wait != nullptr; }
    /// How far the running command's scan has come; nothing while it waits its turn.
    [[nodiscard]] BackgroundScan::Progress progress() const;

    /// How many commands are on the stack now, and the most there ever were at once.
    [[nodiscard]] int depth() const { return m_depth; }
    [[nodiscard]] int deepest() const { return m_deepest; }
    /// How many of the scans left behind have not ended yet.
    [[nodiscard]] std::size_t scansLeftRunning() const;

private:
    struct LeftScan {
        std::string path;
        std::unique_ptr<BackgroundScan> scan;
    };
    /// Whether a scan left behind on \p path is still running.
    [[nodiscard]] bool leftRunningOn(const std::string& path) const;
    /// Ends the running command's wait; the command finds itself abandoned when it wakes.
    void abandonRunning();
    /// Runs an event loop until told to end. False when the program's loop was told to end.
    bool waitHere(QEventLoop& loop);

    std::uint64_t m_command = 0;
    int m_depth = 0;
    int m_deepest = 0;
    Command m_next;
    std::unique_ptr<BackgroundScan> m_scan;
    std::string m_scanPath;
    QPointer<QEventLoop> m_wait;
    std::vector<LeftScan> m_leftScans;
};

} // namespace quorvix::mainwindow
