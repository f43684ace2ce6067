// The status line's texts and the mode match counts, without a window: the counts
// kept by deltas must equal a count made afresh, whatever order the channels report in.

#include "app/changestatus.h"
#include "app/modematch.h"
#include "app/statusline.h"

#include <QRandomGenerator>
#include <QtTest>

// Compares the wording of the change status texts with literal strings, and the bookkeeping of
// ModeMatch with a plain recount. The text tests are mostly table driven: a data slot lays out the
// arguments and the full expected line, and the slot it belongs to calls the function once per
// row. Mode positions go through a ModeMatch that is filled cell by cell and then handed to
// modePositionText. The last test puts a StatusLine beside a QLabel and compares their size hints.
// The tests share no state, so each can run alone.
class TestChangeStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the slot named with _data before its partner and then runs the partner once
    // per row. The two names must stay paired, or QFETCH finds no data.
    void running_data();
    void running();
    void lastChange_data();
    void lastChange();
    void refused_data();
    void refused();
    void nothingToMove_data();
    void nothingToMove();
    void namesDroppedFirst();
    void position_data();
    void position();
    void countsFollowDeltas();
    void statusLineIsAsHighAsALabel();
};

void TestChangeStatus::running_data()
{
    // The rows below fill the columns in the order they are added here, and QFETCH finds a column
    // by name and type. A column that changes has to change in the rows and in running() as well.
    QTest::addColumn<int>("batch");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QStringList>("waiting");
    QTest::addColumn<QString>("text");

    // 3.24 s appears as 3.2 s, and the awaited channels are joined with a comma and a space.
    QTest::newRow("two awaited") << 2 << 3.24 << QStringList{"MotorA.X", "MotorA.Y"}
                                 << "Batch 2 of 5 · 6 of 17 channels sent · waiting 3.2 s for "
                                    "MotorA.X, MotorA.Y";
    QTest::newRow("rounded to one decimal")
        << 1 << 0.06 << QStringList{"D.1"}
        << "Batch 1 of 5 · 6 of 17 channels sent · waiting 0.1 s for D.1";
    // With nobody awaited the whole waiting part is left out, so the 9.0 s passed in do not
    // appear.
    QTest::newRow("none awaited") << 5 << 9.0 << QStringList()
                                  << "Batch 5 of 5 · 6 of 17 channels sent";
}

void TestChangeStatus::running()
{
    QFETCH(int, batch);
    QFETCH(double, seconds);
    QFETCH(QStringList, waiting);
    QFETCH(QString, text);
    QCOMPARE(ChangeStatus::running(batch, 5, 6, 17, seconds, waiting), text);
}

void TestChangeStatus::lastChange_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("batches");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("text");

    // running time is 40.96 s in all these rows, which rounds to 41.0 s.
    QTest::newRow("completed") << 17 << 5 << "completed"
                               << "Last change: 17 channels in 5 batches, 41.0 s, completed.";
    // The batch named here is the number of batches sent, 2, not the 5 planned.
    QTest::newRow("stopped")
        << 17 << 5 << "stopped"
        << "Last change: 17 channels in 5 batches, 41.0 s, stopped after batch 2.";
    QTest::newRow("abandoned") << 1 << 1 << "abandoned"
                               << "Last change: 1 channel in 1 batch, 41.0 s, abandoned.";
    // Zero takes the plural, as 17 does; only a count of 1 gives "channel" and "batch".
    QTest::newRow("not connected")
        << 0 << 0 << "not connected"
        << "Last change: 0 channels in 0 batches, 41.0 s, not connected.";
    QTest::newRow("not reached") << 17 << 5 << "not reached"
                                 << "Last change: 17 channels in 5 batches, 41.0 s, not reached "
                                    "(3 channels).";
}

void TestChangeStatus::lastChange()
{
    QFETCH(int, channels);
    QFETCH(int, batches);
    QFETCH(QString, outcome);
    QFETCH(QString, text);
    QCOMPARE(ChangeStatus::lastChange(channels, batches, 40.96, outcome, 2, 3), text);
    // The line that ends the change in the log says the same.
    const QString how = text.section(QStringLiteral(", "), 2).chopped(1);
    // The expected log line is rebuilt from the status text. For the first row, the part after the
    // second ", " without its full stop is "completed", and the part between ": " and the next ",
    // " is "17 channels in 5 batches", which gives "Mode change completed: 17 channels in 5
    // batches, 41.0 s.". A new ", " or ": " in the wording would break this cutting.
    QCOMPARE(
        ChangeStatus::ended(channels, batches, 40.96, outcome, 2, 3),
        QStringLiteral("Mode change %1: %2, 41.0 s.")
            .arg(how, text.section(QStringLiteral(": "), 1).section(QStringLiteral(", "), 0, 0)));
    // Singular in both places, the unreached count and the totals, and 0.04 s rounds down to 0.0
    // s.
    QCOMPARE(ChangeStatus::ended(1, 1, 0.04, QStringLiteral("not reached"), 1, 1),
             QStringLiteral("Mode change not reached (1 channel): 1 channel in 1 batch, 0.0 s."));
}

// A refused change counts what was sent of the plan, and names who refused.
void TestChangeStatus::refused_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("batchesSent");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("ended");

    // The status line puts the refusing channel last, while the log line puts it right after the
    // outcome. Both count 6 of 17 channels and 2 of 5 batches, because the plan was cut off part
    // way.
    QTest::newRow("one") << 6 << 2 << QStringList{"SlitDrv.Width"}
                         << "Last change: 6 of 17 channels in 2 of 5 batches, 3.1 s, refused "
                            "(SlitDrv.Width)."
                         << "Mode change refused (SlitDrv.Width): 6 of 17 channels in 2 of 5 "
                            "batches, 3.1 s.";
    QTest::newRow("two in the first batch")
        << 1 << 1 << QStringList{"A.x", "A.y"}
        << "Last change: 1 of 17 channels in 1 of 5 batches, 3.1 s, refused (A.x, A.y)."
        << "Mode change refused (A.x, A.y): 1 of 17 channels in 1 of 5 batches, 3.1 s.";
}

void TestChangeStatus::refused()
{
    QFETCH(int, sent);
    QFETCH(int, batchesSent);
    QFETCH(QStringList, refused);
    QFETCH(QString, status);
    QFETCH(QString, ended);
    const QString outcome = QStringLiteral("refused");
    // The plan's totals stay 17 and 5; the batches and channels really sent are passed separately.
    // The 0 is the count of unreached channels, which a refusal does not mention.
    QCOMPARE(ChangeStatus::lastChange(17, 5, 3.14, outcome, batchesSent, 0, refused, sent), status);
    QCOMPARE(ChangeStatus::ended(17, 5, 3.14, outcome, batchesSent, 0, refused, sent), ended);
}

void TestChangeStatus::nothingToMove_data()
{
    QTest::addColumn<QStringList>("notANumber");
    QTest::addColumn<QStringList>("notRead");
    QTest::addColumn<QString>("text");
    QTest::newRow("all there") << QStringList() << QStringList()
                               << "Nothing to move: every channel in use is at its to-be value.";
    QTest::newRow("one") << QStringList() << QStringList{"GhostDrv.X"}
                         << "Nothing to move: 1 channel cannot be sent (not read yet: GhostDrv.X).";
    // The count covers both lists, 1 + 1 = 2, and each reason is followed by its own names,
    // separated by a semicolon.
    QTest::newRow("both reasons")
        << QStringList{"SlitDrv.Width"} << QStringList{"GhostDrv.X"}
        << "Nothing to move: 2 channels cannot be sent (not a number: SlitDrv.Width; not read "
           "yet: GhostDrv.X).";
    // Twelve names are two more than the text lists: D.1 to D.10 are written out and "..." stands
    // for the rest, while the count still says 12.
    QStringList many;
    for (int i = 1; i <= 12; ++i)
        many.append(QStringLiteral("D.%1").arg(i));
    QTest::newRow("ten named")
        << many << QStringList()
        << "Nothing to move: 12 channels cannot be sent (not a number: D.1, D.2, D.3, D.4, D.5, "
           "D.6, D.7, D.8, D.9, D.10, ...).";
}

void TestChangeStatus::namesDroppedFirst()
{
    // The widths are measured in the same metrics that fitNames is given, so the test holds
    // whatever font the system really supplies for this family.
    const QFontMetrics metrics(QFont(QStringLiteral("DejaVu Sans"), 10));
    const QStringList names{"MirrorDrv.Pitch", "MirrorDrv.Yaw", "MirrorDrv.Height"};
    // fitNames builds the text again through this function for a shorter list of names, so only
    // the names vary and the numbers stay put.
    const auto make = [](const QStringList &shown) {
        return ChangeStatus::running(2, 5, 6, 17, 3.2, shown);
    };
    const QString whole = make(names);
    // Room for all: nothing dropped.
    QCOMPARE(ChangeStatus::fitNames(make, names, metrics, metrics.horizontalAdvance(whole)), whole);
    // Less room: the last names give way first, the waiting time stays.
    const int room = metrics.horizontalAdvance(make({"MirrorDrv.Pitch", "…"}));
    // The room is exactly the width of the text with one name and the ellipsis, so that text still
    // counts as fitting, while a second name would be too wide.
    QCOMPARE(ChangeStatus::fitNames(make, names, metrics, room),
             QStringLiteral("Batch 2 of 5 · 6 of 17 channels sent · waiting 3.2 s for "
                            "MirrorDrv.Pitch, …"));
    // Hardly any room: no name, but still how long it waits.
    QCOMPARE(ChangeStatus::fitNames(make, names, metrics, 10),
             QStringLiteral("Batch 2 of 5 · 6 of 17 channels sent · waiting 3.2 s for …"));
}

void TestChangeStatus::nothingToMove()
{
    QFETCH(QStringList, notANumber);
    QFETCH(QStringList, notRead);
    QFETCH(QString, text);
    QCOMPARE(ChangeStatus::nothingToMove(notANumber, notRead), text);
}

void TestChangeStatus::position_data()
{
    // Per channel, per mode: '-' not in use, '0' in use and off, '1' in use and matching.
    QTest::addColumn<QStringList>("channels");
    QTest::addColumn<QString>("text");

    // Each string is one channel and each position one mode. Here High reads 1, 1, 1 and so
    // matches 3 of 3; Low has 0 of 2 and Park 1 of 2. Channels a mode does not use do not count
    // against it.
    QTest::newRow("one mode") << QStringList{"011", "010", "-1-"} << "In mode High.";
    QTest::newRow("several modes") << QStringList{"101", "1-1", "--1"} << "In modes Low, Park.";
    // Read down the columns: Low matches 1 of 2, High 3 of 4 and Park 1 of 3, so High has the
    // largest share.
    QTest::newRow("no mode, the closest by share")
        << QStringList{"110", "010", "-01", "-1-"} << "In no mode (closest: High, 3 of 4).";
    QTest::newRow("a tie goes to the first column")
        << QStringList{"11", "00"} << "In no mode (closest: Low, 1 of 2).";
    // Low uses no channel, so its 0 of 0 is neither a match nor a candidate for the closest mode.
    // High is named although it matches nothing.
    QTest::newRow("none matching, the closest is the one with channels in use")
        << QStringList{"-0", "-0"} << "In no mode (closest: High, 0 of 2).";
    QTest::newRow("nothing in use") << QStringList{"--", "--"} << "In no mode.";
    QTest::newRow("no channels") << QStringList() << "In no mode.";
}

void TestChangeStatus::position()
{
    QFETCH(QStringList, channels);
    QFETCH(QString, text);
    const QStringList names = {"Low", "High", "Park"};
    // Without channels there is no string to take the mode count from, so two modes are assumed;
    // the table then has columns but no rows.
    const int modes = channels.isEmpty() ? 2 : int(channels.first().size());
    ModeMatch match;
    match.reset(int(channels.size()), modes);
    for (int c = 0; c < channels.size(); ++c) {
        for (int k = 0; k < modes; ++k) {
            const QChar state = channels.at(c).at(k);
            // '0' and '1' both count as used, and only '1' as matching.
            match.update(c, k, state != u'-', state == u'1');
        }
    }
    QCOMPARE(modePositionText(names.mid(0, modes), match), text);
}

void TestChangeStatus::countsFollowDeltas()
{
    // Random reports, each of one channel, repeated and in any order; after each the
    // counts equal a count over all channels' latest states.
    constexpr int kChannels = 40;
    constexpr int kModes = 3;
    // A fixed seed gives the same sequence in each run, so a failure can be repeated.
    QRandomGenerator random(7);
    ModeMatch match;
    match.reset(kChannels, kModes);
    // All zero means unused everywhere, which must also be the state of the table after reset(),
    // or the first comparisons would fail.
    int states[kChannels][kModes] = {};
    for (int step = 0; step < 3000; ++step) {
        const int c = int(random.bounded(kChannels));
        const int k = int(random.bounded(kModes));
        const int state = int(random.bounded(3)); // 0 unused, 1 used, 2 used and matching
        const bool changed = match.update(c, k, state > 0, state == 2);
        // Checked before the new state is stored: update() must report a change only if the cell
        // differs from its last report. With 3000 reports over 120 cells, repeats are frequent.
        QCOMPARE(changed, states[c][k] != state);
        states[c][k] = state;
        // All modes are recounted, not just the one reported, so a delta booked to the wrong
        // column shows up.
        for (int m = 0; m < kModes; ++m) {
            int used = 0;
            int matching = 0;
            for (int i = 0; i < kChannels; ++i) {
                used += states[i][m] > 0;
                matching += states[i][m] == 2;
            }
            QCOMPARE(match.used(m), used);
            QCOMPARE(match.matching(m), matching);
        }
    }
    // Outside the table nothing is counted.
    QVERIFY(!match.update(kChannels, 0, true, true));
    QVERIFY(!match.update(0, kModes, true, true));
}

// The status line measures a line of Latin-1 text once per font: whatever texts
// follow, in whatever font, its hints are as high as a label's with the same text.
void TestChangeStatus::statusLineIsAsHighAsALabel()
{
    StatusLine line;
    QLabel label;
    for (QLabel *each : {static_cast<QLabel *>(&line), &label}) {
        // The same policy and plain text format on both leave the height rule as the only thing
        // that can differ.
        each->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        each->setTextFormat(Qt::PlainText);
    }
    // The order mixes cases: one line, two lines, characters outside Latin-1, empty, and one line
    // again. A height kept from an earlier text would show as a difference in a later one.
    const QStringList texts{ChangeStatus::running(2, 5, 6, 17, 3.2, {"MotorA.X"}),
                            QStringLiteral("two\nlines"),
                            QString::fromUtf8("\xe3\x83\x90\xe3\x83\x83\xe3\x83\x81 2"), QString(),
                            ChangeStatus::running(5, 5, 17, 17, 0, {})};
    QFont font = label.font();
    // The second pass triples the size, so a height measured for the first font must not be used
    // again.
    for (const int points : {font.pointSize(), 3 * font.pointSize()}) {
        font.setPointSize(points);
        line.setFont(font);
        label.setFont(font);
        for (const QString &text : texts) {
            line.setText(text);
            label.setText(text);
            QCOMPARE(line.sizeHint().height(), label.sizeHint().height());
            QCOMPARE(line.minimumSizeHint().height(), label.minimumSizeHint().height());
        }
    }
    // A frame adds to the height as to the label's.
    line.setFrameShape(QFrame::Box);
    label.setFrameShape(QFrame::Box);
    line.setText(texts.first());
    label.setText(texts.first());
    QCOMPARE(line.sizeHint().height(), label.sizeHint().height());
}

// QLabel and QFontMetrics need an application object, which this macro creates before it runs the
// slots.
QTEST_MAIN(TestChangeStatus)
#include "test_changestatus.moc"
