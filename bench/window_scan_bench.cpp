// Measures how the main window answers while it scans a multi-gigabyte backup on a slow disk, and how soon it
// ends when Exit is pressed during the scan.
//
// Writes a backup-like file (a header, a few entries, then holes up to --gib GiB, the version name absent, so that
// the version search reads it all) and reads it through the file layer that waits --delay-us microseconds before
// each read, as a USB disk or a network share makes a reader wait. The real window runs offscreen; a timer ticks on
// its thread every 5 ms. Two ways of running the scan are measured:
// - thread: the window as built, the path typed into its box;
// - inline: the same engine calls made on the window's thread, as the window made them when a scan held it.
// For each it reports the longest gap between two ticks during the scan, and, in a process of its own, the time from
// a click on Exit two seconds into the scan to the process gone.
// Usage: quorvix-window-bench [--folder DIR] [--gib N] [--delay-us N] [--mode thread|inline] [--exit-child]

#include "backup_builder.h"
#include "engine/data_version.h"
#include "engine/validate_backup.h"
#include "fake_platform.h"
#include "fs/file_system_faults.h"
#include "mainwindow/frm_main.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string folder = "window-bench";
    double gib = 4;
    std::int64_t delayUs = 250;
    std::string mode = "thread";
    bool exitChild = false;
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::string writeBackup(const Options& o) {
    std::filesystem::create_directories(o.folder);
    std::string path = (std::filesystem::absolute(o.folder) / "LARGE.001").string();
    const auto bytes = static_cast<std::uintmax_t>(o.gib * double(std::uint64_t{1} << 30));
    if (!std::filesystem::exists(path) || std::filesystem::file_size(path) != bytes) {
        quorvix::test::HeaderFields header;
        header.company = "Bench Ltd";
        quorvix::test::WriteBackup(path, header,
                                   quorvix::test::DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(4000).str());
        std::filesystem::resize_file(path, bytes); // holes: read as zeros, fast from any disk
    }
    return path;
}

// A left click on \p button, posted from any thread, as the system would deliver it.
void postClick(QPushButton* button) {
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QCoreApplication::postEvent(
            button, new QMouseEvent(type, at, button->mapToGlobal(at), Qt::LeftButton,
                                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    }
}

struct Window {
    quorvix::test::FakeFileDialog dialog;
    quorvix::test::FakeMessageBoxes messages;
    quorvix::test::FakeBeeper beeper;
    quorvix::mainwindow::frmMain window{dialog, messages, beeper};
    Window() {
        window.load(QString());
        window.show();
    }
    template <typename T> T* get(const char* name) { return window.findChild<T*>(QLatin1String(name)); }
};

// Starts the scan of \p path the way \p mode says; returns once it has ended (or the window closed).
void scan(Window& w, const std::string& path, const std::string& mode) {
    if (mode == "thread") {
        w.get<QLineEdit>("txtFile")->setText(QString::fromStdString(path));
    } else {
        quorvix::BackupInfo info;
        if (quorvix::ValidateBackup(path, info) < quorvix::status::kFirstFailure) {
            (void)quorvix::GetDataVersion(path);
        }
    }
}

int gapRun(const Options& o, const std::string& path) {
    Window w;
    QCoreApplication::processEvents();
    std::vector<Clock::time_point> ticks;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(Clock::now()); });
    bool done = false;
    Clock::time_point begun;
    Clock::time_point ended;
    QTimer::singleShot(50, [&] {
        begun = Clock::now();
        scan(w, path, o.mode);
        ended = Clock::now();
        done = true;
        QCoreApplication::quit();
    });
    timer.start();
    QApplication::exec();
    if (!done) {
        return 1;
    }
    ticks.insert(ticks.begin(), begun);
    ticks.push_back(ended);
    double longest = 0;
    int during = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        if (ticks[i] > begun && ticks[i - 1] < ended) {
            longest = std::max(longest, ms(ticks[i] - std::max(ticks[i - 1], begun)));
            ++during;
        }
    }
    std::printf("%-7s scan of %.1f GiB, %lld us a read: %.0f ms; %d ticks during it, longest gap %.1f ms\n",
                o.mode.c_str(), o.gib, static_cast<long long>(o.delayUs), ms(ended - begun), during, longest);
    return 0;
}

// In a process of its own: Exit is clicked two seconds into the scan; prints when (the monotonic clock, which the
// parent shares), then ends as the program does.
int exitChild(const Options& o, const std::string& path) {
    auto w = std::make_unique<Window>();
    QCoreApplication::processEvents();
    auto* exitButton = w->get<QPushButton>("cmdExit");
    // Clicked from another thread, so that the click is posted whether or not the window's thread is free.
    std::thread presser([exitButton] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::printf("%lld\n", static_cast<long long>(nowNs()));
        std::fflush(stdout);
        postClick(exitButton);
    });
    QTimer::singleShot(0, [&] { scan(*w, path, o.mode); });
    QApplication::exec();
    presser.join();
    w.reset();
    return 0;
}

int exitRun(const Options& o, const char* self) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self),
                {QStringLiteral("--exit-child"), QStringLiteral("--folder"), QString::fromStdString(o.folder),
                 QStringLiteral("--gib"), QString::number(o.gib), QStringLiteral("--delay-us"),
                 QString::number(o.delayUs), QStringLiteral("--mode"), QString::fromStdString(o.mode)});
    if (!child.waitForStarted()) {
        return 1;
    }
    // Waited for without an event loop: the moment it ends is taken as closely as the system allows.
    std::string line;
    while (child.state() != QProcess::NotRunning && line.find('\n') == std::string::npos) {
        child.waitForReadyRead(10);
        line += child.readAllStandardOutput().toStdString();
    }
    child.waitForFinished(-1);
    const std::int64_t gone = nowNs();
    const long long pressed = std::atoll(line.c_str());
    if (pressed <= 0) {
        std::fprintf(stderr, "the child said nothing of Exit\n");
        return 1;
    }
    std::printf("%-7s Exit pressed 2 s into the scan: the process was gone %.1f ms later (exit code %d)\n",
                o.mode.c_str(), double(gone - pressed) / 1e6, child.exitCode());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--folder") {
            o.folder = value();
        } else if (a == "--gib") {
            o.gib = std::atof(value().c_str());
        } else if (a == "--delay-us") {
            o.delayUs = std::atoll(value().c_str());
        } else if (a == "--mode") {
            o.mode = value();
        } else if (a == "--exit-child") {
            o.exitChild = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (o.mode != "thread" && o.mode != "inline") {
        std::fprintf(stderr, "--mode is thread or inline\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const std::string path = writeBackup(o);
    quorvix::fs::faults::Plan plan;
    plan.path = path;
    plan.readDelayMicroseconds = o.delayUs;
    quorvix::fs::faults::Arm(plan);
    QApplication app(argc, argv);
    if (o.exitChild) {
        return exitChild(o, path);
    }
    if (const int failed = gapRun(o, path)) {
        return failed;
    }
    return exitRun(o, argv[0]);
}
