#pragma once

// The main of a link test: a runtime folder of its own for every run, so that the endpoints made here meet
// nothing else on the machine.

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#define QUORVIX_LINK_TEST_MAIN(TestClass)                                                                              \
    int main(int argc, char** argv) {                                                                                  \
        const QTemporaryDir runtimeFolder;                                                                             \
        if (!runtimeFolder.isValid()) {                                                                                \
            qFatal("no temporary runtime folder");                                                                     \
        }                                                                                                              \
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder.path()));                                           \
        QCoreApplication app(argc, argv);                                                                              \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
