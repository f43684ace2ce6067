// The change journal on real files: what is written reads back exactly and as CSV
// quotes it, the header comes once, every line is in the file when the call returns,
// targets that are not regular files fail at once, and the reader finds the last
// change of a mode file and its values from before it, through damaged lines and
// from the tail of a big file.

#include "app/journal.h"
#include "tests/fifounblocker.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Built in local time, which is also what the journal writes, so kAtText holds in whatever zone
// the tests run. The 789 ms leave room for the small offsets that tests add: one millisecond more
// reads .790.
const QDateTime kAt(QDate(2026, 12, 31), QTime(12, 34, 56, 789));
const QString kAtText = QStringLiteral("2026-12-31T12:34:56.789");

// The marker for a failed open differs from an empty result, so a missing file cannot pass for an
// empty one in a comparison.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Replaces what the file held. A short write counts as failure, and the file is closed when the
// function returns, so a journal opened afterwards finds all the bytes.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Builds an event as a whole journal line would give it. Time and change are the same text, as
// they are in a start; id and name are filled only with an address, and a to value only for a sent
// event. Tests that need something else change the returned event.
JournalEvent makeEvent(const QString &change, JournalEvent::Kind kind, const QString &address = {},
                       const QString &from = {}, const QString &detail = {})
{
    JournalEvent made;
    made.time = made.change = change;
    made.kind = kind;
    made.address = address;
    made.id = address.isEmpty() ? QString() : QStringLiteral("7");
    made.name = address.isEmpty() ? QString() : QStringLiteral("Slit width");
    made.from = from;
    made.to = kind == JournalEvent::Sent ? QStringLiteral("1.5") : QString();
    made.detail = detail;
    return made;
}

// Minute 3 gives 2026-01-02T03:03:00.000. The zero padding keeps the text a valid journal time for
// the minutes below 10 that the tests use.
QString changeAt(int minute)
{
    return QStringLiteral("2026-01-02T03:%1:00.000").arg(minute, 2, 10, QLatin1Char('0'));
}

// Joins the event names into one text, so that a failing comparison prints the whole sequence and
// not just a differing count.
QString kinds(const QList<JournalEvent> &events)
{
    QStringList names;
    for (const JournalEvent &e : events)
        names.append(journalEventName(e.kind));
    return names.join(u' ');
}

// One text such as "X.x=1 Y.y=5". A channel whose earlier value was empty still appears, as "Z=".
QString undoText(const QList<UndoValue> &values)
{
    QStringList items;
    for (const UndoValue &value : values)
        items.append(value.address + u'=' + value.from);
    return items.join(u' ');
}

// Four events, the third with a comma and quotes in its from value.
QList<JournalEvent> damagedFixture()
{
    using K = JournalEvent;
    // damagedLines_data() and damagedLines() both call this and refer to the events by their index
    // here, so a new event belongs at the end or the rows' lists must be renumbered.
    return {
        makeEvent(changeAt(1), K::Start, {}, {}, "/station/a.csv"),
        makeEvent(changeAt(1), K::Sent, "A.x", "0.5"),
        makeEvent(changeAt(1), K::Sent, "A.y", "Slit, \"outer\""),
        makeEvent(changeAt(1), K::End, {}, {}, "completed"),
    };
}

} // namespace

// Each test that touches files works in a temporary directory of its own. Two of them change
// something process-wide: localTimes() sets the time zone and restores it, and off() moves the
// current directory.
class TestJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void header_data();
    void header();
    void flushedPerLine();
    void heldLinesTogether();
    void localTimes();
    void fileRemovedWhileOpen();
    void off();
    void changeIds();
    void uniqueIdsAcrossWriters();
    void rotation();
    void maxBytes_data();
    void maxBytes();
    void clash_data();
    void clash();
    void skippedChange();
    void failingTarget_data();
    void failingTarget();
    void lastChangeOf_data();
    void lastChangeOf();
    void undo();
    void damagedLines_data();
    void damagedLines();
    void tail_data();
    void tail();
    void bigFileFromItsTail();
};

// The second column says whether the writer has to quote the value: for a comma, a quote, a line
// break, or white space at either end. Each value is used for every text field by roundTrip().
void TestJournal::roundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("quoted");

    QTest::newRow("number") << QStringLiteral("1.25") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("comma") << QStringLiteral("Slit, outer") << true;
    QTest::newRow("quotes") << QStringLiteral("say \"hi\"") << true;
    QTest::newRow("only a quote") << QStringLiteral("\"") << true;
    QTest::newRow("line feed") << QStringLiteral("two\nlines") << true;
    QTest::newRow("carriage return") << QStringLiteral("two\rlines") << true;
    QTest::newRow("crlf") << QStringLiteral("two\r\nlines") << true;
    // What follows the line feed is by itself a valid end line of nine fields. A reader that split
    // at line feeds before looking at quotes would report it as an event of its own.
    QTest::newRow("a journal line inside")
        << QStringLiteral("x\n2026-01-01T00:00:00.000,2026-01-01T00:00:00.000,end,,,,,,completed")
        << true;
    QTest::newRow("leading space") << QStringLiteral(" 1") << true;
    QTest::newRow("trailing space") << QStringLiteral("1 ") << true;
    QTest::newRow("only spaces") << QStringLiteral("   ") << true;
    QTest::newRow("leading tab") << QStringLiteral("\t1") << true;
    // White space inside the value is no reason for quotes; only at the ends could a reader trim
    // it away.
    QTest::newRow("inner space and tab") << QStringLiteral("a b\tc") << false;
    QTest::newRow("japanese") << QStringLiteral("スリット幅") << false;
    QTest::newRow("accents and comma") << QStringLiteral("Größe, µm") << true;
    // Left as they are: a guarding prefix would not read back.
    QTest::newRow("formula") << QStringLiteral("=1+2") << false;
    QTest::newRow("negative") << QStringLiteral("-0.5") << false;
    QTest::newRow("at sign") << QStringLiteral("@SUM(A1)") << false;
    QTest::newRow("header word") << QStringLiteral("time") << false;
    // A byte-order mark is a character of the value, not one to drop.
    QTest::newRow("leading byte-order mark") << QStringLiteral("\uFEFFSlit") << false;
}

// Every field holds the value; the file holds it as CSV writes it, and reads back as
// it was.
void TestJournal::roundTrip()
{
    QFETCH(QString, value);
    QFETCH(bool, quoted);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("changes.csv"));
    const QString modeFile = dir.filePath(QStringLiteral("modes.csv"));
    ChangeJournal journal(path);
    // The value goes in twice, as the mode changed to and as who started the change; the mode file
    // stays a real path because the journal stores it through journalModeFile().
    QVERIFY2(journal.start(modeFile, value, value, kAt), qPrintable(journal.errorString()));
    QVERIFY(journal.sent(value, value, value, value, value, kAt.addMSecs(1)));
    QVERIFY(journal.reported(value, value, value, value, kAt.addMSecs(2)));
    QVERIFY(journal.verified(value, value, value, value, value, value, kAt.addMSecs(3)));
    QVERIFY(journal.end(value, kAt.addMSecs(4)));

    // The quoting is worked out here by hand, so a mistake shared by the journal's writer and
    // reader still shows. For example say "hi" becomes "say ""hi""".
    QByteArray field = value.toUtf8();
    if (quoted)
        field = '"' + field.replace('"', "\"\"") + '"';
    const QByteArray start = kAtText.toLatin1();
    // Spells out the header, the start and the sent line; the three later records are checked by
    // reading them back. The mode file is expected without quotes, so the temporary directory's
    // path must hold nothing that needs them.
    const QByteArray expected = "time,change,event,address,id,name,from,to,detail,by\n" + start +
                                ',' + start + ",start,,,,," + field + ',' +
                                journalModeFile(modeFile).toUtf8() + ',' + field + '\n' +
                                "2026-12-31T12:34:56.790," + start + ",sent," + field + ',' +
                                field + ',' + field + ',' + field + ',' + field + ",,\n";
    QVERIFY(fileContent(path).startsWith(expected));

    const JournalRead read = readJournal(path);
    QVERIFY(read.ok());
    // A quoted line break taken for the end of a record would show here as damaged lines.
    QCOMPARE(read.skippedLines, 0);
    QCOMPARE(kinds(read.events), QStringLiteral("start sent reported verified end"));
    // In a start, the to field holds the mode, detail the mode file and by the one who started it.
    // The by field stays empty in the sent and verified events checked below.
    const JournalEvent &begin = read.events.at(0);
    QCOMPARE(begin.time, kAtText);
    QCOMPARE(begin.change, kAtText);
    QCOMPARE(begin.to, value);
    QCOMPARE(begin.detail, journalModeFile(modeFile));
    QCOMPARE(begin.by, value);
    const JournalEvent &sent = read.events.at(1);
    QCOMPARE(sent.change, kAtText);
    for (const QString &got : {sent.address, sent.id, sent.name, sent.from, sent.to})
        QCOMPARE(got, value);
    QCOMPARE(sent.detail, QString());
    QCOMPARE(sent.by, QString());
    // The value a reported call passes last is stored as the detail; it has no from value to give.
    QCOMPARE(read.events.at(2).detail, value);
    QCOMPARE(read.events.at(2).from, QString());
    const JournalEvent &verified = read.events.at(3);
    for (const QString &got : {verified.address, verified.id, verified.name, verified.from,
                               verified.to, verified.detail})
        QCOMPARE(got, value);
    QCOMPARE(verified.by, QString());
    QCOMPARE(read.events.at(4).detail, value);
}

// Each row is a file as an earlier writer may have left it, and what must stand before the two
// lines that header() adds. The kept bytes include whatever the writer has to put in first: a
// header, or a missing line feed.
void TestJournal::header_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("kept"); // what comes before the new lines
    QTest::addColumn<int>("skipped");

    const QByteArray header = journalHeader();
    // The by field is empty here, so the line ends in a comma and a line feed. The row of nine
    // fields relies on that.
    const QByteArray line =
        journalLine(makeEvent(changeAt(1), JournalEvent::Start, {}, {}, "/m.csv"));
    QTest::newRow("new file") << false << QByteArray() << header << 0;
    QTest::newRow("empty file") << true << QByteArray() << header << 0;
    QTest::newRow("journal") << true << header + line << header + line << 0;
    // Written before the by field: appended to with lines of ten fields.
    const QByteArray olderHeader = "time,change,event,address,id,name,from,to,detail\n";
    // Dropping the last two characters takes off the comma before the empty by field and the line
    // feed, which leaves nine fields.
    const QByteArray olderLine = line.chopped(2) + '\n';
    QTest::newRow("journal of nine fields")
        << true << olderHeader + olderLine << olderHeader + olderLine << 0;
    // A line cut short stays one damaged line; the next one starts a line of its own.
    QTest::newRow("cut last line")
        << true << header + line.left(30) << header + line.left(30) + '\n'
        << 1;
}

// The header comes when the file is new or empty, once, whichever writer comes next.
void TestJournal::header()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, kept);
    QFETCH(int, skipped);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("changes.csv"));
    // Where exists is false nothing is created, which tests a missing file apart from an empty
    // one.
    if (exists)
        QVERIFY(writeFile(path, before));
    const JournalEvent first = makeEvent(changeAt(2), JournalEvent::Start, {}, {}, "/a.csv");
    const JournalEvent second = makeEvent(changeAt(3), JournalEvent::Start, {}, {}, "/b.csv");
    {
        // The inner scope ends the first writer, so the second has to judge from the file alone
        // whether a header is needed.
        ChangeJournal journal(path);
        QVERIFY(journal.write(first));
    }
    ChangeJournal again(path);
    QVERIFY(again.write(second));

    // The whole file is compared, so a second header or a stray blank line would fail too.
    QCOMPARE(fileContent(path), kept + journalLine(first) + journalLine(second));
    const JournalRead read = readJournal(path);
    QCOMPARE(read.skippedLines, skipped);
    // Only the last two events are compared because some rows begin with an event already in the
    // file.
    QVERIFY(read.events.mid(read.events.size() - 2) == (QList<JournalEvent>{first, second}));
}

// Each line is in the file, for any other reader, when the call returns.
void TestJournal::flushedPerLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("changes.csv"));
    ChangeJournal journal(path);
    // The steps are kept as functions so that the file can be read after each single call, while
    // the journal is still open.
    const QList<std::function<bool()>> steps = {
        [&] { return journal.start(QStringLiteral("/station/modes.csv"), "High", {}, kAt); },
        [&] { return journal.sent("SlitDrv.Width", "1", "Slit width", "0.5", "1.2", kAt); },
        [&] { return journal.sent("SlitDrv.Height", "2", "Slit height", "0.5", "0.9", kAt); },
        [&] { return journal.reported("SlitDrv.Width", "1", "Slit width", "1", kAt); },
        [&] { return journal.end("completed", kAt); },
    };
    // Begins with the header because the first call writes it along with its line; without this
    // the first step would appear to add two lines.
    QByteArray seen = journalHeader();
    for (int i = 0; i < steps.size(); ++i) {
        QVERIFY(steps.at(i)());
        const QByteArray now = fileContent(path);
        // What was there before must be unchanged, so the journal only ever appends during these
        // steps.
        QVERIFY(now.startsWith(seen));
        const QByteArray added = now.mid(seen.size());
        // None of the values has a line break, so one line feed stands for one record.
        QCOMPARE(added.count('\n'), 1);
        QVERIFY(added.endsWith('\n'));
        QCOMPARE(parseJournal(now).size(), i + 1);
        seen = now;
    }
}

// Lines held for one moment are not in the file until released, then all are, after
// one header; a release with nothing held writes nothing.
void TestJournal::heldLinesTogether()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("changes.csv"));
    ChangeJournal journal(path);
    // Releasing without a hold succeeds and does not even create the file.
    QVERIFY(journal.release());
    QVERIFY(!QFile::exists(path));
    journal.hold();
    // A start is written at once, under the file's lock.
    QVERIFY(journal.start(QStringLiteral("/station/modes.csv"), "High", {}, kAt));
    // The reading goes through the file by name, as another program would, while the writer is
    // still holding.
    QCOMPARE(kinds(readJournal(path).events), QStringLiteral("start"));
    QVERIFY(journal.sent("SlitDrv.Width", "1", "Slit width", "0.5", "1.2", kAt));
    // Quoted after a plain line, in the same held lines.
    QVERIFY(journal.reported("SlitDrv.Width", "1", "Slit, width", "1", kAt));
    // Both calls returned true although nothing was written: for a held line, true does not yet
    // mean that it is in the file.
    QCOMPARE(kinds(readJournal(path).events), QStringLiteral("start"));
    QVERIFY(journal.release());
    const QList<JournalEvent> events = readJournal(path).events;
    QCOMPARE(kinds(events), QStringLiteral("start sent reported"));
    QCOMPARE(events.at(1).name, QStringLiteral("Slit width"));
    QCOMPARE(events.at(1).to, QStringLiteral("1.2"));
    QCOMPARE(events.at(2).name, QStringLiteral("Slit, width"));
    // The header came with the start, so the release must not put another before the held lines.
    QCOMPARE(fileContent(path).count(journalHeader()), 1);
    // Not held any longer: the next line is there when the call returns.
    QVERIFY(journal.end("completed", kAt));
    QCOMPARE(kinds(readJournal(path).events), QStringLiteral("start sent reported end"));
    // Lines held when a start comes go before it.
    QVERIFY(journal.start(QStringLiteral("/station/modes.csv"), "Mid", {}, kAt));
    // The change to Mid is still open here, so the reported line belongs to it.
    journal.hold();
    QVERIFY(journal.reported("SlitDrv.Width", "1", "Slit width", "0", kAt));
    // The start has to write the held line first. Were it written after, the file would show a
    // report of Mid following the start of Low.
    QVERIFY(journal.start(QStringLiteral("/station/modes.csv"), "Low", {}, kAt));
    QVERIFY(journal.release());
    // The reported line appears once only: the start took it from the held lines, and the release
    // after it had nothing left to write.
    QCOMPARE(kinds(readJournal(path).events),
             QStringLiteral("start sent reported end start reported start"));
}

// Times are local, with milliseconds, for instants one after the other within a
// second, across seconds, across a change of the clocks and before 1970: the
// formatting keeps one second's local time and must not keep it past its second.
void TestJournal::localTimes()
{
    // A variable that is not set gives a null array, one set to nothing an empty one. The guard
    // below needs the difference to put back the same state.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // A failing QCOMPARE returns from the function, and the guard still restores the zone for the
    // tests that follow.
    const auto restore = qScopeGuard([&] {
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
    });
    // 2026-03-29 01:00 UTC: Berlin goes from 02:00 CET to 03:00 CEST.
    const qint64 shift = QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
    // The pairs lie on both sides of a second's edge: shift - 1001 ends one second and shift -
    // 1000 begins the next. Below zero, -1 and -1000 belong to the same second and -1001 to the
    // one before. Integer division rounds towards zero, so -1 / 1000 is 0 and would put the last
    // millisecond before 1970 into the wrong second.
    const QList<qint64> instants = {shift - 1001, shift - 1000, shift - 999, shift - 1,
                                    shift,        shift + 1,    shift + 999, shift + 1000,
                                    -1,           -1000,        -1001,       0};
    for (const qint64 ms : instants) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        // Qt's own formatting is the measure here, with nothing kept from one instant to the next.
        QCOMPARE(journalTime(at),
                 at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")));
    }
    // Fixed texts for the two sides of the change of clocks: one millisecond apart, yet
    // 01:59:59.999 is followed by 03:00:00.000.
    QCOMPARE(journalTime(QDateTime::fromMSecsSinceEpoch(shift - 1, Qt::UTC)),
             QStringLiteral("2026-03-29T01:59:59.999"));
    QCOMPARE(journalTime(QDateTime::fromMSecsSinceEpoch(shift, Qt::UTC)),
             QStringLiteral("2026-03-29T03:00:00.000"));
}

// A journal that the operator removes, or replaces by saving it from a spreadsheet,
// goes on in the file of that name, not in the one that is gone.
void TestJournal::fileRemovedWhileOpen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("changes.csv"));
    ChangeJournal journal(path);
    QVERIFY(journal.start(QStringLiteral("/m.csv"), QString(), {}, kAt));

    // On Unix an open file outlives its name. A writer that kept using its descriptor would go on
    // without an error, into a file that nobody can open any more.
    QVERIFY(QFile::remove(path));
    QVERIFY(journal.sent("A.x", "1", "x", "0", "1", kAt));
    // The start went away with the removed file and is not written again; the change simply goes
    // on in the new one.
    QCOMPARE(kinds(readJournal(path).events), QStringLiteral("sent"));
    QVERIFY(fileContent(path).startsWith(journalHeader()));

    // Saving beside the journal and renaming over it leaves a file at the path all the time.
    // Checking that the path exists is therefore not enough; the writer has to notice that it is
    // another file.
    const QString saved = dir.filePath(QStringLiteral("saved.csv"));
    const QByteArray edited =
        journalHeader() + journalLine(makeEvent(changeAt(4), JournalEvent::End));
    QVERIFY(writeFile(saved, edited));
    QVERIFY(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(path).constData()) ==
            0);
    QVERIFY(journal.end("completed", kAt));
    // The first end is the one in the saved file, the second the one just written.
    QCOMPARE(kinds(readJournal(path).events), QStringLiteral("end end"));
    QVERIFY(fileContent(path).startsWith(edited));
}

void TestJournal::off()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // If an empty path were ever used as a file name, the file would turn up in this directory and
    // the last check would see it.
    QDir::setCurrent(dir.path());
    // Braces are needed: with round brackets this would declare a function named journal instead
    // of an object.
    ChangeJournal journal{QString()};
    QVERIFY(!journal.isOn());
    // Comes before any start on purpose. A journal that is off accepts events without a change,
    // while one that is on refuses them, as changeIds() shows.
    QVERIFY(journal.reported("A.x", "1", "x", "0", kAt));
    QVERIFY(journal.start(QStringLiteral("m.csv"), "High", {}, kAt));
    QVERIFY(journal.sent("A.x", "1", "x", "0", "1", kAt));
    QVERIFY(journal.end("completed", kAt));
    QCOMPARE(journal.errorString(), QString());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// A change is named by its start; two starts in one millisecond are two changes, and
// nothing is written between changes.
void TestJournal::changeIds()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("changes.csv"));
    ChangeJournal journal(path);
    QVERIFY(journal.start(QStringLiteral("/m.csv"), "High", {}, kAt));
    // The id is the text of the start's own time.
    QCOMPARE(journal.change(), kAtText);
    QVERIFY(journal.end("completed", kAt));
    // The end clears the id, and with it the permission to write events of the change.
    QCOMPARE(journal.change(), QString());
    QVERIFY(!journal.sent("A.x", "1", "x", "0", "1", kAt));
    QVERIFY(!journal.errorString().isEmpty());
    QVERIFY(journal.start(QStringLiteral("/m.csv"), "Low", {}, kAt));
    // The time asked for was the same .789 again. That id is taken in the file, so the start moves
    // one millisecond on.
    QCOMPARE(journal.change(), QStringLiteral("2026-12-31T12:34:56.790"));

    const QList<JournalEvent> events = readJournal(path).events;
    QCOMPARE(kinds(events), QStringLiteral("start end start"));
    // The start's time is moved along with its id, so the two still agree in the file.
    QCOMPARE(events.at(2).time, events.at(2).change);
    QCOMPARE(events.at(2).to, QStringLiteral("Low"));
}

// The ids of the starts in the file, each once; false with the first taken twice.
bool startIdsUnique(const QList<JournalEvent> &events, int *starts, QString *twice)
{
    QSet<QString> seen;
    *starts = 0;
    for (const JournalEvent &e : events) {
        if (e.kind != JournalEvent::Start)
            continue;
        // Counted before the test, so when the function returns false the count stops at the start
        // that failed.
        ++*starts;
        // A start whose time differs from its id counts as a failure too, since a change is named
        // by the time of its start.
        if (e.time != e.change || seen.contains(e.change)) {
            *twice = e.change;
            return false;
        }
        seen.insert(e.change);
    }
    return true;
}

// Two writers of one journal, all their starts at one instant: two objects in one
// program taking turns, then two programs at once. Each start reads the file's
// starts under its lock, so every change still gets an id of its own.
void TestJournal::uniqueIdsAcrossWriters()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("changes.csv"));
    {
        ChangeJournal first(path);
        ChangeJournal second(path);
        // In each round the second change starts inside the first, so both writers have a change
        // open at once and neither can rely on having written the last line.
        for (int i = 0; i < 10; ++i) {
            QVERIFY(first.start("/a.csv", "High", "window ops@one", kAt));
            QVERIFY(first.sent("A.x", "1", "x", "0", "1", kAt));
            QVERIFY(second.start("/b.csv", "Low", "node Scan ops@two", kAt));
            QVERIFY(first.end("completed", kAt));
            QVERIFY(second.end("completed", kAt));
        }
    }
    int starts = 0;
    QString twice;
    const JournalRead read = readJournal(path);
    QCOMPARE(read.skippedLines, 0);
    QVERIFY2(startIdsUnique(read.events, &starts, &twice), qPrintable(twice));
    // Ten rounds with two starts each.
    QCOMPARE(starts, 20);
    // Every event carries the id of its own start.
    QCOMPARE(lastChange(read.events, {"A.x"}).events.constFirst().by,
             QStringLiteral("window ops@one"));

    constexpr int kEach = 40;
    // The two journals above went out of scope before this point, so the child does not inherit
    // them in an open state. Child and parent each make their own.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ChangeJournal other(path);
        bool ok = true;
        // The old result stands last in the condition, so the loop goes on writing after a failure
        // and the failure is still remembered.
        for (int i = 0; i < kEach; ++i)
            ok = other.start("/c.csv", "High", "headless ops@three", kAt) &&
                 other.end("completed", kAt) && ok;
        // Closed by hand because _exit() runs no destructors. _exit() is used so that the child
        // does not go on into the rest of the test run or flush the parent's buffered output a
        // second time.
        other.close();
        ::_exit(ok ? 0 : 1);
    }
    {
        ChangeJournal mine(path);
        for (int i = 0; i < kEach; ++i) {
            QVERIFY(mine.start("/d.csv", "Low", "window ops@four", kAt));
            QVERIFY(mine.end("completed", kAt));
        }
    }
    int status = -1;
    // Waits until the child has written everything; reading earlier could miss some of its
    // changes.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    const JournalRead both = readJournal(path);
    // Lines of the two programs that ran into each other would be counted here.
    QCOMPARE(both.skippedLines, 0);
    QVERIFY2(startIdsUnique(both.events, &starts, &twice), qPrintable(twice));
    // The 20 from the first part and 40 from each program, 100 in all; startIdsUnique() counts
    // from zero again.
    QCOMPARE(starts, 20 + 2 * kEach);
    QCOMPARE(fileContent(path).count(journalHeader()), 1);
}

// A journal past its bound is renamed at the next start, replacing an older rotated
// file; a writer still on the old file follows to the new one; the reader looks into
// the rotated file when the new one holds no change of the channels, and finds a
// change that began before the rotation and goes on after it.
void TestJournal::rotation()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("changes.csv"));
    const QString rotated = path + QStringLiteral(".1");
    QCOMPARE(rotatedJournalPath(path), rotated);
    // Something already stands in the rotated file's place, so the rename has to replace it.
    QVERIFY(writeFile(rotated, "an older rotated journal\n"));

    ChangeJournal journal(path);
    // Only this writer has the small bound, so only its starts can bring about a rotation. At its
    // first start the file holds just the header and one line, well below 300 bytes.
    journal.setMaxBytes(300);
    ChangeJournal other(path);
    QVERIFY(other.start("/b.csv", "Low", "window ops@two", kAt));
    QVERIFY(journal.start("/a.csv", "High", "window ops@one", kAt));
    QVERIFY(journal.sent("A.x", "1", "x", "0.5", "1", kAt));
    QVERIFY(journal.end("completed", kAt));
    // Makes sure that the next start really meets a file past the bound; otherwise the checks
    // below would prove nothing.
    QVERIFY(QFileInfo(path).size() > 300);
    const QByteArray full = fileContent(path);

    // The other writer's change began before the rotation and goes on after it.
    QVERIFY(journal.start("/a.csv", "Low", "window ops@one", kAt.addSecs(1)));
    // The rotated file is the old journal byte for byte, without the start that caused the
    // rotation.
    QCOMPARE(fileContent(rotated), full);
    // This writer last wrote to the file that has since been renamed. Writing on there would
    // change the rotated file, which is compared with its old content once more below.
    QVERIFY(other.sent("B.x", "1", "x", "7", "8", kAt.addSecs(2)));
    QVERIFY(other.end("completed", kAt.addSecs(2)));
    const QList<JournalEvent> fresh = readJournal(path).events;
    // The start is that of the first writer's new change; sent and end belong to the other
    // writer's, whose own start is in the rotated file.
    QCOMPARE(kinds(fresh), QStringLiteral("start sent end"));
    QVERIFY(fileContent(path).startsWith(journalHeader()));
    QCOMPARE(fileContent(rotated), full);

    // A.x was changed before the rotation only; B.x's change spans both files.
    QCOMPARE(undoText(undoValues(lastChangeInJournal(path, {"A.x"}))), QStringLiteral("A.x=0.5"));
    // The start comes from the rotated file, sent and end from the new one, joined by their change
    // id.
    const JournalChange spanning = lastChangeInJournal(path, {"B.x"});
    QCOMPARE(kinds(spanning.events), QStringLiteral("start sent end"));
    QCOMPARE(undoText(undoValues(spanning)), QStringLiteral("B.x=7"));
    // Within the bound nothing is renamed.
    journal.setMaxBytes(kMiB);
    QVERIFY(journal.end("completed", kAt.addSecs(3)));
    QVERIFY(journal.start("/a.csv", "High", {}, kAt.addSecs(4)));
    QCOMPARE(fileContent(rotated), full);
    // No start is missing from the front, so the file was carried on and not begun anew.
    QCOMPARE(kinds(readJournal(path).events), QStringLiteral("start sent end end start"));
}

// The text is a number of MiB. Whatever is not a finite number above zero falls back to the
// default.
void TestJournal::maxBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bytes");

    QTest::newRow("whole") << "64" << 64 * kMiB;
    // Fractions are allowed, and spaces around the number are ignored.
    QTest::newRow("decimal") << " 0.5 " << kMiB / 2;
    QTest::newRow("large") << "2048" << 2048 * kMiB;
    QTest::newRow("not a number") << "lots" << kDefaultJournalMaxBytes;
    QTest::newRow("empty") << "" << kDefaultJournalMaxBytes;
    QTest::newRow("zero") << "0" << kDefaultJournalMaxBytes;
    QTest::newRow("negative") << "-1" << kDefaultJournalMaxBytes;
    QTest::newRow("infinite") << "inf" << kDefaultJournalMaxBytes;
    QTest::newRow("unit") << "64MiB" << kDefaultJournalMaxBytes;
}

void TestJournal::maxBytes()
{
    QFETCH(QString, text);
    QFETCH(qint64, bytes);
    // The fallback has to be reported, and a message announced here that does not come fails the
    // test. The text "64" is left out because it is a valid setting even where it equals the
    // default.
    if (bytes == kDefaultJournalMaxBytes && text != QLatin1String("64"))
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^CHANGE_JOURNAL_MAX .* 64 :"));
    QCOMPARE(journalMaxBytesOf(text), bytes);
}

void TestJournal::clash_data()
{
    QTest::addColumn<QString>("journal"); // in the directory; "@x" is a link to x
    QTest::addColumn<int>("clash");

    // The enum values are stored as int, which the test data can hold and print without further
    // registration.
    QTest::newRow("elsewhere") << "changes.csv" << int(JournalClash::None);
    QTest::newRow("mode file") << "modes.csv" << int(JournalClash::ModeFile);
    QTest::newRow("mode file by another name") << "sub/../modes.csv" << int(JournalClash::ModeFile);
    QTest::newRow("link to the mode file") << "@modes.csv" << int(JournalClash::ModeFile);
    // A leading "=" makes a hard link. Its path leads to no other name, so comparing resolved
    // paths cannot find it; only the identity of the file itself can.
    QTest::newRow("hard link to the mode file") << "=modes.csv" << int(JournalClash::ModeFile);
    QTest::newRow("configuration") << "config.cfg" << int(JournalClash::Configuration);
    QTest::newRow("key file") << "kLindo.key" << int(JournalClash::KeyFile);
    // Not written yet.
    QTest::newRow("log file") << "log.dat" << int(JournalClash::LogFile);
    // The log file does not exist, so there is no file whose identity could be compared. The match
    // has to come from its directory, reached here through a link.
    QTest::newRow("log file through a linked directory")
        << "linked/log.dat" << int(JournalClash::LogFile);
    QTest::newRow("no journal") << "" << int(JournalClash::None);
}

void TestJournal::clash()
{
    QFETCH(QString, journal);
    QFETCH(int, clash);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The log file is left out on purpose: its rows are about a path that has yet to be written.
    for (const char *name : {"modes.csv", "config.cfg", "kLindo.key"})
        QVERIFY(writeFile(dir.filePath(name), "x\n"));
    // Needed for the path sub/../modes.csv, which resolves only if sub exists.
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    // The link points back at the directory it stands in, so linked/log.dat and log.dat name the
    // same place.
    QVERIFY(QFile::link(dir.path(), dir.filePath("linked")));
    QString path = journal.isEmpty() ? QString() : dir.filePath(journal);
    if (journal.startsWith(u'@')) {
        path = dir.filePath("link.csv");
        QVERIFY(QFile::link(dir.filePath(journal.mid(1)), path));
    } else if (journal.startsWith(u'=')) {
        path = dir.filePath("hard.csv");
        QCOMPARE(::link(QFile::encodeName(dir.filePath(journal.mid(1))).constData(),
                        QFile::encodeName(path).constData()),
                 0);
    }
    QCOMPARE(int(journalClash(path, dir.filePath("modes.csv"), dir.filePath("config.cfg"),
                              dir.filePath("kLindo.key"), dir.filePath("log.dat"))),
             clash);
}

// A change that goes on without the journal writes nothing of its own; the next
// start is written as any.
void TestJournal::skippedChange()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("changes.csv"));
    ChangeJournal journal(path);
    journal.skipChange();
    // No id is given, yet the events below succeed. This sets a skipped change apart from the time
    // between changes, where sent() fails.
    QCOMPARE(journal.change(), QString());
    QVERIFY(journal.sent("A.x", "1", "x", "0", "1", kAt));
    QVERIFY(journal.reported("A.x", "1", "x", "1", kAt));
    QVERIFY(journal.verified("A.x", "1", "x", "1", "1", "reached", kAt));
    // The end also ends the skipping, so that the start below is written to the file.
    QVERIFY(journal.end("completed", kAt));
    QVERIFY(!QFile::exists(path));
    // The file is first created here, by the next change.
    QVERIFY(journal.start("/m.csv", "High", {}, kAt));
    QVERIFY(journal.sent("A.x", "1", "x", "0", "1", kAt));
    QCOMPARE(kinds(readJournal(path).events), QStringLiteral("start sent"));
}

// The expected reason is the text that errorString() has to give: one of the journal's own for a
// path that exists but is no regular file, and the system's for a failed open.
void TestJournal::failingTarget_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("directory") << "directory" << QStringLiteral("not a regular file");
    QTest::newRow("fifo") << "fifo" << QStringLiteral("not a regular file");
    QTest::newRow("missing directory")
        << "missing directory" << QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("unwritable directory")
        << "unwritable directory" << QString::fromLocal8Bit(std::strerror(EACCES));
}

// Refused at once with the reason, and the next event, once the place is fixed, is
// written with the change it belongs to.
void TestJournal::failingTarget()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("changes.csv"));
    const QString sub = dir.filePath(QStringLiteral("sub"));
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("missing directory")) {
        // The directory sub is not created until the place is fixed further down.
        path = sub + QStringLiteral("/changes.csv");
    } else {
        // The permission bits do not hold root back, so the failure this row expects would not
        // come.
        if (::geteuid() == 0)
            QSKIP("root writes into any directory");
        QVERIFY(QDir().mkdir(sub));
        // Reading and entering are allowed but creating a file is not, which gives EACCES.
        QCOMPARE(::chmod(QFile::encodeName(sub).constData(), 0500), 0);
        path = sub + QStringLiteral("/changes.csv");
    }

    ChangeJournal journal(path);
    {
        // Opening a FIFO can block until the other end is opened. The helper watches for that so
        // that a blocking open fails the test instead of hanging it, and fired() tells whether it
        // had to step in.
        FifoUnblocker unblocker(path);
        QVERIFY(!journal.start(QStringLiteral("/m.csv"), "High", {}, kAt));
        // The reader has to fail as promptly as the writer, and with a reason, rather than give an
        // empty journal.
        const JournalRead read = readJournal(path);
        QVERIFY(!read.ok());
        QVERIFY(!read.error.isEmpty());
        QVERIFY2(!unblocker.fired(), "blocked on the FIFO");
    }
    QCOMPARE(journal.errorString(), reason);

    // Each branch undoes what the set-up above did. Write permission on sub is also needed for the
    // temporary directory to be removed at the end.
    if (kind == QLatin1String("directory"))
        QVERIFY(QDir().rmdir(path));
    else if (kind == QLatin1String("fifo"))
        QVERIFY(QFile::remove(path));
    else if (kind == QLatin1String("missing directory"))
        QVERIFY(QDir().mkdir(sub));
    else
        QCOMPARE(::chmod(QFile::encodeName(sub).constData(), 0700), 0);
    // The same journal object goes on without a new start, so it must open the path again and not
    // stay in its failed state.
    QVERIFY2(journal.sent("A.x", "1", "x", "0", "1", kAt), qPrintable(journal.errorString()));
    const JournalRead read = readJournal(path);
    // The start that failed is not made up for later.
    QCOMPARE(kinds(read.events), QStringLiteral("sent"));
    // The change kept the id given to it by the start that failed, so the event can still be told
    // apart from other changes.
    QCOMPARE(read.events.at(0).change, kAtText);
}

void TestJournal::lastChangeOf_data()
{
    QTest::addColumn<QStringList>("addresses"); // of the grid
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<bool>("ended");

    // A.x was sent in minutes 1 and 3, and the later one counts. Events of minute 4 lie between
    // its lines and must be left out.
    QTest::newRow("the later of two, not ended, interleaved")
        << QStringList{"A.x", "A.y"} << changeAt(3) << "start sent sent reported" << false;
    // Q.q was never sent. The grid may hold more channels than the change sent, but not fewer.
    QTest::newRow("a grid of more channels")
        << QStringList{"A.x", "A.y", "Q.q"} << changeAt(3) << "start sent sent reported" << false;
    // The change of minute 4 is found although lines of minute 3 stand before, between and after
    // its own.
    QTest::newRow("started inside another change")
        << QStringList{"B.x"} << changeAt(4) << "start sent end" << true;
    // Two starts share this id, and only the one nearest before the sent line is part of the
    // result.
    QTest::newRow("the second start of one millisecond")
        << QStringList{"F.x"} << changeAt(5) << "start sent" << false;
    // Undoing minute 1 would put A.x back two changes.
    QTest::newRow("the last change also sent another channel")
        << QStringList{"A.x"} << QString() << "" << false;
    QTest::newRow("never sent") << QStringList{"Q.q"} << QString() << "" << false;
    QTest::newRow("no channels") << QStringList{} << QString() << "" << false;
}

// Two programs on one journal: the changes of minutes 3 and 4 overlap, those of e
// and f began in the same millisecond, and the changes of minutes 2 and 6 sent
// nothing. Mode files play no part.
void TestJournal::lastChangeOf()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, change);
    QFETCH(QString, kinds);
    QFETCH(bool, ended);

    using K = JournalEvent;
    const QString a = QStringLiteral("/station/a.csv");
    // The order of the lines matters: it is the order in which two programs would have written
    // them. lastChangeOf_data() refers to these changes by their minute.
    const QList<JournalEvent> written = {
        makeEvent(changeAt(1), K::Start, {}, {}, a),
        makeEvent(changeAt(1), K::Sent, "A.x", "0"),
        makeEvent(changeAt(1), K::End, {}, {}, "completed"),
        makeEvent(changeAt(2), K::Start, {}, {}, "/station/c.csv"),
        makeEvent(changeAt(2), K::End, {}, {}, "completed"),
        makeEvent(changeAt(3), K::Start, {}, {}, a),
        makeEvent(changeAt(3), K::Sent, "A.x", "1"),
        makeEvent(changeAt(4), K::Start, {}, {}, "/station/b.csv"),
        makeEvent(changeAt(3), K::Sent, "A.y", "2"),
        makeEvent(changeAt(4), K::Sent, "B.x", "3"),
        makeEvent(changeAt(4), K::End, {}, {}, "stopped"),
        makeEvent(changeAt(3), K::Reported, "A.x", {}, "0"),
        makeEvent(changeAt(5), K::Start, {}, {}, "/station/e.csv"),
        makeEvent(changeAt(5), K::Start, {}, {}, "/station/f.csv"),
        makeEvent(changeAt(5), K::Sent, "F.x", "1"),
        makeEvent(changeAt(6), K::Start, {}, {}, a),
        makeEvent(changeAt(6), K::End, {}, {}, "not connected"),
    };
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("changes.csv"));
    // write() puts each event down as it is, so the two starts of minute 5 keep one id. Going
    // through start() would have given the second an id of its own.
    ChangeJournal journal(path);
    for (const JournalEvent &e : written)
        QVERIFY(journal.write(e));

    const QSet<QString> grid(addresses.begin(), addresses.end());
    const JournalChange found = lastChange(readJournal(path).events, grid);
    QCOMPARE(found.found(), !change.isEmpty());
    QCOMPARE(found.change, change);
    // The leading colons are needed because the fetched test column named kinds hides the
    // function.
    QCOMPARE(::kinds(found.events), kinds);
    QCOMPARE(found.ended(), ended);
    for (const JournalEvent &e : found.events)
        QCOMPARE(e.change, change);
    // The search by path must agree with the one over events already read.
    QCOMPARE(lastChangeInJournal(path, grid).events, found.events);
}

// The value each channel had before the change: that of its first sent event.
void TestJournal::undo()
{
    using K = JournalEvent;
    const QString a = QStringLiteral("/station/a.csv");
    // The last change sends X.x twice, first from 1 and then from 2. W.w is sent only in the
    // change before it.
    const QList<JournalEvent> events = {
        makeEvent(changeAt(1), K::Start, {}, {}, a),
        makeEvent(changeAt(1), K::Sent, "W.w", "9"),
        makeEvent(changeAt(1), K::End, {}, {}, "completed"),
        makeEvent(changeAt(2), K::Start, {}, {}, a),
        makeEvent(changeAt(2), K::Sent, "X.x", "1"),
        makeEvent(changeAt(2), K::Sent, "Y.y", "5"),
        makeEvent(changeAt(2), K::Reported, "X.x", {}, "1"),
        makeEvent(changeAt(2), K::Sent, "X.x", "2"),
        makeEvent(changeAt(2), K::Sent, "Z", ""),
        makeEvent(changeAt(2), K::End, {}, {}, "abandoned"),
    };
    const QList<UndoValue> values = undoValues(lastChange(events, {"W.w", "X.x", "Y.y", "Z"}));
    // X.x goes back to 1, its value before the first sending. W.w is in the grid but not in the
    // last change, so it is not undone. Z had an empty value and is listed with it instead of
    // being dropped.
    QCOMPARE(undoText(values), QStringLiteral("X.x=1 Y.y=5 Z="));
    QCOMPARE(values.at(0).id, QStringLiteral("7"));
    QCOMPARE(values.at(0).name, QStringLiteral("Slit width"));
    // When no change is found the undo list is empty, so nothing would be sent.
    QVERIFY(undoValues(lastChange(events, {"B.b"})).isEmpty());
}

// Each row names the events that must survive, by their index in damagedFixture(), and how many
// lines count as damaged. Damage has to cost its own line only, never the whole lines around it.
void TestJournal::damagedLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("kept"); // of the events below
    QTest::addColumn<int>("skipped");

    const QList<JournalEvent> events = damagedFixture();
    QList<QByteArray> l;
    for (const JournalEvent &e : events)
        l.append(journalLine(e));
    const QByteArray h = journalHeader();
    const QByteArray whole = h + l[0] + l[1] + l[2] + l[3];
    // The opening quote of the third event's from value, the only field in the fixture that needs
    // quotes.
    const qsizetype quoteAt = l[2].indexOf('"');

    QTest::newRow("whole") << whole << QList<int>{0, 1, 2, 3} << 0;
    QTest::newRow("crlf") << QByteArray(whole).replace("\n", "\r\n") << QList<int>{0, 1, 2, 3} << 0;
    QTest::newRow("cr") << QByteArray(whole).replace("\n", "\r") << QList<int>{0, 1, 2, 3} << 0;
    // Empty lines and a repeated header are passed over and not counted as damage.
    QTest::newRow("blank lines and a second header")
        << h + "\n" + l[0] + "\r\n\n" + h + l[1] + l[2] + l[3] << QList<int>{0, 1, 2, 3} << 0;
    // All the fields are there, yet the line is left out: without its line feed nothing shows
    // whether the last value is complete.
    QTest::newRow("last line without its line feed")
        << h + l[0] + l[1] + l[2] + l[3].chopped(1) << QList<int>{0, 1, 2} << 1;
    // Ends after the quote and three letters of the value, so the field is still open at the end
    // of the bytes.
    QTest::newRow("cut inside a quoted field")
        << h + l[0] + l[1] + l[2].left(quoteAt + 4) << QList<int>{0, 1} << 1;
    // The value is complete here, but the fields after it are missing.
    QTest::newRow("cut after the closing quote")
        << h + l[0] + l[1] + l[2].left(l[2].lastIndexOf('"') + 1) << QList<int>{0, 1} << 1;
    // The open quote could swallow the rest of the file. The reader has to give up that one line
    // and start again at the next, which itself has quotes.
    QTest::newRow("quote never closed, then whole lines")
        << h + l[0] + l[1].left(l[1].indexOf("A.x")) + "\"A.x\n" + l[2] + l[3]
        << QList<int>{0, 2, 3} << 1;
    // A quote is allowed only in a field that begins with one; here it stands in the middle.
    QTest::newRow("stray quote inside a field")
        << h + l[0] + QByteArray(l[1]).replace("A.x", "A\"x") + l[2] + l[3] << QList<int>{0, 2, 3}
        << 1;
    // Journals from before the by field: their header and lines of nine fields.
    QTest::newRow("nine fields") << QByteArray(
                                        "time,change,event,address,id,name,from,to,detail\n") +
                                        l[0].chopped(2) + '\n' + l[1].chopped(2) + '\n' + l[2] +
                                        l[3]
                                 << QList<int>{0, 1, 2, 3} << 0;
    // Cuts at the last comma but one, which takes away both the detail and the by field.
    QTest::newRow("eight fields")
        << h + l[0] + l[1].left(l[1].lastIndexOf(',', l[1].lastIndexOf(',') - 1)) + '\n' + l[3]
        << QList<int>{0, 3} << 1;
    QTest::newRow("eleven fields")
        << h + l[0] + l[1].chopped(1) + ",x\n" + l[3] << QList<int>{0, 3} << 1;
    QTest::newRow("unknown event")
        << h + QByteArray(l[0]).replace(",start,", ",moved,") + l[3] << QList<int>{3} << 1;
    // The pattern matches the first field only, because it needs the following comma and the year
    // that begins the change field.
    QTest::newRow("time without milliseconds")
        << h + l[0] + QByteArray(l[1]).replace(":00.000,2026", ":00,2026") + l[3]
        << QList<int>{0, 3} << 1;
    // There is no header, and the second line is not valid UTF-8. Both lines count as damaged, and
    // the whole line after them is still read.
    QTest::newRow("not a journal")
        << QByteArray("garbage\n\x01\x02\xff,,\n") + l[3] << QList<int>{3} << 2;
    QTest::newRow("nothing") << QByteArray() << QList<int>{} << 0;
}

void TestJournal::damagedLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, kept);
    QFETCH(int, skipped);

    const QList<JournalEvent> events = damagedFixture();
    QList<JournalEvent> expected;
    for (int i : kept)
        expected.append(events.at(i));
    // Starts at a value that no count can have, so a parser that never set it would fail the rows
    // that expect 0.
    int skippedLines = -1;
    const QList<JournalEvent> parsed = parseJournal(bytes, &skippedLines);
    // Compared before the events themselves because a difference in kinds prints a readable
    // message, while the full comparison below only says that it failed.
    QCOMPARE(kinds(parsed), kinds(expected));
    QVERIFY(parsed == expected);
    QCOMPARE(skippedLines, skipped);
}

// The column cut names where the part that is read begins. tail() turns it into an offset once it
// knows where the records lie.
void TestJournal::tail_data()
{
    QTest::addColumn<QString>("cut");
    QTest::addColumn<QString>("addresses"); // of the events read
    QTest::addColumn<int>("skipped");

    QTest::newRow("whole file") << "none"
                                << "A.0 A.1 A.2 A.3" << 0;
    // A tail that begins exactly at a record loses nothing, and nothing is counted as damaged.
    QTest::newRow("at a record") << "at A.2"
                                 << "A.2 A.3" << 0;
    // One byte further on, A.2 is no longer whole. Its remains cover two lines of the file but
    // count once.
    QTest::newRow("inside a record") << "into A.2"
                                     << "A.3" << 1;
    QTest::newRow("inside a quoted line break") << "inside A.1"
                                                << "A.2 A.3" << 1;
}

// Read from the first whole line of the tail; one that begins inside a record's
// quoted line break is that record's rest, and left out.
void TestJournal::tail()
{
    QFETCH(QString, cut);
    QFETCH(QString, addresses);
    QFETCH(int, skipped);

    QByteArray bytes = journalHeader();
    QList<qsizetype> starts;
    for (int i = 0; i < 4; ++i) {
        JournalEvent e =
            makeEvent(changeAt(1), JournalEvent::Sent, QStringLiteral("A.%1").arg(i), "0");
        // Every record now spans two lines of the file, so a line feed alone does not show where a
        // record begins.
        e.name = QStringLiteral("Slit\nwidth, outer");
        starts.append(bytes.size());
        bytes += journalLine(e);
    }
    qsizetype from = 0;
    if (cut == QLatin1String("at A.2"))
        from = starts.at(2);
    else if (cut == QLatin1String("into A.2"))
        from = starts.at(2) + 1;
    else if (cut == QLatin1String("inside A.1"))
        from = bytes.indexOf('\n', starts.at(1)) + 1;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("changes.csv"));
    QVERIFY(writeFile(path, bytes));
    // The second argument is the number of bytes to read from the end, hence the size less the
    // offset.
    const JournalRead read = readJournal(path, bytes.size() - from);
    QVERIFY(read.ok());
    QStringList got;
    for (const JournalEvent &e : read.events) {
        // A record put together from the wrong lines would show in its name.
        QCOMPARE(e.name, QStringLiteral("Slit\nwidth, outer"));
        got.append(e.address);
    }
    QCOMPARE(got.join(u' '), addresses);
    QCOMPARE(read.skippedLines, skipped);
}

// A journal beyond the bound is read from its tail only: the last change of b is
// found with its values, and a's change, at the very start, is out of sight.
void TestJournal::bigFileFromItsTail()
{
    using K = JournalEvent;
    const QString a = QStringLiteral("/station/a.csv");
    const QString b = QStringLiteral("/station/b.csv");
    QByteArray bytes = journalHeader();
    bytes += journalLine(makeEvent(changeAt(0), K::Start, {}, {}, a));
    bytes += journalLine(makeEvent(changeAt(0), K::Sent, "A.x", "1"));
    const QDateTime first(QDate(2026, 2, 1), QTime(0, 0));
    int change = 0;
    // One MiB more than the reader takes, so the change of a lies well before the part that is
    // read.
    while (bytes.size() < kJournalTailBytes + kMiB) {
        // Each change starts one second after the one before, which gives it an id of its own.
        const QString id = journalTime(first.addSecs(change++));
        bytes += journalLine(makeEvent(id, K::Start, {}, {}, b));
        for (int i = 0; i < 100; ++i) {
            JournalEvent sent = makeEvent(id, K::Sent, QStringLiteral("B.%1").arg(i), "0");
            // With a line break and quotes in nearly every record, the tail can begin inside a
            // quoted field, as it may in a real journal.
            sent.name = QStringLiteral("Slit\nwidth, \"outer\"");
            bytes += journalLine(sent);
        }
        bytes += journalLine(makeEvent(id, K::End, {}, {}, "completed"));
    }
    // The counter was already moved on in the loop, so this is one second after the last change
    // there and not a repeated id.
    const QString last = journalTime(first.addSecs(change));
    bytes += journalLine(makeEvent(last, K::Start, {}, {}, b));
    bytes += journalLine(makeEvent(last, K::Sent, "B.1", "0.25"));
    bytes += journalLine(makeEvent(last, K::Sent, "B.2", "-3"));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("changes.csv"));
    QVERIFY(writeFile(path, bytes));
    const JournalRead read = readJournal(path);
    QVERIFY(read.ok());
    // At most the one record that the beginning of the tail cuts through may be lost.
    QVERIFY(read.skippedLines <= 1);
    const qsizetype all = parseJournal(bytes).size();
    // Fewer events than in the whole file show that only the tail was read; more than half of them
    // show that the reader did not stop early.
    QVERIFY(read.events.size() < all);
    QVERIFY(read.events.size() > all / 2);
    QVERIFY(read.events.constLast() == parseJournal(bytes).constLast());
    QVERIFY(!lastChange(read.events, {"A.x"}).found());
    // All hundred channels are in the grid, so every change of b would match and the reader has to
    // choose the last.
    QSet<QString> grid;
    for (int i = 0; i < 100; ++i)
        grid.insert(QStringLiteral("B.%1").arg(i));
    const JournalChange found = lastChange(read.events, grid);
    QCOMPARE(found.change, last);
    // No end was written for this change, and it is found all the same.
    QVERIFY(!found.ended());
    // Only the two channels that the last change sent are undone, not the other 98 that earlier
    // changes sent.
    QCOMPARE(undoText(undoValues(found)), QStringLiteral("B.1=0.25 B.2=-3"));
}

// Makes a QCoreApplication only, so these tests run without a display.
QTEST_GUILESS_MAIN(TestJournal)
#include "test_journal.moc"
