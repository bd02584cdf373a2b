#pragma once

// The main of a window test: the offscreen platform unless the environment names another, so the tests need
// no display; a runtime folder of its own, so the windows' companion link meets only the test's programs; and
// data and configuration folders of its own, so that a command that registers the program with the desktop
// never touches the user's.

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#define QUORVIX_GUI_TEST_MAIN(TestClass)                                                                               \
    int main(int argc, char** argv) {                                                                                  \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {                                                          \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                   \
        }                                                                                                              \
        const QTemporaryDir runtimeFolder;                                                                             \
        if (!runtimeFolder.isValid()) {                                                                                \
            qFatal("no temporary runtime folder");                                                                     \
        }                                                                                                              \
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder.path()));                                           \
        const QTemporaryDir desktopFolder;                                                                             \
        if (!desktopFolder.isValid()) {                                                                                \
            qFatal("no temporary desktop folder");                                                                     \
        }                                                                                                              \
        qputenv("XDG_DATA_HOME", QFile::encodeName(desktopFolder.filePath(QStringLiteral("data"))));                   \
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(desktopFolder.filePath(QStringLiteral("config"))));               \
        QApplication app(argc, argv);                                                                                  \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
