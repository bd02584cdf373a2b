#include "mainwindow/command_runner.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace quorvix::mainwindow {
namespace {

// How long the runner, as it goes, waits for the threads of the scans it left: each stops before its next read.
constexpr std::chrono::milliseconds kScanEndWait{1000};
// How often a scan waiting its turn looks whether the stuck one before it has ended: that one cannot say so.
constexpr int kTurnLookEveryMs = 20;

} // namespace

CommandRunner::~CommandRunner() {
    abandon();
    // What the threads touch is theirs alone, but the program's end is better met with them gone.
    const auto deadline = std::chrono::steady_clock::now() + kScanEndWait;
    for (const LeftScan& left : m_leftScans) {
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (rest.count() <= 0 || !left.scan->waitUntilEnded(rest)) {
            break;
        }
    }
}

void CommandRunner::run(Command command) {
    if (m_depth > 0) {
        // Inside the running command's wait: that command unwinds first, and this one follows from where it began.
        abandonRunning();
        m_next = std::move(command);
        return;
    }
    m_next = std::move(command);
    while (m_next) {
        const Command next = std::move(m_next);
        m_next = nullptr;
        ++m_command;
        ++m_depth;
        m_deepest = std::max(m_deepest, m_depth);
        next(m_command);
        --m_depth;
    }
}

void CommandRunner::abandon() {
    m_next = nullptr;
    abandonRunning();
}

void CommandRunner::abandonRunning() {
    ++m_command;
    if (m_scan != nullptr) {
        m_scan->abandon();
        m_leftScans.push_back({m_scanPath, std::move(m_scan)});
    }
    if (m_wait != nullptr) {
        m_wait->exit();
    }
    // Those that have ended are forgotten.
    std::erase_if(m_leftScans, [](const LeftScan& left) { return left.scan->hasEnded(); });
}

bool CommandRunner::leftRunningOn(const std::string& path) const {
    return std::any_of(m_leftScans.begin(), m_leftScans.end(),
                       [&path](const LeftScan& left) { return left.path == path && !left.scan->hasEnded(); });
}

std::size_t CommandRunner::scansLeftRunning() const {
    return static_cast<std::size_t>(std::count_if(m_leftScans.begin(), m_leftScans.end(),
                                                  [](const LeftScan& left) { return !left.scan->hasEnded(); }));
}

BackgroundScan::Progress CommandRunner::progress() const {
    return m_scan != nullptr ? m_scan->progress() : BackgroundScan::Progress{};
}

bool CommandRunner::waitHere(QEventLoop& loop) {
    m_wait = &loop;
    const int result = loop.exec();
    m_wait = nullptr;
    return result != -1; // an event loop started after the program's was told to end returns at once
}

bool CommandRunner::scan(const std::string& path, BackgroundScan::Work work) {
    const std::uint64_t command = m_command;
    // The file's last scan may be stuck in a read (a share that stopped answering): another would only be stuck
    // beside it. This one waits its turn, and the user can still type, close or go elsewhere meanwhile.
    while (goesOn(command) && leftRunningOn(path)) {
        QEventLoop turn;
        QTimer::singleShot(kTurnLookEveryMs, &turn, &QEventLoop::quit);
        if (!waitHere(turn)) {
            ++m_command;
        }
    }
    if (!goesOn(command)) {
        return false;
    }
    QEventLoop wait;
    // The scan's thread tells the wait once the work has returned; never once the scan has been abandoned, which
    // happens at the latest as this returns.
    m_scan = std::make_unique<BackgroundScan>(
        path, std::move(work), [&wait] { QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection); });
    m_scanPath = path;
    BackgroundScan* const scan = m_scan.get();
    if (!scan->hasEnded()) {
        (void)waitHere(wait);
    }
    if (m_scan.get() == scan) {
        m_scan->abandon(); // ended, unless the whole program's loop was told to end
        const bool ended = m_scan->hasEnded();
        m_leftScans.push_back({m_scanPath, std::move(m_scan)});
        if (!ended) {
            ++m_command;
        }
    }
    std::erase_if(m_leftScans, [](const LeftScan& left) { return left.scan->hasEnded(); });
    return goesOn(command);
}

} // namespace quorvix::mainwindow
