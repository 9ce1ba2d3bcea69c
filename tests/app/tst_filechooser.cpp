// Where the pages ask for a file: Qt's file dialog by default (its title, the
// name it proposes, open or save, and what the user chose or cancelled), and a
// replacement chooser that takes every request until it is removed.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "FileChooser.h"

class TestFileChooser : public QObject
{
    Q_OBJECT

private slots:
    void dialogAsksByDefault_data();
    void dialogAsksByDefault();
    void replacementTakesRequests();
};

namespace {

// What the polling timer saw of the file dialog. A count of 1 shows the request opened exactly one
// visible file dialog.
struct DialogSeen {
    int count = 0;
    QString title;
    QString proposedName;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
};

} // namespace

void TestFileChooser::dialogAsksByDefault_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("chosen");   // empty: the dialog is cancelled
    QTest::addColumn<QString>("expected");
    // The chosen file in.txt is created empty in the folder below, so an open dialog can accept
    // it.
    QTest::newRow("open, chosen") << int(FileChooser::Open) << QString() << "in.txt" << "in.txt";
    QTest::newRow("open, cancelled") << int(FileChooser::Open) << QString() << QString() << QString();
    // "=" accepts without touching the name field, so the proposed name must come back unchanged.
    QTest::newRow("save, proposed name kept") << int(FileChooser::Save) << "_Hall_Gate.txt" << QString("=")
                                              << "_Hall_Gate.txt";
    QTest::newRow("save, other name") << int(FileChooser::Save) << "proposed.txt" << "other.xlsx" << "other.xlsx";
    QTest::newRow("save, cancelled") << int(FileChooser::Save) << "proposed.txt" << QString() << QString();
}

void TestFileChooser::dialogAsksByDefault()
{
    QFETCH(int, mode);
    QFETCH(QString, proposed);
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile existing(dir.filePath(QStringLiteral("in.txt")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    // Without a proposed name the dialog starts in the temporary folder; with one, it starts at
    // that file's path inside the folder.
    const QString proposedPath = proposed.isEmpty() ? dir.path() : dir.filePath(proposed);

    DialogSeen seen;
    QTimer answer;
    // The file chooser runs the modal dialog's own event loop, which keeps this timer firing;
    // every 20 ms it looks for a visible file dialog and answers it.
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        ++seen.count;
        seen.title = dialog->windowTitle();
        seen.acceptMode = dialog->acceptMode();
        // "fileNameEdit" is the name field of Qt's own dialog; when no such field is found,
        // proposedName stays empty and the proposed-name check fails.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (edit)
            seen.proposedName = edit->text();
        if (chosen.isEmpty()) {
            dialog->reject();
            return;
        }
        // Keeps a question about replacing an existing file from stopping the accept.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
        if (chosen != QLatin1String("=") && edit)
            edit->setText(dir.filePath(chosen));
        // accept is virtual, so the call made through QDialog still runs the file dialog's own
        // accept.
        static_cast<QDialog*>(dialog)->accept();
    });
    answer.start();

    const QString caption = QStringLiteral("Pick a file");
    const QString path = mode == FileChooser::Save ? FileChooser::saveFileName(nullptr, caption, proposedPath)
                                                   : FileChooser::openFileName(nullptr, caption, proposedPath);
    answer.stop();

    QCOMPARE(seen.count, 1);
    QCOMPARE(seen.title, caption);
    QCOMPARE(seen.acceptMode, mode == FileChooser::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!proposed.isEmpty())
        QCOMPARE(seen.proposedName, proposed);
    // A cancelled dialog must give a null string, and an accepted one the full path inside the
    // folder.
    QCOMPARE(path, expected.isEmpty() ? QString() : dir.filePath(expected));
}

void TestFileChooser::replacementTakesRequests()
{
    QList<FileChooser::Request> requests;
    // It records each request and always answers the same path, so the checks below can tell its
    // answers from the dialog's.
    const FileChooser::Chooser first = [&requests](const FileChooser::Request& request) {
        requests << request;
        return QStringLiteral("/chosen/by/first");
    };
    // setChooser hands back the chooser it replaces; an empty result means Qt's dialog was in use.
    QVERIFY(!FileChooser::setChooser(first));   // Qt's dialog before

    QWidget parent;
    QCOMPARE(FileChooser::saveFileName(&parent, QStringLiteral("Save it"), QStringLiteral("name.txt"),
                                       QStringLiteral("Text (*.txt)")),
             QStringLiteral("/chosen/by/first"));
    QCOMPARE(FileChooser::openFileName(nullptr, QStringLiteral("Open it")), QStringLiteral("/chosen/by/first"));
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).mode, FileChooser::Save);
    QCOMPARE(requests.at(0).parent, &parent);
    QCOMPARE(requests.at(0).caption, QStringLiteral("Save it"));
    QCOMPARE(requests.at(0).proposed, QStringLiteral("name.txt"));
    QCOMPARE(requests.at(0).filter, QStringLiteral("Text (*.txt)"));
    QCOMPARE(requests.at(1).mode, FileChooser::Open);
    // A null parent is passed on as null, not replaced by some other widget.
    QCOMPARE(requests.at(1).parent, static_cast<QWidget*>(nullptr));
    QVERIFY(requests.at(1).proposed.isEmpty());

    // A cancelling chooser replaces the first and hands it back.
    const FileChooser::Chooser previous = FileChooser::setChooser([](const FileChooser::Request&) { return QString(); });
    QVERIFY(previous);
    QVERIFY(FileChooser::openFileName(nullptr, QStringLiteral("Open it")).isEmpty());
    // Putting back the chooser that setChooser returned restores the first one; the third recorded
    // request below proves it was called again.
    FileChooser::setChooser(previous);
    QCOMPARE(FileChooser::openFileName(nullptr, QStringLiteral("Open it")), QStringLiteral("/chosen/by/first"));
    QCOMPARE(requests.size(), 3);

    // Removed: requests go back to Qt's dialog.
    QVERIFY(FileChooser::setChooser({}));
    QVERIFY(!FileChooser::setChooser({}));
}

QTEST_MAIN(TestFileChooser)
#include "tst_filechooser.moc"
