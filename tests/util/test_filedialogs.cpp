// The load and save dialogs and the group that keeps them in one directory. The
// group is driven by emitting the dialogs' own signals, as Qt does when the user
// enters a directory or highlights an entry.

#include "util/fdgroup.h"
#include "util/filedialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// absolutePath() leaves symbolic links as they are, so a comparison can tell a link from the
// directory it points to.
QString dirOf(const QFileDialog &d)
{
    return d.directory().absolutePath();
}

// Creates the file, or empties one that exists; the file is closed when f goes out of scope.
bool touch(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly);
}

} // namespace

class TestFileDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void loadDialogSettings();
    void saveDialogSettings();
    void dialogsAreNotModal();
    void registeringTwiceKeepsOneEntry();
    void directoryEnteredMovesTheOthers();
    void directoryEnteredKeepsLinks();
    void dialogAlreadyThereIsLeftAlone();
    void currentChangedFollowsResolvedFile();
    void currentChangedWithoutFile_data();
    void currentChangedWithoutFile();
    void destroyedDialogDropsOut();
    void movedDialogDoesNotPushBack();

private:
    // Shared by all tests and removed with the test object. The tests move dialogs between its
    // directories but leave the files alone.
    QTemporaryDir tmp;
    // The absolute paths of the four directories and of the link to real, filled in by
    // initTestCase before any test uses them.
    QString a, b, c, real, link;
};

void TestFileDialogs::initTestCase()
{
    QVERIFY(tmp.isValid());
    // The temporary directory may itself be reached through a link. Resolving it here makes the
    // expected paths equal to those the group gets by resolving a file.
    const QString root = QDir(tmp.path()).canonicalPath();
    a = root + QStringLiteral("/a");
    b = root + QStringLiteral("/b");
    c = root + QStringLiteral("/c");
    real = root + QStringLiteral("/real");
    link = root + QStringLiteral("/link");
    for (const QString &d : {a, b, c, real})
        QVERIFY(QDir().mkpath(d));
    QVERIFY(touch(real + QStringLiteral("/modes.csv")));
    // Directory a holds exactly two files; movedDialogDoesNotPushBack waits until its dialog lists
    // that number.
    QVERIFY(touch(a + QStringLiteral("/one.csv")));
    QVERIFY(touch(a + QStringLiteral("/two.csv")));
    QVERIFY(QFile::link(real, link));
}

void TestFileDialogs::loadDialogSettings()
{
    SelectLoadFileDialog plain;
    QVERIFY(plain.testOption(QFileDialog::DontUseNativeDialog));
    QVERIFY(!plain.isModal());
    QCOMPARE(plain.windowTitle(), QString());
    QCOMPARE(plain.acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(plain.fileMode(), QFileDialog::ExistingFiles);
    const QStringList defaults{QStringLiteral("Text Files (*.txt *.dat *)"),
                               QStringLiteral("Any Files (* *.*)")};
    QCOMPARE(plain.nameFilters(), defaults);
    QCOMPARE(plain.selectedNameFilter(), defaults.first());
    // Test slots run in the order of their declaration, so no earlier test has moved a dialog and
    // changed the directory a new one starts in.
    QCOMPARE(dirOf(plain), QDir::currentPath());
    QVERIFY(!plain.isVisible());

    // As the main window builds it.
    const QStringList csv{QStringLiteral("CSV Files (*.csv)"), QStringLiteral("Any Files (* *.*)")};
    SelectLoadFileDialog load(QStringLiteral("Load CSV File"), csv, QFileDialog::ExistingFile);
    QCOMPARE(load.windowTitle(), QStringLiteral("Load CSV File"));
    QCOMPARE(load.fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(load.nameFilters(), csv);
    QCOMPARE(load.selectedNameFilter(), csv.first());
    QVERIFY(load.parent() == nullptr);
}

void TestFileDialogs::saveDialogSettings()
{
    const QStringList csv{QStringLiteral("CSV Files (*.csv)"), QStringLiteral("Any Files (* *.*)")};
    SelectSaveFileDialog save(QStringLiteral("Save CSV File"), csv);
    QVERIFY(save.testOption(QFileDialog::DontUseNativeDialog));
    QVERIFY(!save.isModal());
    QCOMPARE(save.windowTitle(), QStringLiteral("Save CSV File"));
    QCOMPARE(save.acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(save.fileMode(), QFileDialog::AnyFile);
    QCOMPARE(save.nameFilters(), csv);
    QCOMPARE(save.selectedNameFilter(), csv.first());

    // Without arguments the save dialog must offer the same default filters as the load dialog.
    SelectSaveFileDialog plain;
    QCOMPARE(plain.nameFilters(), (QStringList{QStringLiteral("Text Files (*.txt *.dat *)"),
                                               QStringLiteral("Any Files (* *.*)")}));
}

void TestFileDialogs::dialogsAreNotModal()
{
    QWidget window;
    window.show();
    SelectLoadFileDialog load;
    SelectSaveFileDialog save;
    load.show();
    save.show();
    // The checks below mean something only once the dialogs are really on screen, since a modal
    // dialog blocks other windows from the time it is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&save));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(window.isEnabled());
    load.hide();
    save.hide();
}

// Counts the connections through the order in which slots run, which is the order they were
// connected in. The group moves the save dialog to b, then the lambda sends it to c. A second
// group connection would run after the lambda and leave it at b.
void TestFileDialogs::registeringTwiceKeepsOneEntry()
{
    SelectLoadFileDialog load;
    SelectSaveFileDialog save;
    load.setDirectory(a);
    save.setDirectory(a);
    FDGroup group;
    group.addDialog(&load);
    group.addDialog(&save);
    // Between the group's first connection and any second one, the save dialog is
    // sent elsewhere: a second connection would bring it back.
    connect(&load, &QFileDialog::directoryEntered, &save, [&] { save.setDirectory(c); });
    group.addDialog(&load);
    group.addDialog(&save);
    // A repeated dialog neither appears twice nor changes its place in the list.
    QCOMPARE(group.dialogs, (QList<QFileDialog *>{&load, &save}));

    emit load.directoryEntered(b);
    QCOMPARE(dirOf(save), c);
}

void TestFileDialogs::directoryEnteredMovesTheOthers()
{
    SelectLoadFileDialog load;
    SelectSaveFileDialog save;
    SelectLoadFileDialog third;
    load.setDirectory(a);
    save.setDirectory(a);
    third.setDirectory(a);
    FDGroup group;
    group.addDialog(&load);
    group.addDialog(&save);
    group.addDialog(&third);

    // The signal's sender is never moved, even when it shows another directory.
    emit load.directoryEntered(b);
    // Emitting the signal by hand does not change the dialog's own directory, so load still shows
    // a; a group that also moved the sender would have put it in b.
    QCOMPARE(dirOf(load), a);
    QCOMPARE(dirOf(save), b);
    QCOMPARE(dirOf(third), b);

    // The roles change: save now sends, so it keeps the b from the first step while load goes from
    // a to c and third from b to c.
    emit save.directoryEntered(c);
    QCOMPARE(dirOf(load), c);
    QCOMPARE(dirOf(save), b);
    QCOMPARE(dirOf(third), c);
}

void TestFileDialogs::directoryEnteredKeepsLinks()
{
    SelectLoadFileDialog load;
    SelectSaveFileDialog save;
    save.setDirectory(a);
    FDGroup group;
    group.addDialog(&load);
    group.addDialog(&save);
    // An entered directory is passed on as it was given, so save ends in link and not in real. A
    // highlighted file is treated differently: its path is resolved, as
    // currentChangedFollowsResolvedFile shows.
    emit load.directoryEntered(link);
    QCOMPARE(dirOf(save), link);
}

void TestFileDialogs::dialogAlreadyThereIsLeftAlone()
{
    // Every setDirectory call records the last visited directory, which a new dialog
    // without a directory starts in: that is what shows whether a call was made.
    auto startOfNewDialog = [] {
        QFileDialog fresh;
        return dirOf(fresh);
    };
    SelectLoadFileDialog load;
    SelectSaveFileDialog save;
    // Not a member of the group; it serves to set the recorded last visited directory without
    // touching the dialogs under test.
    SelectLoadFileDialog outside;
    load.setDirectory(a);
    save.setDirectory(b);
    FDGroup group;
    group.addDialog(&load);
    group.addDialog(&save);

    outside.setDirectory(c);
    QCOMPARE(startOfNewDialog(), c);
    // Save already shows b. A needless setDirectory(b) would leave save looking the same, but a
    // new dialog would then start in b instead of c.
    emit load.directoryEntered(b);
    QCOMPARE(dirOf(save), b);
    QCOMPARE(startOfNewDialog(), c);

    // The same observation sees a call when one is due.
    outside.setDirectory(c);
    // Save is at b and real is new to it, so this time the call is made and the recorded directory
    // goes from c to real.
    emit load.directoryEntered(real);
    QCOMPARE(dirOf(save), real);
    QCOMPARE(startOfNewDialog(), real);
}

void TestFileDialogs::currentChangedFollowsResolvedFile()
{
    SelectLoadFileDialog load;
    SelectSaveFileDialog save;
    load.setDirectory(a);
    save.setDirectory(a);
    FDGroup group;
    group.addDialog(&load);
    group.addDialog(&save);

    // The path leads through the link, and the file's resolved directory is real, so that is where
    // save goes.
    emit load.currentChanged(link + QStringLiteral("/modes.csv"));
    QCOMPARE(dirOf(save), real);
    QCOMPARE(dirOf(load), a);

    emit save.currentChanged(a + QStringLiteral("/one.csv"));
    QCOMPARE(dirOf(load), a);
    // A highlighted directory is an entry like a file: the others go to the directory that
    // contains it, not into it. For "/tmp/x/b" the section from 0 to -2 leaves "/tmp/x".
    emit save.currentChanged(b);
    QCOMPARE(dirOf(load), QDir(b).absolutePath().section(QLatin1Char('/'), 0, -2));
}

void TestFileDialogs::currentChangedWithoutFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("empty") << QString();
    QTest::newRow("missing") << QStringLiteral("/no/such/dir/file.csv");
    // A relative path as a mark: the test puts the temporary directory in front of it, so that the
    // directory exists and just the file is missing.
    QTest::newRow("missing in existing dir") << QStringLiteral("a/none.csv");
}

void TestFileDialogs::currentChangedWithoutFile()
{
    QFETCH(QString, path);
    if (path.startsWith(QLatin1String("a/")))
        path = tmp.path() + QLatin1Char('/') + path;
    SelectLoadFileDialog load;
    SelectSaveFileDialog save;
    load.setDirectory(a);
    save.setDirectory(b);
    FDGroup group;
    group.addDialog(&load);
    group.addDialog(&save);

    emit load.currentChanged(path);
    // A path with nothing behind it has no resolved form, and the other dialog goes to the
    // process's current directory. That holds even in the row whose directory a exists.
    QCOMPARE(dirOf(save), QDir::currentPath());
    QCOMPARE(dirOf(load), a);
}

void TestFileDialogs::destroyedDialogDropsOut()
{
    SelectLoadFileDialog load;
    // On the heap, so that it can be deleted while the group and the other dialogs live on.
    auto *save = new SelectSaveFileDialog;
    SelectSaveFileDialog third;
    FDGroup group;
    group.addDialog(&load);
    group.addDialog(save);
    group.addDialog(&third);
    delete save;
    QCOMPARE(group.dialogs, (QList<QFileDialog *>{&load, &third}));
    // Were the deleted dialog still in the list, this signal would make the group use a dangling
    // pointer; the remaining third dialog must still follow.
    emit load.directoryEntered(b);
    QCOMPARE(dirOf(third), b);
}

void TestFileDialogs::movedDialogDoesNotPushBack()
{
    // A dialog with a highlighted entry reports currentChanged("") when it is moved;
    // the group must not answer that by moving the user's dialog.
    SelectLoadFileDialog load;
    SelectSaveFileDialog save;
    load.setDirectory(b);
    save.setDirectory(a);
    save.show();
    // Qt's own file dialog names its list this way. A native dialog has no such child, so the
    // lookup depends on DontUseNativeDialog being set.
    auto *view = save.findChild<QListView *>(QStringLiteral("listView"));
    QVERIFY(view);
    auto *model = qobject_cast<QFileSystemModel *>(view->model());
    QVERIFY(model);
    // The model reads the directory in the background. Waiting for both files of a makes sure that
    // one.csv has an index to select.
    QTRY_COMPARE(model->rowCount(view->rootIndex()), 2);
    view->setCurrentIndex(model->index(a + QStringLiteral("/one.csv")));
    QVERIFY(view->currentIndex().isValid());

    // The group is formed after the entry is highlighted, so that the currentChanged from the
    // highlighting itself does not move load.
    FDGroup group;
    group.addDialog(&load);
    group.addDialog(&save);
    emit load.directoryEntered(b);
    QCOMPARE(dirOf(save), b);
    // If the group acted on the empty path from save, load would land in the current directory, as
    // currentChangedWithoutFile shows for an empty path.
    QCOMPARE(dirOf(load), b);
    save.hide();
}

// Dialogs are widgets and need a QApplication, which this macro creates.
QTEST_MAIN(TestFileDialogs)
#include "test_filedialogs.moc"
