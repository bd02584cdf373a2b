#pragma once

// The main window as a test drives it: built with scripted dialogs, message boxes and beep, started as the program
// starts it, and its controls found by their names.

#include "fake_platform.h"
#include "mainwindow/frm_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QtTest>
#include <memory>

namespace quorvix::test {

struct MainWindowFixture {
    mutable FakeFileDialog dialog;
    mutable FakeMessageBoxes messages;
    mutable FakeBeeper beeper;
    std::unique_ptr<mainwindow::frmMain> window;

    /// Builds the window and loads \p commandLine; shows it and waits until it is exposed when \p show is set.
    explicit MainWindowFixture(const QString& commandLine = QString(), bool show = true) {
        window = std::make_unique<mainwindow::frmMain>(dialog, messages, beeper);
        window->load(commandLine);
        if (show) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        }
    }

    /// The window's control named \p name; a test without it cannot go on.
    template <typename T = QWidget> T* get(const char* name) const {
        auto* w = window->findChild<T*>(QLatin1String(name));
        if (w == nullptr) {
            qFatal("no control %s", name);
        }
        return w;
    }
    QString text(const char* name) const { return get<QLabel>(name)->text(); }
    QLineEdit* txtFile() const { return get<QLineEdit>("txtFile"); }
    QListWidget* lstFiles() const { return get<QListWidget>("lstFiles"); }
    void click(const char* name) const { QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton); }
};

} // namespace quorvix::test
