// Files that are broken, huge, replaced or cannot be written: configuration
// include cycles and deep includes, mode definition files that are empty, binary,
// 5,000 rows long or 2,000 columns wide or replaced while loaded, saving where it
// cannot succeed, and a log file and host history that cannot be written. In
// every case the program goes on, says what failed, and keeps what it had.

#include "faultfixture.h"
#include "tests/app/test_body_fixture.h"

#include "log/logarea.h"
#include "modes/modesfile.h"

#include <QBuffer>
#include <QCheckBox>
#include <QRandomGenerator>
#include <QTextEdit>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace {

using fixture::Rig;

QByteArray modesFile(int rows, int modes)
{
    QByteArray names = "MODE_NAME,,,,,";
    QByteArray ids = "DEF_ID,ID,Name,Group,Driver,Ch";
    for (int k = 0; k < modes; ++k) {
        names += ",M" + QByteArray::number(k);
        ids += ",m" + QByteArray::number(k);
    }
    QByteArray text = names + '\n' + ids + '\n';
    for (int r = 0; r < rows; ++r) {
        text += "DEF," + QByteArray::number(r + 1) + ",n,G" + QByteArray::number(r / 4) + ",Dev,c" +
                QByteArray::number(r);
        for (int k = 0; k < modes; ++k)
            text += ',' + QByteArray::number(r * 0.5 + k);
        text += '\n';
    }
    return text;
}

// What the reader makes of a file: the modes and the channel rows.
struct Read
{
    QList<ModeColumn> modes;
    QList<DefRow> rows;
};

Read readBack(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    const ModesFileData data = readModesData(&buffer);
    Read read;
    read.modes = selectModes(data);
    read.rows = selectDefRows(data, int(read.modes.size()));
    return read;
}

bool sameRead(const Read &a, const Read &b)
{
    if (a.modes.size() != b.modes.size() || a.rows.size() != b.rows.size())
        return false;
    for (qsizetype k = 0; k < a.modes.size(); ++k) {
        if (a.modes.at(k).name != b.modes.at(k).name || a.modes.at(k).id != b.modes.at(k).id)
            return false;
    }
    for (qsizetype r = 0; r < a.rows.size(); ++r) {
        const DefRow &x = a.rows.at(r);
        const DefRow &y = b.rows.at(r);
        if (x.id != y.id || x.name != y.name || x.group != y.group || x.driver != y.driver ||
            x.ch != y.ch || x.values != y.values)
            return false;
    }
    return true;
}

// As the operator picks the file in the window's load or save dialog.
void load(Rig &rig, const QString &path)
{
    Q_EMIT fixture::fileDialog<SelectLoadFileDialog>(rig)->fileSelected(path);
}

void save(Rig &rig, const QString &path)
{
    Q_EMIT fixture::fileDialog<SelectSaveFileDialog>(rig)->fileSelected(path);
}

// The channel rows of the grid: the rows from 2 on with an ID label, less the
// closing header row. (The layout's row count never shrinks.)
int channelRows(Rig &rig)
{
    int rows = 0;
    for (int r = 2; r < rig.gridRows(); ++r) {
        if (rig.label(r, ChannelTable::IdColumn))
            ++rows;
    }
    return rows - 1;
}

// A small file system of its own, in a mount namespace of this thread, so that a
// full disk and a read-only directory can be shown even to root. Empty when the
// machine does not allow it.
class OwnMount
{
public:
    explicit OwnMount(const QString &options)
    {
        if (unshare(CLONE_NEWNS) != 0) {
            why =
                QStringLiteral("unshare(CLONE_NEWNS): ") + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0,
                    options.toLatin1().constData()) != 0) {
            why = QStringLiteral("mount tmpfs: ") + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        mounted = true;
    }
    ~OwnMount()
    {
        if (mounted)
            umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
    bool makeReadOnly()
    {
        return ::mount(nullptr, QFile::encodeName(dir.path()).constData(), nullptr,
                       MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    bool mounted = false;
    QString why;
};

} // namespace

class TestFileFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void configIncludeCycles_data();
    void configIncludeCycles();
    void configDeepIncludes();
    void configIncludeNamesWithNul();
    void oddModeFiles_data();
    void oddModeFiles();
    void hugeModeFiles_data();
    void hugeModeFiles();
    void modeFileReplacedWhileLoaded();
    void saveFails_data();
    void saveFails();
    void logFileUnwritable();
    void historyUnwritable();
    void historyWithoutFinalLineBreak();
};

void TestFileFaults::configIncludeCycles_data()
{
    // Files a, b, c; %1 stands for the directory. Each row: the three files, the
    // names refused as already being read, and the keys that must be read.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("itself") << QStringList{"A 1\nINCLUDE %1/a\nA2 2\n", "", ""}
                            << QStringList{"%1/a"} << QStringList{"A", "A2"};
    QTest::newRow("a, b, a") << QStringList{"INCLUDE %1/b\nA 1\n", "B 2\nINCLUDE %1/a\nB2 3\n", ""}
                             << QStringList{"%1/a"} << QStringList{"B", "B2", "A"};
    QTest::newRow("a, b, c, a under other spellings")
        << QStringList{"A 1\nINCLUDE %1/b\n", "INCLUDE %1/./c\nB 2\n",
                       "INCLUDE %1/sub/../a\nINCLUDE %1/link\nC 3\n"}
        << QStringList{"%1/sub/../a", "%1/link"} << QStringList{"A", "C", "B"};
}

void TestFileFaults::configIncludeCycles()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, keys);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    QVERIFY(QFile::link(dir.filePath("a"), dir.filePath("link")));
    const QStringList names = {"a", "b", "c"};
    for (int i = 0; i < names.size(); ++i) {
        const QString text = QString(files.at(i)).replace("%1", dir.path());
        QVERIFY(fixture::writeFile(dir.filePath(names.at(i)), text.toUtf8()));
    }
    for (const QString &name : refused) {
        QTest::ignoreMessage(QtDebugMsg,
                             qPrintable("Config file already being read, not included again: " +
                                        QString(name).replace("%1", dir.path())));
    }

    Config store;
    QVERIFY(store.readFile(dir.filePath("a")));
    QCOMPARE(store.keys, keys);
    // Nothing of the cycle is left behind: the same file reads again in full.
    Config again;
    QVERIFY(again.readFile(dir.filePath("a")));
    QCOMPARE(again.keys, keys);
}

void TestFileFaults::configDeepIncludes()
{
    // f0 includes f1, which includes f2, and so on 40 deep; each defines a key
    // before and one after its INCLUDE line.
    constexpr int kDepth = 40;
    QTemporaryDir dir;
    for (int i = 0; i < kDepth; ++i) {
        const QByteArray text = "BEFORE" + QByteArray::number(i) + " x\nINCLUDE " +
                                dir.filePath(QStringLiteral("f%1").arg(i + 1)).toUtf8() +
                                "\nAFTER" + QByteArray::number(i) + " y\n";
        QVERIFY(fixture::writeFile(dir.filePath(QStringLiteral("f%1").arg(i)), text));
    }
    const int depth = Config::kMaxIncludeDepth;
    QTest::ignoreMessage(QtDebugMsg,
                         qPrintable("Config include depth limit reached, not included: " +
                                    dir.filePath(QStringLiteral("f%1").arg(depth))));

    Config store;
    QVERIFY(store.readFile(dir.filePath("f0")));
    // The files that were opened are read whole, the rest of the chain not at all.
    QCOMPARE(store.keys.size(), 2 * depth);
    for (int i = 0; i < depth; ++i) {
        QVERIFY(store.hasExact(QStringLiteral("BEFORE%1").arg(i)));
        QVERIFY(store.hasExact(QStringLiteral("AFTER%1").arg(i)));
    }
    QVERIFY(!store.has(QStringLiteral("BEFORE%1").arg(depth)));

    // Many includes side by side are no depth at all.
    QByteArray wide;
    for (int i = 0; i < 100; ++i) {
        const QString name = dir.filePath(QStringLiteral("w%1").arg(i));
        QVERIFY(fixture::writeFile(name, "W" + QByteArray::number(i) + " v\n"));
        wide += "INCLUDE " + name.toUtf8() + '\n';
    }
    QVERIFY(fixture::writeFile(dir.filePath("wide"), wide));
    Config flat;
    QVERIFY(flat.readFile(dir.filePath("wide")));
    QCOMPARE(flat.keys.size(), 100);
}

void TestFileFaults::configIncludeNamesWithNul()
{
    // A file that includes itself under names holding a NUL (a damaged file): each
    // such name opened the file again, past the cycle check, and with a dozen of
    // them the reading never ended. Now the names are refused.
    constexpr int kLines = 12;
    QTemporaryDir dir;
    const QString a = dir.filePath("a");
    QByteArray text = "A 1\n";
    for (int i = 0; i < kLines; ++i)
        text += "INCLUDE " + QFile::encodeName(a) + '\0' + QByteArray::number(i) + '\n';
    text += "A2 2\n";
    QVERIFY(fixture::writeFile(a, text));
    for (int i = 0; i < kLines; ++i) {
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^Can't open config file : %1\\x{0}%2$")
                                               .arg(QRegularExpression::escape(a))
                                               .arg(i)));
    }
    Config store;
    QVERIFY(store.readFile(a));
    QCOMPARE(store.keys, QStringList({"A", "A2"}));
}

void TestFileFaults::oddModeFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("rows");
    QTest::newRow("empty") << QByteArray() << 0;
    QByteArray binary(64 * 1024, '\0');
    QRandomGenerator random(7);
    for (char &c : binary)
        c = char(random.bounded(256));
    QTest::newRow("binary") << binary << 0;
    QTest::newRow("binary with a channel in it")
        << QByteArray(binary).replace(100, 1, "\nDEF,1,n,G,Dev,c\n") << 1;
    QTest::newRow("NUL bytes in items")
        << QByteArray("MODE_NAME,,,,,M@x\nDEF_ID,ID,Name,Group,Driver,Ch,m\nDEF,1,n@,G,Dev,c,3\n")
               .replace('@', QByteArray(1, '\0'))
        << 1;
}

void TestFileFaults::oddModeFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, rows);

    Rig rig;
    rig.makeBody(rig.writeModes("good.csv", modesFile(3, 2)));
    QCOMPARE(channelRows(rig), 3);
    load(rig, rig.writeModes("odd.csv", bytes));
    QCOMPARE(channelRows(rig), rows);
    auto *shown = rig.body->findChild<QLineEdit *>("SelectedModeDefFile_");
    QCOMPARE(shown->text(), rig.path("odd.csv"));

    // The window is as usable as before: a good file loads again.
    load(rig, rig.path("good.csv"));
    QCOMPARE(channelRows(rig), 3);
}

void TestFileFaults::hugeModeFiles_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("modes");
    QTest::newRow("5,000 rows") << 5000 << 2;
    QTest::newRow("2,000 columns") << 3 << 2000;
}

void TestFileFaults::hugeModeFiles()
{
    QFETCH(int, rows);
    QFETCH(int, modes);

    Rig rig;
    const QByteArray bytes = modesFile(rows, modes);
    rig.makeBody(rig.writeModes("huge.csv", bytes));
    QCOMPARE(channelRows(rig), rows);
    QCOMPARE(rig.gridColumns(), ChannelTable::FirstModeColumn + modes);
    const int last = 1 + rows;
    QCOMPARE(rig.label(last, ChannelTable::IdColumn)->text(), QString::number(rows));
    QCOMPARE(rig.value(last, ChannelTable::FirstModeColumn - 1 + modes)->text(),
             QString::number((rows - 1) * 0.5 + (modes - 1)));

    // Saved again, every row and column reads back as it was.
    save(rig, rig.path("again.csv"));
    QVERIFY(sameRead(readBack(fixture::readFile(rig.path("again.csv"))), readBack(bytes)));
}

void TestFileFaults::modeFileReplacedWhileLoaded()
{
    Rig rig;
    const QString path = rig.writeModes("modes.csv", modesFile(4, 2));
    rig.makeBody(path);
    QCOMPARE(channelRows(rig), 4);

    // Another program rewrites the file, then removes it: the window keeps what it
    // loaded, and saving writes that, not what is on disk.
    QVERIFY(fixture::writeFile(path, modesFile(1, 1)));
    QCOMPARE(channelRows(rig), 4);
    save(rig, rig.path("kept.csv"));
    QVERIFY(sameRead(readBack(fixture::readFile(rig.path("kept.csv"))), readBack(modesFile(4, 2))));
    QVERIFY(QFile::remove(path));
    QCOMPARE(channelRows(rig), 4);

    // Loading the vanished file says so and keeps the grid; loading the new one reads it.
    const int before = int(rig.logLines().size());
    load(rig, path);
    QCOMPARE(rig.logLines().mid(before), QStringList{"Can't open Modes File [" + path + "]."});
    QCOMPARE(channelRows(rig), 4);
    QVERIFY(fixture::writeFile(path, modesFile(1, 1)));
    load(rig, path);
    QCOMPARE(channelRows(rig), 1);
}

void TestFileFaults::saveFails_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("directory does not exist") << "missing";
    QTest::newRow("directory is a regular file") << "file";
    QTest::newRow("read-only file system") << "readonly";
    QTest::newRow("full disk") << "full";
}

void TestFileFaults::saveFails()
{
    QFETCH(QString, where);

    Rig rig;
    rig.makeBody(rig.writeModes("modes.csv", modesFile(40, 3)));
    std::unique_ptr<OwnMount> mount;
    QString target;
    QByteArray previous = "DEF,old,file,kept\n";
    if (where == "missing") {
        target = rig.path("no/such/dir/saved.csv");
    } else if (where == "file") {
        QVERIFY(fixture::writeFile(rig.path("plain"), previous));
        target = rig.path("plain/saved.csv");
    } else {
        // Root writes through permissions, so only a file system can refuse it.
        mount = std::make_unique<OwnMount>(QStringLiteral("size=16k"));
        if (!mount->mounted)
            QSKIP(qPrintable("cannot mount a small file system here: " + mount->why));
        target = mount->path("saved.csv");
        QVERIFY(fixture::writeFile(target, previous));
        if (where == "readonly") {
            QVERIFY(mount->makeReadOnly());
        } else {
            // Fill what is left, so that the larger new content cannot fit.
            QFile filler(mount->path("filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(1024, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
    }

    const int before = int(rig.logLines().size());
    save(rig, target);
    const QStringList logged = rig.logLines().mid(before);
    QCOMPARE(logged.size(), 2);
    QCOMPARE(logged.at(0), "Can't write CSV file [" + target + "].");
    // The second line says why, in the system's words.
    QVERIFY2(logged.at(1).startsWith("Reason: ") && logged.at(1).size() > 8,
             qPrintable(logged.at(1)));
    if (where == "missing") {
        QVERIFY(!QFileInfo::exists(rig.path("no")));
    } else if (where == "file") {
        QCOMPARE(fixture::readFile(rig.path("plain")), previous);
    } else {
        QCOMPARE(fixture::readFile(target), previous);
        // No half-written temporary file is left beside it.
        const QStringList left = QDir(mount->dir.path()).entryList(QDir::Files);
        QCOMPARE(left, where == "full" ? QStringList({"filler", "saved.csv"})
                                       : QStringList({"saved.csv"}));
    }

    // The grid is untouched, and a save where it can succeed still works.
    QCOMPARE(channelRows(rig), 40);
    save(rig, rig.path("ok.csv"));
    QVERIFY(sameRead(readBack(fixture::readFile(rig.path("ok.csv"))), readBack(modesFile(40, 3))));
}

void TestFileFaults::logFileUnwritable()
{
    QTemporaryDir dir;
    QVERIFY(fixture::writeFile(dir.filePath("plain"), "x"));
    LogArea area;
    auto *writeTo = area.findChild<QCheckBox *>("IsWriteTo");
    auto *fileName = area.findChild<QLineEdit *>("LogFileName");
    auto *view = area.findChild<QTextEdit *>("LogDisp");
    QVERIFY(writeTo && fileName && view);
    writeTo->setChecked(true);

    // A full device, a path under a regular file, a directory, no name: the line
    // is shown all the same, and writing resumes once the name is good again.
    const QStringList bad = {"/dev/full", dir.filePath("plain/log.dat"), dir.path(), QString()};
    // Qt's own note on opening a device for appending.
    QTest::ignoreMessage(
        QtWarningMsg,
        "QIODevice::seek (QFile, \"/dev/full\"): Cannot call seek on a sequential device");
    for (int i = 0; i < bad.size(); ++i) {
        fileName->setText(bad.at(i));
        area.log(QStringLiteral("line %1").arg(i));
    }
    const QString good = dir.filePath("log.dat");
    fileName->setText(good);
    area.log(QStringLiteral("line ok"));

    const QStringList shown = view->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(shown.size(), bad.size() + 1);
    for (int i = 0; i < bad.size(); ++i)
        QVERIFY(shown.at(i).endsWith(QStringLiteral(": line %1").arg(i)));
    QVERIFY(fixture::readFile(good).endsWith(": line ok\n"));
    QCOMPARE(fixture::readFile(dir.filePath("plain")), QByteArray("x"));
}

void TestFileFaults::historyUnwritable()
{
    faults::InDir here;
    // A directory where the file should be: it can be neither read nor written.
    QVERIFY(QDir(here.dir.path()).mkdir("SSVHistory.dat"));
    faults::StarsLink link;
    QTest::ignoreMessage(QtDebugMsg, "Can't open SSV_HISTORY file to get records SSVHistory.dat");
    QTest::ignoreMessage(QtDebugMsg, "Can't open SSV_HISTORY file to record SSVHistory.dat");
    link.stars.hostLE->setText("127.0.0.1");
    Q_EMIT link.stars.hostLE->editingFinished();

    // The record is lost, the panel works on: it connects with the host as typed.
    QVERIFY(QFileInfo(here.path("SSVHistory.dat")).isDir());
    QVERIFY(link.login());
}

void TestFileFaults::historyWithoutFinalLineBreak()
{
    // A history whose last line was cut short (an edit by hand, a full disk): the
    // new record goes on its own line, and both read back.
    faults::InDir here;
    QVERIFY(fixture::writeFile(here.path("SSVHistory.dat"), "P: 6057\nA: oldhost"));
    faults::StarsLink link;
    link.stars.hostLE->setText("newhost");
    Q_EMIT link.stars.hostLE->editingFinished();
    QCOMPARE(fixture::readFile(here.path("SSVHistory.dat")),
             QByteArray("P: 6057\nA: oldhost\nA: newhost\n"));
    // The record counts: the same host is not recorded twice.
    Q_EMIT link.stars.hostLE->editingFinished();
    QCOMPARE(fixture::readFile(here.path("SSVHistory.dat")),
             QByteArray("P: 6057\nA: oldhost\nA: newhost\n"));
}

QTEST_MAIN(TestFileFaults)
#include "test_filefaults.moc"
