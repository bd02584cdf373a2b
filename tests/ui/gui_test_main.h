#pragma once

// The main of a window test: the offscreen platform unless the environment names another, so the tests need
// no display; and a runtime folder of its own, so the windows' companion link meets only the test's programs.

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
        QApplication app(argc, argv);                                                                                  \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
