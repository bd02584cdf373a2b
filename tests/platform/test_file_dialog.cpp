// The file-open dialog of this side: Qt's dialog, shown for real under the offscreen platform, with the
// filters the windows give it.

#include "gui_test_main.h"
#include "on_modal.h"
#include "platform/file_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace {

// Runs \p act on the file dialog as soon as it is shown, then cancels it if \p act left it open.
void onDialog(const std::function<void(QFileDialog*)>& act) {
    quorvix::test::OnModal<QFileDialog>(act, [](QFileDialog* dialog) { dialog->reject(); });
}

// The names the dialog lists in \p folder, once it has read as many as \p expected (the folder is read in the
// background).
QStringList listedNames(QFileDialog* dialog, const QString& folder, qsizetype expected) {
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (model == nullptr) {
        return {QStringLiteral("<no model>")};
    }
    const QModelIndex root = model->index(folder);
    QStringList names;
    (void)QTest::qWaitFor([&] { return model->rowCount(root) >= expected; }, 5000);
    for (int row = 0; row < model->rowCount(root); ++row) {
        names << model->index(row, 0, root).data().toString();
    }
    names.sort();
    return names;
}

} // namespace

class TestFileDialog : public QObject {
    Q_OBJECT

private slots:
    void filters();
    void filters_data();
};

void TestFileDialog::filters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("listed"); // folders are always listed
    QTest::addColumn<QString>("choose");
    QTest::newRow("patterns shown in the description")
        << QStringLiteral("Backup Files (*.001)|*.001") << QStringLiteral("Backup Files (*.001)")
        << QStringList{"SAGEBACK.001", "folder"} << QStringLiteral("SAGEBACK.001");
    QTest::newRow("names listed with a comma")
        << QStringLiteral("Icon Files (sage.exe,sfw.exe)|sage.exe;sfw.exe")
        << QStringLiteral("Icon Files (sage.exe,sfw.exe)") << QStringList{"folder", "sage.exe", "sfw.exe"}
        << QStringLiteral("sfw.exe");
    QTest::newRow("a description without patterns")
        << QStringLiteral("Programs|*.exe") << QStringLiteral("Programs")
        << QStringList{"folder", "other.exe", "sage.exe", "sfw.exe"} << QStringLiteral("other.exe");
}

void TestFileDialog::filters() {
    QFETCH(QString, filter);
    QFETCH(QString, shown);
    QFETCH(QStringList, listed);
    QFETCH(QString, choose);
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char* name : {"SAGEBACK.001", "sage.exe", "sfw.exe", "other.exe", "notes.txt"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    const auto dialog = quorvix::platform::MakeFileOpenDialog();
    quorvix::platform::OpenFileRequest request;
    request.filter = filter;
    request.initialFolder = dir.path();
    QStringList filtersShown;
    QStringList names;
    onDialog([&](QFileDialog* d) {
        // The list beside the label "Files of type:", as the user finds it.
        for (const QLabel* label : d->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(d) || label->text() != QLatin1String("Files of type:")) {
                continue;
            }
            const int row = label->mapTo(d, label->rect().center()).y();
            for (const QComboBox* combo : d->findChildren<QComboBox*>()) {
                const QRect area(combo->mapTo(d, QPoint(0, 0)), combo->size());
                if (combo->isVisibleTo(d) && area.top() <= row && row <= area.bottom()) {
                    for (int i = 0; i < combo->count(); ++i) {
                        filtersShown << combo->itemText(i);
                    }
                }
            }
        }
        names = listedNames(d, dir.path(), listed.size());
        // Typed into the box labelled "File name:", then Open.
        for (const QLabel* label : d->findChildren<QLabel*>()) {
            if (auto* box = qobject_cast<QLineEdit*>(label->buddy()); box != nullptr && label->isVisibleTo(d)) {
                box->setText(choose);
            }
        }
        QMetaObject::invokeMethod(d, "accept");
    });
    const QString chosen = dialog->getOpenFileName(nullptr, request);

    QCOMPARE(filtersShown, QStringList{shown});
    QCOMPARE(names, listed);
    QCOMPARE(chosen, dir.filePath(choose));
}

QUORVIX_GUI_TEST_MAIN(TestFileDialog)
#include "test_file_dialog.moc"
