// The settings store: the two keyed tables, the command-line walk, and the configuration
// file reader with its comment blocks, includes, include-cycle guard and its bounds.

#include "app/config.h"
#include "tests/fifounblocker.h"
#include "util/boundedfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// These texts have to equal the reader's messages letter for letter: a test that announces a
// message which does not come fails.
const QString kCantOpen = QStringLiteral("Can't open config file : ");
const QString kAlreadyReading =
    QStringLiteral("Config file already being read, not included again: ");
const QString kDepthLimit = QStringLiteral("Config include depth limit reached, not included: ");
// A line of its own, which follows the "Can't open" line.
const QString kNotRegular = QStringLiteral("Reason: not a regular file");

// Keeps the bytes of a synthetic command line alive for as long as argv is used.
class Argv
{
public:
    // Two passes: a vector may move its elements while it grows, so the pointers are taken once
    // storage is complete. The non-const data() gives each pointer bytes of its own that may be
    // written to, as argv allows.
    explicit Argv(const QStringList &args)
    {
        for (const QString &a : args)
            storage.push_back(a.toUtf8());
        for (QByteArray &b : storage)
            pointers.push_back(b.data());
        // C promises a null pointer at argv[argc]. An empty list thus gives argc 0 and an array
        // holding just the null.
        pointers.push_back(nullptr);
    }
    // Counts storage, as pointers has one element more for the closing null.
    int argc() const { return int(storage.size()); }
    char **argv() { return pointers.data(); }

private:
    // Owns the bytes that pointers refers to, so it must not change after the constructor.
    std::vector<QByteArray> storage;
    std::vector<char *> pointers;
};

// Makes the parent directories first, so names such as "d/sub.cfg" work. Relative names land in
// the temporary directory that init() made current.
bool writeFile(const QString &name, const QByteArray &content)
{
    const QFileInfo info(name);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Announces one debug line with exactly this text. It has to be called before the read, once for
// each line expected, and the test fails if the line does not come.
void ignoreDebug(const QString &message)
{
    QTest::ignoreMessage(QtDebugMsg, message.toUtf8().constData());
}

// Collects the debug lines of a read, for checks that count them.
QStringList *collected = nullptr;

// A Qt message handler is a plain function and can't capture, so the list is reached through the
// global pointer. Other kinds of message are dropped while it is installed.
void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg && collected)
        collected->append(message);
}

} // namespace

// init() and cleanup() run around every test and every data row, so each starts in an empty
// directory of its own and files of one row can't leak into the next.
class TestConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void tablesAndLookups();
    void readArgs_data();
    void readArgs();
    void readFile_data();
    void readFile();
    void caseVariantsShareOneUpperPlace();
    void sampleFiles();
    void missingFile();
    void notRegularFiles_data();
    void notRegularFiles();
    void unreadableFile();
    void includes_data();
    void includes();
    void selfIncludeThroughSymlink();
    void includeDepthLimit();
    void includedFilesLimit();

private:
    // A pointer, so that each test can have a new directory; letting go of it deletes the
    // directory with its files.
    std::unique_ptr<QTemporaryDir> dir;
    // Set by init() before it changes the directory, and needed by cleanup() to get back.
    QString savedCwd;
};

void TestConfig::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    savedCwd = QDir::currentPath();
    // readFile takes relative names from the current directory, as the program does.
    QVERIFY(QDir::setCurrent(dir->path()));
}

void TestConfig::cleanup()
{
    // Leave the directory before it is deleted, or the process would be left standing in one that
    // no longer exists.
    QDir::setCurrent(savedCwd);
    dir.reset();
}

void TestConfig::tablesAndLookups()
{
    Config c;
    QVERIFY(c.keys.isEmpty() && c.upperKeys.isEmpty());
    QCOMPARE(c.get("anything", "dflt"), QString("dflt"));

    // Three writes fall on one upper-case key: the exact table ends with Stars_IP = z and STARS_IP
    // = y, while the upper table holds one STARS_IP that went from x to y to z.
    c.addEntry("Stars_IP", "x");
    c.addEntry("lang", "");
    c.addEntry("STARS_IP", "y");
    c.addEntry("Stars_IP", "z");

    // A repeated key replaces its value in place, so Stars_IP stays first although it was written
    // last.
    QCOMPARE(c.keys, (QStringList{"Stars_IP", "lang", "STARS_IP"}));
    QCOMPARE(c.values, (QStringList{"z", "", "y"}));
    QCOMPARE(c.upperKeys, (QStringList{"STARS_IP", "LANG"}));
    QCOMPARE(c.upperValues, (QStringList{"z", ""}));

    // get() ignores case and gives the latest value under any spelling, z. getExact() wants the
    // spelling as stored, finds y, and falls back to the default for "stars_ip".
    QCOMPARE(c.get("stars_ip", "dflt"), QString("z"));
    QCOMPARE(c.getExact("STARS_IP", "dflt"), QString("y"));
    QCOMPARE(c.getExact("stars_ip", "dflt"), QString("dflt"));
    QVERIFY(c.has("sTaRs_Ip"));
    QVERIFY(c.hasExact("Stars_IP"));
    QVERIFY(!c.hasExact("stars_ip"));
    // The whole key has to match; a leading part of one is not enough.
    QVERIFY(!c.has("STARS"));

    // Present with an empty value is not absent.
    QVERIFY(c.has("LANG"));
    QCOMPARE(c.get("LANG", "dflt"), QString(""));
    QCOMPARE(c.getExact("lang", "dflt"), QString(""));
}

// The rule behind these rows: an argument starting with a dash is an option, and the word after it
// is its value unless that looks like an option too. A dash followed by a number or a full stop
// may be a value.
void TestConfig::readArgs_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");

    const QString prog = QStringLiteral("/opt/quarvel/quarvel");
    QTest::newRow("program path only") << QStringList{prog} << QStringList{} << QStringList{};
    QTest::newRow("no arguments at all") << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("words before and after are dropped")
        << QStringList{prog, "a", "b", "-c", "f.cfg", "g"} << QStringList{"-c"}
        << QStringList{"f.cfg"};
    // Taking a word as a value does not remove it from the walk: "-5" is the value of "-x" and
    // then an option itself, with the value "y".
    QTest::newRow("negative number is a value and an option")
        << QStringList{prog, "-x", "-5", "y"} << QStringList{"-x", "-5"} << QStringList{"-5", "y"};
    QTest::newRow("leading full stop is a value")
        << QStringList{prog, "-x", "-.5"} << QStringList{"-x", "-.5"} << QStringList{"-.5", ""};
    // Any Unicode number counts, not just 0 to 9: an Arabic-Indic five and the sign for one half
    // are accepted after the dash. Each is again an option too, with an empty value here.
    QTest::newRow("unicode number is a value")
        << QStringList{prog, "-x", QStringLiteral("-\u0665"), "-y", QStringLiteral("-\u00bd")}
        << QStringList{"-x", QStringLiteral("-\u0665"), "-y", QStringLiteral("-\u00bd")}
        << QStringList{QStringLiteral("-\u0665"), "", QStringLiteral("-\u00bd"), ""};
    QTest::newRow("last option has an empty value")
        << QStringList{prog, "-c"} << QStringList{"-c"} << QStringList{""};
    QTest::newRow("option followed by option") << QStringList{prog, "-c", "-d", "dir"}
                                               << QStringList{"-c", "-d"} << QStringList{"", "dir"};
    // With nothing after the dash there is no number, so "-c" stays empty, and "-" becomes a key
    // that takes "x".
    QTest::newRow("lone dash is not a value but an option")
        << QStringList{prog, "-c", "-", "x"} << QStringList{"-c", "-"} << QStringList{"", "x"};
    // There is no first character to test in an empty argument, so the walk has to cope with that
    // before it looks for a dash.
    QTest::newRow("empty argument is no option")
        << QStringList{prog, "", "-e", ""} << QStringList{"-e"} << QStringList{""};
    // The walk starts at argv[0]. A usual program path begins with no dash and so leaves no entry,
    // but one that does is taken as an option.
    QTest::newRow("program path is part of the walk")
        << QStringList{"-prog", "x", "-e"} << QStringList{"-prog", "-e"} << QStringList{"x", ""};
    QTest::newRow("repeated option, latest wins")
        << QStringList{prog, "-c", "a", "-c", "b"} << QStringList{"-c"} << QStringList{"b"};
    QTest::newRow("case kept in the exact table")
        << QStringList{prog, "-c", "a", "-C", "b"} << QStringList{"-c", "-C"}
        << QStringList{"a", "b"};
    QTest::newRow("double dash option")
        << QStringList{prog, "--config", "x"} << QStringList{"--config"} << QStringList{"x"};
    // The split is at the first "=", so "-d=/da=ta" keeps "/da=ta". An option with "=" already has
    // its value: the "x" after it is dropped, and "--plan=" stays empty.
    QTest::newRow("value after =")
        << QStringList{prog, "-c=a.cfg", "-d=/da=ta", "x", "--plan=", "-e"}
        << QStringList{"-c", "-d", "--plan", "-e"} << QStringList{"a.cfg", "/da=ta", "", ""};
    // After "=" the text is not tested for a dash, and as it is no argument of its own it makes no
    // second key.
    QTest::newRow("value after = may look like an option")
        << QStringList{prog, "-c=-a.cfg"} << QStringList{"-c"} << QStringList{"-a.cfg"};
    QTest::newRow("utf-8 decoded") << QStringList{prog, "-d", QStringLiteral("/データ")}
                                   << QStringList{"-d"} << QStringList{QStringLiteral("/データ")};
}

void TestConfig::readArgs()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);

    // A named object, because the pointers handed to readArgs() are valid just as long as it
    // lives.
    Argv argv(args);
    Config c;
    c.readArgs(argv.argc(), argv.argv());
    // The order is checked as well: keys stand in the order of their first appearance.
    QCOMPARE(c.keys, keys);
    QCOMPARE(c.values, values);
}

void TestConfig::readFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("message"); // expected debug line, empty for none

    QTest::newRow("empty file") << QByteArray() << QStringList{} << QStringList{} << "";
    QTest::newRow("second definition wins") << QByteArray("STARS_IP a\nSTARS_IP b\n")
                                            << QStringList{"STARS_IP"} << QStringList{"b"} << "";
    // B is set to 1, then to 3 in the same place, so it stays ahead of A.
    QTest::newRow("key keeps its first place")
        << QByteArray("B 1\nA 2\nB 3\n") << QStringList{"B", "A"} << QStringList{"3", "2"} << "";
    // Inside the quotes both the space and the "#" belong to the value; the "#" after the closing
    // quote starts the comment.
    QTest::newRow("quoted value with space and mark")
        << QByteArray("KEY \"a b # c\" # real comment\n") << QStringList{"KEY"}
        << QStringList{"a b # c"} << "";
    QTest::newRow("quoted key") << QByteArray("\"my key\" v\n") << QStringList{"my key"}
                                << QStringList{"v"} << "";
    // The key is stored with an empty value, so a lookup finds it and does not use the default.
    QTest::newRow("key alone") << QByteArray("KEY\n") << QStringList{"KEY"} << QStringList{""}
                               << "";
    QTest::newRow("key alone before a comment")
        << QByteArray("KEY   # nothing\n") << QStringList{"KEY"} << QStringList{""} << "";
    QTest::newRow("only the first word is the value")
        << QByteArray("KEY v1 v2 v3\n") << QStringList{"KEY"} << QStringList{"v1"} << "";
    QTest::newRow("tab separated")
        << QByteArray("\tKEY\tv\t\n") << QStringList{"KEY"} << QStringList{"v"} << "";
    QTest::newRow("blank and comment lines") << QByteArray("# c\n\n   \n\t# x\nA 1 # note\n#\n")
                                             << QStringList{"A"} << QStringList{"1"} << "";
    // The lone apostrophe acts as an open quote for the comment search, so the "#" stays in the
    // line. The value is still just the first word, "it's".
    QTest::newRow("apostrophe hides the mark") << QByteArray("NOTE it's # not a comment\n")
                                               << QStringList{"NOTE"} << QStringList{"it's"} << "";
    // The carriage return has to go with the line end, or the second key would be "B" plus that
    // character.
    QTest::newRow("crlf line ends")
        << QByteArray("A 1\r\nB\r\n") << QStringList{"A", "B"} << QStringList{"1", ""} << "";
    QTest::newRow("no final line end")
        << QByteArray("A 1") << QStringList{"A"} << QStringList{"1"} << "";
    // The literal is split after the mark because a hex escape takes every hex digit that follows,
    // and the "A" of the next line is one. The mark must not end up in the first key.
    QTest::newRow("utf-8 with byte order mark")
        << QByteArray("\xEF\xBB\xBF"
                      "A 1\n"
                      "\xE5\x90\x8D\xE5\x89\x8D \xE5\x80\xA4\n")
        << QStringList{"A", QStringLiteral("名前")} << QStringList{"1", QStringLiteral("値")} << "";
    // A key with a dash is stored as it is, under the same name the command line would give it.
    QTest::newRow("option key from a file")
        << QByteArray("-d /data\n") << QStringList{"-d"} << QStringList{"/data"} << "";
    // The lines that open and close the block are no entries themselves: %COMMENT is not among the
    // keys.
    QTest::newRow("comment block") << QByteArray("A 1\n%COMMENT 1\nB 2\n%COMMENT 0\nC 3\n")
                                   << QStringList{"A", "C"} << QStringList{"1", "3"} << "";
    // "01" counts as 1, so the value is read as a number and not compared as text. The next two
    // rows show that other values open nothing.
    QTest::newRow("block opened with 01")
        << QByteArray("%COMMENT 01\nB 2\n") << QStringList{} << QStringList{} << "";
    QTest::newRow("value yes opens no block")
        << QByteArray("%COMMENT yes\nB 2\n") << QStringList{"B"} << QStringList{"2"} << "";
    QTest::newRow("value 2 opens no block")
        << QByteArray("%COMMENT 2\nB 2\n") << QStringList{"B"} << QStringList{"2"} << "";
    QTest::newRow("keyword in any case, closed without a value")
        << QByteArray("%comment 1\nB 2\n%Comment\nC 3\n") << QStringList{"C"} << QStringList{"3"}
        << "";
    // An open block runs to the end of the file, without a message and without making the read
    // fail.
    QTest::newRow("block never closed")
        << QByteArray("A 1\n%COMMENT 1\nB 2\n") << QStringList{"A"} << QStringList{"1"} << "";
    // The message quotes the rest of the line after the key, leading space included. The open
    // quote runs to the line end, so the "#" in it starts no comment.
    QTest::newRow("unterminated quoted value")
        << QByteArray("KEY \"a b # c\n") << QStringList{"KEY"} << QStringList{"a b # c"}
        << "In a line [ \"a b # c] item is started from quote but not ended by quote";
    // The quote opens at the key, so the whole line becomes the key, space included, and nothing
    // is left for a value.
    QTest::newRow("unterminated quoted key")
        << QByteArray("\"KEY value\n") << QStringList{"KEY value"} << QStringList{""}
        << "In a line [\"KEY value] item is started from quote but not ended by quote";
    // The stray quote stays part of the value "abc\"", and "more" is dropped like any second word.
    QTest::newRow("misplaced quote at end of value")
        << QByteArray("KEY abc\" more\n") << QStringList{"KEY"} << QStringList{"abc\""}
        << "In a line [ abc\" more] item is started from not quote but ended by quote";
}

void TestConfig::readFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);
    QFETCH(QString, message);

    QVERIFY(writeFile("config.cfg", content));
    // Announced before the read, and just for rows that name a message: an empty one would be
    // waited for in vain.
    if (!message.isEmpty())
        ignoreDebug(message);
    Config c;
    // Badly quoted lines are reported but do not fail the read.
    QVERIFY(c.readFile("config.cfg"));
    QCOMPARE(c.keys, keys);
    QCOMPARE(c.values, values);
}

void TestConfig::caseVariantsShareOneUpperPlace()
{
    QVERIFY(writeFile("config.cfg", "Stars_IP x\nSTARS_IP y\n"));
    Config c;
    QVERIFY(c.readFile("config.cfg"));
    // Both spellings find the later line's value, y, while the exact lookup still gives x from the
    // first line.
    QCOMPARE(c.get("STARS_IP", "localhost"), QString("y"));
    QCOMPARE(c.get("Stars_IP", "localhost"), QString("y"));
    QCOMPARE(c.getExact("Stars_IP", "localhost"), QString("x"));
    QCOMPARE(c.upperKeys, QStringList{"STARS_IP"});
}

// A realistic set-up: comments, a disabled block holding an include, an include whose
// values the lines after it override, and a quoted file name.
void TestConfig::sampleFiles()
{
    // Both files go into the current directory, since an include is looked for there and not next
    // to the file that names it.
    for (const char *name : {"sample.cfg", "stars.cfg"})
        QVERIFY(QFile::copy(QStringLiteral(QUARVEL_TEST_DATA "/config/") + name, name));
    Config c;
    QVERIFY(c.readFile("sample.cfg"));
    QCOMPARE(c.keys, (QStringList{"STARS_IP", "STARS_PORT", "NAME_ON_STARS", "lang", "KEY_ON_STARS",
                                  "Modes_File", "CSV_FILE_LOCATION"}));
    QCOMPARE(c.values, (QStringList{"192.168.1.20", "6058", "kLindoBench", "English", "kLindo.key",
                                    "bench modes.csv", ""}));
    // The key is present with an empty value, so the default is not used, and the lower-case
    // spelling finds it.
    QCOMPARE(c.get("csv_file_location", "/default"), QString(""));
}

void TestConfig::missingFile()
{
    Config c;
    // An entry made beforehand shows that a failed read leaves the store as it was.
    c.addEntry("-c", "nope.cfg");
    ignoreDebug(kCantOpen + "nope.cfg");
    QVERIFY(!c.readFile("nope.cfg"));
    QCOMPARE(c.keys, QStringList{"-c"});
    QCOMPARE(c.upperKeys, QStringList{"-C"});

    // An empty name fails like a missing file, and the message ends after its prefix.
    ignoreDebug(kCantOpen);
    QVERIFY(!c.readFile(QString()));
}

void TestConfig::notRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("asInclude");
    QTest::addColumn<QString>("reason");

    const QString tooLarge = QStringLiteral("Reason: larger than 16 MiB");
    // Every kind is tried both ways, as the file read directly and as an include, which makes 8
    // rows.
    for (const bool asInclude : {false, true}) {
        const char *as = asInclude ? "as include" : "as config file";
        QTest::addRow("fifo without a writer, %s", as) << "fifo" << asInclude << kNotRegular;
        QTest::addRow("/dev/zero, %s", as) << "device" << asInclude << kNotRegular;
        QTest::addRow("directory, %s", as) << "directory" << asInclude << kNotRegular;
        QTest::addRow("17 MiB file, %s", as) << "large" << asInclude << tooLarge;
    }
}

// Each of these froze, or exhausted the memory of, every start of the program.
void TestConfig::notRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, asInclude);
    QFETCH(QString, reason);

    QString name = QStringLiteral("odd");
    if (kind == QLatin1String("fifo")) {
        // Opening a FIFO for reading waits until someone opens it for writing, and here nobody
        // does, so it has to be refused by its type.
        QCOMPARE(::mkfifo("odd", 0600), 0);
    } else if (kind == QLatin1String("device")) {
        // Reading this device never reaches an end, so a reader without a bound would go on
        // filling memory.
        name = QStringLiteral("/dev/zero");
        if (!QFileInfo::exists(name))
            QSKIP("no /dev/zero here");
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(name));
    } else {
        // Sparse, so the size costs no disk; the line in it would be read were it allowed.
        QVERIFY(writeFile(name, "BIG 1\n"));
        // 1 MiB past the bound of 16 MiB that the expected reason names.
        QVERIFY(QFile::resize(name, 17 * kMiB));
    }
    // The include stands between two entries, so B shows that reading went on after the refusal.
    // Only the include rows read this file.
    QVERIFY(writeFile("main.cfg", "A 1\nINCLUDE " + name.toUtf8() + "\nB 2\n"));

    Config c;
    c.addEntry("-c", "x");
    // A refusal gives two debug lines, the name first and then the reason.
    ignoreDebug(kCantOpen + name);
    ignoreDebug(reason);
    // Has to exist before the read: once the read is stuck in the FIFO, this thread can do nothing
    // more. The check of fired() below turns such a wait into a failure.
    FifoUnblocker unblocker(name);
    // A refused include costs just its own line and the read succeeds; a refused main file makes
    // the read fail and adds nothing.
    if (asInclude) {
        QVERIFY(c.readFile("main.cfg"));
        QCOMPARE(c.keys, (QStringList{"-c", "A", "B"}));
    } else {
        QVERIFY(!c.readFile(name));
        QCOMPARE(c.keys, QStringList{"-c"});
    }
    QVERIFY2(!unblocker.fired(), "blocked on the FIFO");
    // The keys differ in more than case, so both tables must have the same length; a refused file
    // left no entry in one of them.
    QCOMPARE(c.upperKeys.size(), c.keys.size());
}

void TestConfig::unreadableFile()
{
    QVERIFY(writeFile("locked.cfg", "A 1\n"));
    // Takes away the right to read and leaves just the owner's right to write.
    QVERIFY(QFile::setPermissions("locked.cfg", QFileDevice::WriteOwner));
    // Some users, root above all, can read the file despite its permissions. The open then
    // succeeds and there is nothing to test.
    QFile probe("locked.cfg");
    if (probe.open(QIODevice::ReadOnly))
        QSKIP("running with the right to read any file; permissions cannot lock it");

    Config c;
    ignoreDebug(kCantOpen + "locked.cfg");
    QVERIFY(!c.readFile("locked.cfg"));
    QVERIFY(c.keys.isEmpty());
}

void TestConfig::includes_data()
{
    // files: name, content, name, content, ...; the first one is read. "@DIR@" stands for
    // the absolute path of the working directory.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("messages");

    // A is main1, then the include sets A, B and C to "sub", then the last line sets B to main2.
    // The keys keep the order A, B, C.
    QTest::newRow("entries come in at the include line")
        << QStringList{"main.cfg", "A main1\nINCLUDE sub.cfg\nB main2\n", "sub.cfg",
                       "A sub\nB sub\nC sub\n"}
        << QStringList{"A", "B", "C"} << QStringList{"sub", "main2", "sub"} << QStringList{};
    QTest::newRow("keyword in lower case")
        << QStringList{"main.cfg", "include sub.cfg\n", "sub.cfg", "S 1\n"} << QStringList{"S"}
        << QStringList{"1"} << QStringList{};
    QTest::newRow("quoted include name")
        << QStringList{"main.cfg", "INCLUDE \"my sub.cfg\" extra\n", "my sub.cfg", "S 1\n"}
        << QStringList{"S"} << QStringList{"1"} << QStringList{};
    // No message is expected either: the include line is skipped along with the rest of the block.
    QTest::newRow("include inside a comment block is not read")
        << QStringList{"main.cfg", "%COMMENT 1\nINCLUDE sub.cfg\n%COMMENT 0\nD 4\n", "sub.cfg",
                       "S 1\n"}
        << QStringList{"D"} << QStringList{"4"} << QStringList{};
    // The state of a block belongs to one file: T is skipped in sub.cfg, yet M in main.cfg is read
    // after it.
    QTest::newRow("block left open in an included file ends with it")
        << QStringList{"main.cfg", "INCLUDE sub.cfg\nM 3\n", "sub.cfg", "S 1\n%COMMENT 1\nT 2\n"}
        << QStringList{"S", "M"} << QStringList{"1", "3"} << QStringList{};
    QTest::newRow("block of the including file does not reach the included one")
        << QStringList{"main.cfg", "INCLUDE sub.cfg\nM 3\n", "sub.cfg", "%COMMENT 0\nS 1\n"}
        << QStringList{"S", "M"} << QStringList{"1", "3"} << QStringList{};
    // X goes 2, 1, 2. The guard covers files still being read, so one that is finished may be
    // included again.
    QTest::newRow("same file included twice is read twice")
        << QStringList{"main.cfg", "INCLUDE sub.cfg\nX 1\nINCLUDE sub.cfg\n", "sub.cfg", "X 2\n"}
        << QStringList{"X"} << QStringList{"2"} << QStringList{};
    // Two files have the name sub.cfg; "outer" shows that the one in the current directory was
    // taken, not the one next to main.cfg.
    QTest::newRow("name taken from the working directory, not the including file's")
        << QStringList{"d/main.cfg", "INCLUDE sub.cfg\n", "d/sub.cfg",
                       "X inner\n",  "sub.cfg",           "X outer\n"}
        << QStringList{"X"} << QStringList{"outer"} << QStringList{};
    QTest::newRow("missing include, reading goes on")
        << QStringList{"main.cfg", "A 1\nINCLUDE nothere.cfg\nB 2\n"} << QStringList{"A", "B"}
        << QStringList{"1", "2"} << QStringList{kCantOpen + "nothere.cfg"};
    // The missing name is an empty one, which gives the same message as in missingFile().
    QTest::newRow("include without a name")
        << QStringList{"main.cfg", "INCLUDE\nB 2\n"} << QStringList{"B"} << QStringList{"2"}
        << QStringList{kCantOpen};
    QTest::newRow("self include") << QStringList{"self.cfg", "A 1\nINCLUDE self.cfg\nB 2\n"}
                                  << QStringList{"A", "B"} << QStringList{"1", "2"}
                                  << QStringList{kAlreadyReading + "self.cfg"};
    // d/empty.cfg is there just to create the directory d, so that "./d/../self.cfg" leads
    // somewhere. The guard has to compare the files and not the spellings, but the message shows
    // the name as written.
    QTest::newRow("self include, other spelling")
        << QStringList{"self.cfg", "A 1\nINCLUDE ./d/../self.cfg\nB 2\n", "d/empty.cfg", ""}
        << QStringList{"A", "B"} << QStringList{"1", "2"}
        << QStringList{kAlreadyReading + "./d/../self.cfg"};
    QTest::newRow("self include, absolute name")
        << QStringList{"self.cfg", "INCLUDE @DIR@/self.cfg\nB 2\n"} << QStringList{"B"}
        << QStringList{"2"} << QStringList{kAlreadyReading + "@DIR@/self.cfg"};
    // b.cfg finishes its own lines after the refusal, then a.cfg does, hence B2 before A2.
    QTest::newRow("cycle through a second file")
        << QStringList{"a.cfg", "A 1\nINCLUDE b.cfg\nA2 x\n", "b.cfg", "B 1\nINCLUDE a.cfg\nB2 y\n"}
        << QStringList{"A", "B", "B2", "A2"} << QStringList{"1", "1", "y", "x"}
        << QStringList{kAlreadyReading + "a.cfg"};
    // First a, b, c are open, and c is refused a and b. Then a includes c directly: b is closed by
    // now, so c is refused a but may read b, which in turn is refused c. That gives the four
    // messages in this order.
    QTest::newRow("cycle of three, entered twice")
        << QStringList{"a.cfg", "INCLUDE b.cfg\nINCLUDE c.cfg\n",
                       "b.cfg", "INCLUDE c.cfg\nB 1\n",
                       "c.cfg", "C 1\nINCLUDE a.cfg\nINCLUDE b.cfg\n"}
        << QStringList{"C", "B"} << QStringList{"1", "1"}
        << QStringList{kAlreadyReading + "a.cfg", kAlreadyReading + "b.cfg",
                       kAlreadyReading + "a.cfg", kAlreadyReading + "c.cfg"};
}

void TestConfig::includes()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);
    QFETCH(QStringList, messages);

    const QString cwd = QDir::currentPath();
    // Steps through name and content in pairs; a last name without content would be left out.
    for (qsizetype i = 0; i + 1 < files.size(); i += 2) {
        // A copy, because replace() changes the string it is called on; the messages below are
        // taken by value for the same reason.
        QString content = files.at(i + 1);
        QVERIFY(writeFile(files.at(i), content.replace("@DIR@", cwd).toUtf8()));
    }
    for (QString m : messages)
        ignoreDebug(m.replace("@DIR@", cwd));

    Config c;
    QVERIFY(c.readFile(files.first()));
    QCOMPARE(c.keys, keys);
    QCOMPARE(c.values, values);
}

void TestConfig::selfIncludeThroughSymlink()
{
    QVERIFY(writeFile("real.cfg", "A 1\nINCLUDE link.cfg\nB 2\n"));
    QVERIFY(QFile::link("real.cfg", "link.cfg"));

    Config c;
    // The link leads to the file being read, so the guard has to follow links before it compares.
    ignoreDebug(kAlreadyReading + "link.cfg");
    QVERIFY(c.readFile("real.cfg"));
    QCOMPARE(c.keys, (QStringList{"A", "B"}));

    // Entered through the link this time: the real name is the repeat.
    Config d;
    ignoreDebug(kAlreadyReading + "link.cfg");
    QVERIFY(d.readFile("link.cfg"));
    QCOMPARE(d.keys, (QStringList{"A", "B"}));
}

// A chain of distinct files longer than the bound: the file past it is refused, and
// every file that was read finishes its own lines.
void TestConfig::includeDepthLimit()
{
    // Longer than the bound by 4, so the refused file does exist and the message can't come from a
    // missing one.
    const int chain = Config::kMaxIncludeDepth + 4;
    for (int i = 0; i < chain; ++i) {
        // The first arg() fills both places of %1, the second fills %2: for 3 the file holds "L3
        // in", "INCLUDE f4.cfg" and "After3 out".
        const QByteArray content =
            QStringLiteral("L%1 in\nINCLUDE f%2.cfg\nAfter%1 out\n").arg(i).arg(i + 1).toUtf8();
        QVERIFY(writeFile(QStringLiteral("f%1.cfg").arg(i), content));
    }

    Config c;
    // f0 counts as the first level, so the last file read is the bound minus one and the file with
    // the bound's own number is refused.
    ignoreDebug(kDepthLimit + QStringLiteral("f%1.cfg").arg(Config::kMaxIncludeDepth));
    QVERIFY(c.readFile("f0.cfg"));

    QStringList expected;
    // The L keys come on the way down, the After keys on the way back in reverse. With a bound of
    // 3 that would be L0 L1 L2 After2 After1 After0.
    for (int i = 0; i < Config::kMaxIncludeDepth; ++i)
        expected << QStringLiteral("L%1").arg(i);
    for (int i = Config::kMaxIncludeDepth - 1; i >= 0; --i)
        expected << QStringLiteral("After%1").arg(i);
    QCOMPARE(c.keys, expected);

    // The guard is released on the way out: the same store reads the chain again as deep.
    ignoreDebug(kDepthLimit + QStringLiteral("f%1.cfg").arg(Config::kMaxIncludeDepth));
    QVERIFY(c.readFile("f0.cfg"));
    QCOMPARE(c.keys, expected);
}

// Files a0..a15 each include the next one three times: 3^16 files for the cycle check
// and the depth bound, minutes of reading before the program came up. Each file's
// first include names a missing file, so every file read leaves one debug line about
// it (the deepest files' one comes from the depth bound).
void TestConfig::includedFilesLimit()
{
    constexpr int kChain = 16;
    for (int i = 0; i < kChain; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray next = "INCLUDE a" + QByteArray::number(i + 1) + "\n";
        // K stands before the three includes and DONE after them, so DONE in the store proves that
        // a file went on to its end.
        const QByteArray text =
            "INCLUDE missing\nK" + n + " x\n" + next + next + next + "DONE" + n + " y\n";
        QVERIFY(writeFile(QStringLiteral("a%1").arg(i), text));
    }

    QStringList lines;
    // The list is set before the handler goes in. The lines are collected and not announced one by
    // one, since their number is what is tested.
    collected = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    Config c;
    const bool read = c.readFile("a0");
    // The handler is put back before any check: a failing check returns at once and would leave
    // collect() with a pointer to a list that is gone.
    qInstallMessageHandler(previous);
    collected = nullptr;

    QVERIFY(read);
    // Each file read leaves one of the two messages about "missing", so their sum is the number of
    // files. The list is captured by reference, which lets the second read below use the same
    // count.
    const auto countFilesRead = [&lines] {
        return lines.count(kCantOpen + "missing") + lines.count(kDepthLimit + "missing");
    };
    const qsizetype filesRead = countFilesRead();
    // One more than the bound is accepted, because the first file is opened by the call itself and
    // not by an include.
    QVERIFY2(filesRead >= Config::kMaxIncludedFiles && filesRead <= Config::kMaxIncludedFiles + 1,
             qPrintable(QString::number(filesRead)));
    // The message comes once, however many includes are refused after it. It names "missing"
    // because that is the first include in the file opened last.
    const QStringList limit = lines.filter("include limit");
    QCOMPARE(limit, QStringList{QStringLiteral("Config include limit of %1 files reached, "
                                               "further includes ignored: missing")
                                    .arg(Config::kMaxIncludedFiles)});
    // The first path down the chain was read whole, and every file opened finished its
    // own lines past the refused includes.
    for (int i = 0; i < kChain; ++i) {
        QVERIFY2(c.hasExact(QStringLiteral("K%1").arg(i)), qPrintable(QString::number(i)));
        QVERIFY2(c.hasExact(QStringLiteral("DONE%1").arg(i)), qPrintable(QString::number(i)));
    }

    // The bound holds per read: the same store reads the set again as far.
    lines.clear();
    collected = &lines;
    qInstallMessageHandler(collect);
    QVERIFY(c.readFile("a0"));
    qInstallMessageHandler(previous);
    collected = nullptr;
    // The same number again shows that the count of files starts anew with each read.
    QCOMPARE(countFilesRead(), filesRead);
    // The limit message too comes once for each read, not once for the life of the store.
    QCOMPARE(lines.filter("include limit").size(), 1);
}

// Makes a main() that needs no display and runs the private slots of TestConfig.
QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
