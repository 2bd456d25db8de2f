/*
 * Drives DesktopFilePicker through the real QFileDialog it shows. Each test starts a task, waits
 * for the dialog to appear, operates it from outside as a user would, and only then awaits the
 * task. Awaiting earlier would block, as nobody would answer the dialog.
 */
#include "plugins/desktop_file_picker.h"
#include "host_test_mode.h"
#include "support/await_task.h"
#include "support/test_suite.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Finds the dialog among the top-level windows, since the picker's task does not expose it. Hidden
// dialogs are passed over, so null means that none is on screen.
QFileDialog *shownFileDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class DesktopFilePickerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openFileReadsTheChosenFile_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void openFileReadsTheChosenFile()
    {
        QFETCH(bool, accept);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("命盘.xlsx"));
        // Building the QByteArray from the pointer alone would stop at the zero, after four bytes;
        // the explicit size keeps the rest and drops only the terminator.
        static const char content[] = "PK\x03\x04\x00\xff binary";
        const QByteArray bytes(content, sizeof content - 1); // the embedded zero byte stays in
        {
            // Leaving the inner scope closes the file, so all bytes are written before the picker
            // reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }

        DesktopFilePicker picker;
        auto task = picker.openFile(QStringLiteral("导入"),
                                    {QStringLiteral("xlsx"), QStringLiteral(".csv")});

        // The dialog is up and the task waits without a nested event loop of its own.
        QTRY_VERIFY(shownFileDialog());
        QFileDialog *dialog = shownFileDialog();
        QVERIFY(!task.isReady());
        // One extension was passed with a dot and one without; both must give the same *.ext
        // pattern.
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Files (*.xlsx *.csv)")});

        if (accept) {
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->accept(); // public there, protected in QFileDialog
        } else {
            dialog->reject();
        }
        const std::optional<FilePicker::PickedFile> picked = TestAwait::await(std::move(task));
        QCOMPARE(picked.has_value(), accept);
        if (accept) {
            QCOMPARE(picked->name, QStringLiteral("命盘.xlsx"));
            QCOMPARE(picked->bytes, bytes);
        }
        // Waits until the dialog is gone, or the next row could pick up this one.
        QTRY_VERIFY(!shownFileDialog());
    }

    void saveFileAddsTheExtension()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        DesktopFilePicker picker;
        auto task = picker.saveFile(QStringLiteral("导出"), QStringLiteral("chart-2024"),
                                    {QStringLiteral("png")});

        QTRY_VERIFY(shownFileDialog());
        QFileDialog *dialog = shownFileDialog();
        dialog->setDirectory(dir.path());
        // Typed without an extension: chart-2024 must come back as chart-2024.png.
        dialog->selectFile(QStringLiteral("chart-2024"));
        static_cast<QDialog *>(dialog)->accept();

        QCOMPARE(TestAwait::await(std::move(task)).value_or(QString()),
                 dir.filePath(QStringLiteral("chart-2024.png")));
    }
};

QIONGSHU_TEST(DesktopFilePickerTest);

#include "desktop_file_picker_test.moc"
