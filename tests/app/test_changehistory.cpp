// The history's values without a window: the list of a journal's changes (both widths
// of line, a change still running) and a change's timeline bars, their positions in
// seconds from the journal's times, for each way a change ends.

#include "app/changehistory.h"
#include "app/journal.h"

#include <QTest>

namespace {

// Each test builds journal text from short scripted lines, passes it through parseJournal and
// historyChanges, and, for the bars, on through changeTimeline and timelineBars. This prefix stops
// before the seconds, so a line's "00.500" completes a timestamp, and the expected bar positions
// can be read straight off the script when a change starts at 00.000. Scripted seconds must keep
// the two-digit form and stay below 60.
const QString kDay = QStringLiteral("2026-12-31T03:00:");

// "SS.mmm,event,address,from,to,detail" lines of one change begun at kDay + 00.000,
// as journal lines (the id and name are the address's).
QByteArray journalOf(const QStringList &lines, const QString &start = QStringLiteral("00.000"),
                     const QString &by = QStringLiteral("window ops@host"))
{
    // The start line has the same ten fields as the others: its own time doubles as the change's
    // identifier, the mode sits in the "to" field and the mode file in the detail field. Only this
    // line carries the by value.
    QByteArray bytes = journalHeader();
    const QString change = kDay + start;
    bytes += QStringLiteral("%1,%1,start,,,,,High,/data/modes.csv,%2\n").arg(change, by).toUtf8();
    for (const QString &line : lines) {
        // Empty parts are kept by the split, and f.at(5) is read below, so a script line needs all
        // five commas even when its last fields are empty, as in "00.500,sent,A.1,0,1,".
        const QStringList f = line.split(u',');
        bytes += QStringLiteral("%1,%2,%3,%4,%4,%4,%5,%6,%7,\n")
                     .arg(kDay + f.at(0), change, f.at(1), f.at(2), f.at(3), f.at(4), f.at(5))
                     .toUtf8();
    }
    return bytes;
}

// A bar as "kind row start-end flags".
QString described(const TimelineBar &bar)
{
    // Indexed by bar.kind, so the order here must follow the values of that enum.
    static const char *const kinds[] = {"batch", "channel", "verify"};
    // The 'g' format with six significant digits drops trailing zeros and hides floating-point
    // noise: 4.000 prints as "4" and 1.250 as "1.25". The expected strings rely on this.
    QString text = QStringLiteral("%1 %2 %3-%4")
                       .arg(QLatin1String(kinds[bar.kind]))
                       .arg(bar.row)
                       .arg(bar.start, 0, 'g', 6)
                       .arg(bar.end, 0, 'g', 6);
    // The flags are appended in a fixed order, which the expected strings must follow: a bar both
    // over the warning and still open reads "red open".
    if (bar.overWarning)
        text += QStringLiteral(" red");
    if (bar.refused)
        text += QStringLiteral(" refused");
    if (bar.notReached)
        text += QStringLiteral(" not-reached");
    if (bar.open)
        text += QStringLiteral(" open");
    return text;
}

// Two batches; the first one's reports are written after the second is sent, as the
// engine writes them; the second waits 2.75 s.
const QStringList kCompleted = {
    "00.500,sent,A.1,0,1,",
    "00.500,sent,A.2,0,2,",
    "01.250,sent,B.1,5,6,",
    "01.000,reported,A.1,,,0",
    "01.250,reported,A.2,,,0",
    "04.000,reported,B.1,,,0",
    "04.500,verified,A.1,1,1,reached",
    "04.500,verified,A.2,2,2,reached",
    "04.500,verified,B.1,6,6,reached",
    "04.500,end,,,,completed",
};

} // namespace

// Qt Test runs the private slots in the order declared here, and calls a slot named with the _data
// suffix to supply the rows of the test it is named after. Because the Q_OBJECT class lives in a
// .cpp file, its moc output is included at the end.
class TestChangeHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void list_data();
    void list();
    void newestFirst();
    void bars_data();
    void bars();
    void axisSteps();
};

void TestChangeHistory::list_data()
{
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<QString>("by");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("running");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("batches");

    QTest::newRow("with by") << journalOf(kCompleted) << "window ops@host"
                             << "completed" << false << 4.5 << 3 << 2;
    // Lines of nine fields, from before the by field.
    QByteArray older = journalOf(kCompleted);
    // Removes the empty by field that ends each event line. The replacement does not rescan its
    // own result, so a line ending in ",,\n" loses one comma and keeps its empty detail field. The
    // start line and the header end in text, so they need the two replacements below.
    older.replace(",\n", "\n");
    older.replace(",window ops@host\n", "\n");
    older.replace(",detail,by\n", ",detail\n");
    QTest::newRow("older width") << older << ""
                                 << "completed" << false << 4.5 << 3 << 2;
    // The first four lines hold three sends and one report, with no end. The expected 1.25 s is
    // the time of B.1's send, although the report written after it is stamped 1.000: the latest
    // time counts, not the last line's.
    QTest::newRow("running") << journalOf(kCompleted.mid(0, 4)) << "window ops@host"
                             << "" << true << 1.25 << 3 << 2;
}

void TestChangeHistory::list()
{
    QFETCH(QByteArray, journal);
    QFETCH(QString, by);
    // Starts at -1 so that the check for 0 also fails if parseJournal never writes the count.
    int skipped = -1;
    const QList<JournalEvent> events = parseJournal(journal, &skipped);
    QCOMPARE(skipped, 0);
    const QList<HistoryChange> changes = historyChanges(events);
    QCOMPARE(changes.size(), 1);
    const HistoryChange &change = changes.constFirst();
    QCOMPARE(change.change, kDay + QStringLiteral("00.000"));
    QCOMPARE(change.mode, QStringLiteral("High"));
    QCOMPARE(change.modeFile, QStringLiteral("/data/modes.csv"));
    QCOMPARE(change.by, by);
    QTEST(change.outcome, "outcome");
    QTEST(change.running, "running");
    QTEST(change.seconds, "seconds");
    QTEST(change.channelsSent, "channels");
    QTEST(change.batches, "batches");
    // The start and end lines count too: with a single change in the journal, every parsed event
    // must belong to it.
    QCOMPARE(change.events.size(), events.size());
}

// Newest first; a change without an end that a later one followed is not running.
void TestChangeHistory::newestFirst()
{
    QByteArray journal = journalOf({"00.500,sent,A.1,0,1,"});
    // The second and third journals lose their header before being appended, so that the joined
    // text has just one, at its top.
    journal +=
        journalOf({"10.500,sent,A.1,1,2,", "11.000,reported,A.1,,,0"}, QStringLiteral("10.000"))
            .mid(journalHeader().size());
    journal +=
        journalOf({"20.100,sent,A.1,2,3,"}, QStringLiteral("20.000")).mid(journalHeader().size());
    const QList<HistoryChange> changes = historyChanges(parseJournal(journal));
    QCOMPARE(changes.size(), 3);
    QCOMPARE(changes.at(0).change, kDay + QStringLiteral("20.000"));
    QVERIFY(changes.at(0).running);
    QCOMPARE(changes.at(1).change, kDay + QStringLiteral("10.000"));
    QVERIFY(!changes.at(1).running);
    // Without an end line, the duration runs to the last event: 11.000 less the start at 10.000.
    QCOMPARE(changes.at(1).seconds, 1.0);
    QCOMPARE(changes.at(2).change, kDay + QStringLiteral("00.000"));
    QVERIFY(!changes.at(2).running);
    QVERIFY(changes.at(2).outcome.isEmpty());
}

void TestChangeHistory::bars_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("perChannel");
    QTest::addColumn<double>("warning");
    QTest::addColumn<QStringList>("expected");

    // Batch 0 lasts until its slower channel reports at 1.25. Batch 1 takes 4 - 1.25 = 2.75 s,
    // over the 2 s warning, hence red. The verify bar takes the row after the batches and runs
    // from the last report to the verified lines.
    QTest::newRow("completed") << kCompleted << false << 2.0
                               << QStringList{"batch 0 0.5-1.25", "batch 1 1.25-4 red",
                                              "verify 2 4-4.5"};
    // A warning of 0 turns the marking off, rather than making every bar red.
    QTest::newRow("completed, no warning")
        << kCompleted << false << 0.0
        << QStringList{"batch 0 0.5-1.25", "batch 1 1.25-4", "verify 2 4-4.5"};
    // Each channel gets its own row in sending order, so A.1 now ends at its own report at 1, not
    // with its batch at 1.25.
    QTest::newRow("completed, per channel")
        << kCompleted << true << 2.0
        << QStringList{"channel 0 0.5-1", "channel 1 0.5-1.25", "channel 2 1.25-4 red",
                       "verify 3 4-4.5"};
    QTest::newRow("stopped") << QStringList{"00.500,sent,A.1,0,1,", "00.800,reported,A.1,,,0",
                                            "00.900,verified,A.1,1,1,reached",
                                            "00.900,end,,,,stopped"}
                             << false << 2.0 << QStringList{"batch 0 0.5-0.8", "verify 1 0.8-0.9"};
    // One refusal flags the whole batch, but its bar still runs until A.2 reports at 0.9. No
    // verified lines means no verify bar.
    QTest::newRow("refused") << QStringList{"00.500,sent,A.1,0,1,", "00.500,sent,A.2,0,2,",
                                            "00.600,refused,A.1,,1,out of range",
                                            "00.900,reported,A.2,,,0", "00.900,end,,,,refused"}
                             << false << 2.0 << QStringList{"batch 0 0.5-0.9 refused"};
    // Here the refusal itself closes A.1's bar at 0.6, and A.2 stays unflagged.
    QTest::newRow("refused, per channel")
        << QStringList{"00.500,sent,A.1,0,1,", "00.500,sent,A.2,0,2,",
                       "00.600,refused,A.1,,1,out of range", "00.900,reported,A.2,,,0",
                       "00.900,end,,,,refused"}
        << true << 2.0 << QStringList{"channel 0 0.5-0.6 refused", "channel 1 0.5-0.9"};
    // One missed channel flags both its batch and the verify bar, even though A.2 reached its
    // value. The verify bar lasts exactly 30 s, equal to the warning, and is not red.
    QTest::newRow("not reached") << QStringList{"00.500,sent,A.1,0,1,",
                                                "00.500,sent,A.2,0,2,",
                                                "01.000,reported,A.1,,,0",
                                                "01.000,reported,A.2,,,0",
                                                "31.000,verified,A.1,0.5,1,not reached",
                                                "31.000,verified,A.2,2,2,reached",
                                                "31.000,end,,,,not reached"}
                                 << false << 30.0
                                 << QStringList{"batch 0 0.5-1 not-reached",
                                                "verify 1 1-31 not-reached"};
    // A channel that never reported: its bar runs to the end, past the warning.
    QTest::newRow("abandoned") << QStringList{"00.500,sent,A.1,0,1,", "00.500,sent,A.2,0,2,",
                                              "01.000,reported,A.1,,,0", "05.000,end,,,,abandoned"}
                               << false << 2.0 << QStringList{"batch 0 0.5-5 red open"};
    // Two batches sent in one millisecond, told apart by the report between them.
    QTest::newRow("one millisecond")
        << QStringList{"00.500,sent,A.1,0,1,", "00.500,reported,A.1,,,0", "00.500,sent,A.2,0,2,",
                       "00.500,reported,A.2,,,0", "00.500,end,,,,completed"}
        << false << 2.0 << QStringList{"batch 0 0.5-0.5", "batch 1 0.5-0.5"};
    // A.2's send is the last event, so its open bar has no length yet: it starts and ends at 0.7.
    QTest::newRow("running") << QStringList{"00.500,sent,A.1,0,1,", "00.700,reported,A.1,,,0",
                                            "00.700,sent,A.2,0,2,"}
                             << false << 2.0
                             << QStringList{"batch 0 0.5-0.7", "batch 1 0.7-0.7 open"};
}

void TestChangeHistory::bars()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, perChannel);
    QFETCH(double, warning);
    const QList<HistoryChange> changes = historyChanges(parseJournal(journalOf(lines)));
    QCOMPARE(changes.size(), 1);
    const ChangeTimeline timeline = changeTimeline(changes.constFirst());
    // The list counts the batches the timeline draws.
    QCOMPARE(changes.constFirst().batches, int(timeline.batches.size()));
    // The bars are compared as a list, so their order is checked along with their content.
    QStringList bars;
    for (const TimelineBar &bar : timelineBars(timeline, perChannel, warning))
        bars.append(described(bar));
    QTEST(bars, "expected");
}

void TestChangeHistory::axisSteps()
{
    // The span divided by the ten steps allowed is raised to a round number: 4.5 / 10 = 0.45 gives
    // 0.5, and 31 / 10 = 3.1 gives 5. A quotient already round, such as 100 / 10, is kept.
    QCOMPARE(axisStep(4.5, 10), 0.5);
    QCOMPARE(axisStep(31, 10), 5.0);
    QCOMPARE(axisStep(0.05, 10), 0.005);
    QCOMPARE(axisStep(100, 10), 10.0);
    // An empty span still gets a usable, non-zero step.
    QCOMPARE(axisStep(0, 10), 1.0);
}

// Creates a QCoreApplication only, so these tests run without a display and must not create
// widgets.
QTEST_GUILESS_MAIN(TestChangeHistory)
#include "test_changehistory.moc"
