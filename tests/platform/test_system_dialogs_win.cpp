// The system's message boxes and file-open dialog, shown for real by the Windows platform over a real window, and
// answered from a second thread as a person would: by reading what the dialog shows and pressing its buttons.

#include "platform/file_dialog.h"
#include "platform/message_box.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>
#include <windows.h>

#include <commdlg.h> // needs windows.h first
#include <dlgs.h>

namespace {

using quorvix::platform::MessageAnswer;
using quorvix::platform::MessageButtons;
using quorvix::platform::MessageIcon;

QString WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return QString::fromStdWString(text);
}

QString ClassName(HWND window) {
    wchar_t name[64] = {};
    return QString::fromWCharArray(name, GetClassNameW(window, name, 64));
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM found) {
            reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

// The visible dialogs (window class "#32770") of this process.
std::vector<HWND> Dialogs() {
    std::vector<HWND> dialogs;
    EnumWindows(
        [](HWND window, LPARAM found) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId() && IsWindowVisible(window) != FALSE &&
                ClassName(window) == QLatin1String("#32770")) {
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}

// A dialog of this process other than \p other, once one is shown; null after 30 seconds.
HWND WaitForDialog(HWND other = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        for (HWND dialog : Dialogs()) {
            if (dialog != other) {
                return dialog;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

void Press(HWND dialog, int button) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

// Runs \p answer on a second thread once the dialog that \p show opens is up; \p answer gets the dialog, or null
// when none came. Whatever \p answer leaves open is cancelled, so that a dialog that behaves otherwise than
// expected fails the test rather than waiting for a person.
template <typename Show> auto WithDialog(Show show, const std::function<void(HWND)>& answer) {
    std::atomic<bool> shown{true};
    std::thread person([&answer, &shown] {
        answer(WaitForDialog());
        while (shown) {
            for (HWND dialog : Dialogs()) {
                Press(dialog, IDCANCEL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    auto result = show();
    shown = false;
    person.join();
    return result;
}

// What a message box shows.
struct Shown {
    bool came = false;
    QString title;
    QStringList texts;     ///< the texts of its static controls, in order
    QList<int> buttons;    ///< the command identifiers of its visible buttons, in order
    int defaultButton = 0; ///< the button Enter presses; 0 for none
    HICON icon = nullptr;  ///< the icon shown; null for none
    HWND owner = nullptr;
};

Shown Read(HWND box) {
    Shown shown;
    shown.came = box != nullptr;
    if (box == nullptr) {
        return shown;
    }
    shown.title = WindowText(box);
    for (HWND child : Children(box)) {
        if (IsWindowVisible(child) == FALSE) {
            continue;
        }
        const QString kind = ClassName(child).toLower();
        if (kind == QLatin1String("button")) {
            shown.buttons << GetDlgCtrlID(child);
            if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                shown.defaultButton = GetDlgCtrlID(child);
            }
        } else if (kind == QLatin1String("static")) {
            if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                shown.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
            } else if (const QString text = WindowText(child); !text.isEmpty()) {
                shown.texts << text;
            }
        }
    }
    shown.owner = GetWindow(box, GW_OWNER);
    return shown;
}

// The items of a file dialog's drop-down list.
QStringList ListItems(HWND dialog, int control) {
    QStringList items;
    const LRESULT count = SendDlgItemMessageW(dialog, control, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring item(
            static_cast<std::size_t>(SendDlgItemMessageW(dialog, control, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)) +
                1,
            L'\0');
        SendDlgItemMessageW(dialog, control, CB_GETLBTEXT, static_cast<WPARAM>(i),
                            reinterpret_cast<LPARAM>(item.data()));
        items << QString::fromWCharArray(item.c_str());
    }
    return items;
}

QString FolderShown(HWND dialog) {
    wchar_t folder[MAX_PATH] = {};
    SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
    return QString::fromWCharArray(folder);
}

// Types \p name into the file name box.
void TypeFileName(HWND dialog, const QString& name) {
    const std::wstring text = name.toStdWString();
    SendMessageW(dialog, CDM_SETCONTROLTEXT, GetDlgItem(dialog, cmb13) != nullptr ? cmb13 : edt1,
                 reinterpret_cast<LPARAM>(text.c_str()));
}

bool SameFile(const QString& shown, const QString& expected) {
    return QDir::cleanPath(QDir::fromNativeSeparators(shown)).compare(QDir::cleanPath(expected), Qt::CaseInsensitive) ==
           0;
}

const QString kFilter = QStringLiteral("Backup Files (*.001)|*.001|All Files (*.*)|*.*");

} // namespace

class TestSystemDialogs : public QObject {
    Q_OBJECT

private:
    QWidget m_window;
    QTemporaryDir m_folder;

    HWND windowHandle() { return reinterpret_cast<HWND>(m_window.winId()); }

    // The file-open dialog over the window, answered by \p answer (see WithDialog).
    QString chooseFile(const quorvix::platform::OpenFileRequest& request, const std::function<void(HWND)>& answer) {
        return WithDialog([&] { return quorvix::platform::MakeFileOpenDialog()->getOpenFileName(&m_window, request); },
                          answer);
    }

    QString file(const QString& name, bool create = true) {
        const QString path = m_folder.filePath(name);
        if (create) {
            QDir().mkpath(QFileInfo(path).path());
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly)) {
                qFatal("cannot write %s", qPrintable(path));
            }
        }
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        m_window.setWindowTitle(QStringLiteral("Owner"));
        m_window.resize(300, 200);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void messageBox_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("answer");
        QTest::newRow("OK, with the exclamation mark")
            << int(MessageButtons::Ok) << int(MessageIcon::Exclamation) << IDOK << int(MessageAnswer::Ok);
        QTest::newRow("Yes pressed") << int(MessageButtons::YesNo) << int(MessageIcon::Exclamation) << IDYES
                                     << int(MessageAnswer::Yes);
        QTest::newRow("No pressed, the critical sign")
            << int(MessageButtons::YesNo) << int(MessageIcon::Critical) << IDNO << int(MessageAnswer::No);
        QTest::newRow("no icon") << int(MessageButtons::Ok) << int(MessageIcon::None) << IDOK << int(MessageAnswer::Ok);
    }

    void messageBox() {
        QFETCH(int, buttons);
        QFETCH(int, icon);
        QFETCH(int, pressed);
        QFETCH(int, answer);
        quorvix::platform::MessageRequest request;
        request.title = QStringLiteral("File Association");
        request.text = QStringLiteral("Do you want to associate file type .001 with this program ?\r\n\r\n"
                                      "Prog File: C:\\Program Files\\Quorvix\\quorvix.exe");
        request.buttons = static_cast<MessageButtons>(buttons);
        request.icon = static_cast<MessageIcon>(icon);

        Shown shown;
        const MessageAnswer given =
            WithDialog([&] { return quorvix::platform::MakeMessageBoxes()->show(&m_window, request); },
                       [&](HWND box) {
                           shown = Read(box);
                           if (box != nullptr) {
                               Press(box, pressed);
                           }
                       });

        QVERIFY2(shown.came, "no message box was shown");
        QCOMPARE(int(given), answer);
        QCOMPARE(shown.title, request.title);
        QCOMPARE(shown.texts, QStringList{request.text});
        QCOMPARE(shown.owner, windowHandle());
        if (request.buttons == MessageButtons::YesNo) {
            QCOMPARE(shown.buttons, (QList<int>{IDYES, IDNO}));
            QCOMPARE(shown.defaultButton, IDYES);
        } else {
            QCOMPARE(shown.buttons, QList<int>{IDOK});
        }
        const HICON expectedIcon = request.icon == MessageIcon::Exclamation ? LoadIconW(nullptr, IDI_EXCLAMATION)
                                   : request.icon == MessageIcon::Critical  ? LoadIconW(nullptr, IDI_HAND)
                                                                            : nullptr;
        QCOMPARE(shown.icon, expectedIcon);
    }

    // The filters as the dialog lists them, the folder it starts in, and a name typed there.
    void fileChosenInTheInitialFolder() {
        const QString backup = file(QStringLiteral("SAGEBACK.001"));
        file(QStringLiteral("notes.txt"));
        quorvix::platform::OpenFileRequest request;
        request.filter = kFilter;
        request.initialFolder = QDir::toNativeSeparators(m_folder.path());

        QStringList filters;
        QString folder;
        const QString chosen = chooseFile(request, [&](HWND dialog) {
            if (dialog == nullptr) {
                return;
            }
            filters = ListItems(dialog, cmb1);
            folder = FolderShown(dialog);
            TypeFileName(dialog, QStringLiteral("SAGEBACK.001"));
            Press(dialog, IDOK);
        });

        QCOMPARE(filters, (QStringList{"Backup Files (*.001)", "All Files (*.*)"}));
        QVERIFY2(SameFile(folder, m_folder.path()), qPrintable(folder));
        QVERIFY2(SameFile(chosen, backup), qPrintable(chosen));
    }

    // A full path as the name the dialog starts from chooses the folder too, and OK takes it as it is.
    void startingNameChoosesTheFolder() {
        const QString backup = file(QStringLiteral("sub folder/ACCOUNTS.001"));
        quorvix::platform::OpenFileRequest request;
        request.filter = kFilter;
        request.fileName = QDir::toNativeSeparators(backup);

        QString folder;
        const QString chosen = chooseFile(request, [&](HWND dialog) {
            if (dialog == nullptr) {
                return;
            }
            folder = FolderShown(dialog);
            Press(dialog, IDOK);
        });
        QVERIFY2(SameFile(folder, QFileInfo(backup).path()), qPrintable(folder));
        QVERIFY2(SameFile(chosen, backup), qPrintable(chosen));
    }

    void cancelledGivesNothing() {
        quorvix::platform::OpenFileRequest request;
        request.filter = kFilter;
        request.initialFolder = m_folder.path();
        bool came = false;
        const QString chosen = chooseFile(request, [&](HWND dialog) {
            came = dialog != nullptr;
            if (came) {
                Press(dialog, IDCANCEL);
            }
        });
        QVERIFY(came);
        QCOMPARE(chosen, QString());
    }

    // A name that names no file: refused with a box of the dialog's own when the file must exist, taken as it is
    // when not.
    void missingFile_data() {
        QTest::addColumn<bool>("mustExist");
        QTest::newRow("must exist") << true;
        QTest::newRow("may be new") << false;
    }

    void missingFile() {
        QFETCH(bool, mustExist);
        const QString missing = file(QStringLiteral("missing.001"), false);
        quorvix::platform::OpenFileRequest request;
        request.filter = kFilter;
        request.initialFolder = m_folder.path();
        request.fileMustExist = mustExist;

        bool refused = false;
        const QString chosen = chooseFile(request, [&](HWND dialog) {
            if (dialog == nullptr) {
                return;
            }
            TypeFileName(dialog, QStringLiteral("missing.001"));
            Press(dialog, IDOK);
            if (!mustExist) {
                return;
            }
            if (HWND box = WaitForDialog(dialog); box != nullptr) {
                // Its words are the system's (Windows names the file, Wine says only that it does not
                // exist).
                refused = !Read(box).texts.isEmpty() && IsWindowVisible(dialog) != FALSE;
                Press(box, IDOK);
            }
        });
        if (mustExist) {
            QVERIFY2(refused, "the missing file was not refused with a box over the dialog");
            QCOMPARE(chosen, QString());
        } else {
            QVERIFY2(SameFile(chosen, missing), qPrintable(chosen));
        }
    }
};

int main(int argc, char** argv) {
    // The system's own dialogs need the system's windows.
    qputenv("QT_QPA_PLATFORM", "windows");
    QApplication app(argc, argv);
    TestSystemDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_system_dialogs_win.moc"
