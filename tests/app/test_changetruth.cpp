// What the window says of a change must be true: it ends "completed" only when the
// channels hold their values, the preview starts only the plan it shows, a click
// with nothing to move is no change, and a file that lists an address twice with
// two values is not sent both.

#include "test_body_fixture.h"

#include "app/changeplan.h"
#include "app/journal.h"

#include <QDialog>
#include <QPlainTextEdit>

using namespace fixture;

namespace {

// Drives the whole window through mouse clicks and a simulated Stars device, then checks that what
// it sent, logged, displayed and journalled agree. openWindow brings a Rig to the point where the
// grid shows the device's values; a test then selects a mode, starts a change or opens the
// preview, and plays the device's reports with sendEvents. The outcome is read back from the
// button's style, the log, the status line, the journal and the changeStateChanged signal. Replies
// travel over a socket, so checks that depend on them wait with QTRY macros, while effects of a
// click itself are checked at once.
const QString kIdle = styleOf(96, 255, 181);
// The style sheet of the mode change button is how the tests tell a running change from an ended
// one.
const QString kRunning = styleOf(255, 255, 128);

QByteArray modesFile(const QStringList &rows)
{
    // Rows are "number|group|node|channel|Target|Low": field 4 is the to-be value in mode Target
    // and field 5 the one in mode Low.
    return modesFileOf(rows, "Target", "Low");
}

QLabel *statusLine(const Rig &rig)
{
    // Looked up by object name on each call; the result is null if the window has no such label.
    return rig.body->findChild<QLabel *>(QStringLiteral("ChangeStatus_"));
}

QString withoutSeconds(QString text)
{
    // Elapsed times differ from run to run, so "waiting 0.3 s for DevA.1" becomes "waiting # s for
    // DevA.1". The pattern needs the " s" after one decimal, which leaves counts of channels and
    // batches alone.
    return text.replace(QRegularExpression(QStringLiteral("\\d+\\.\\d s")), QStringLiteral("# s"));
}

// The journal's events as "event|address|from|to|detail".
QStringList journalEvents(const QString &path)
{
    // Fields without a value keep their place, so the end of a change reads "end||||completed": no
    // address, no from and no to.
    QStringList lines;
    for (const JournalEvent &e : parseJournal(readFile(path)))
        lines.append(
            QStringList{journalEventName(e.kind), e.address, e.from, e.to, e.detail}.join(u'|'));
    return lines;
}

// A window on rows, DevA connected and reading every DevA channel as initial; waits
// until every DevA channel shows its value.
StarsPeer *openWindow(Rig &rig, const QStringList &rows, const QString &initial = "0",
                      const QList<QPair<QString, QString>> &extra = {})
{
    // The device gets its values before the window exists, so the window's first reading already
    // finds them.
    StarsPeer *device = rig.addDevice("DevA");
    for (const QString &row : rows) {
        const QStringList f = row.split(u'|');
        if (f.at(2) == QLatin1String("DevA"))
            device->setValue("DevA." + f.at(3), initial);
    }
    // The window is made only once the device has logged in. Null tells the caller that the login
    // or the first reading took too long, so tests check the result before using it.
    if (!QTest::qWaitFor([device] { return device->loggedIn; }))
        return nullptr;
    rig.makeBody(rig.writeModes("change.csv", modesFile(rows)), extra);
    rig.body->show();
    // The row at index r of the list sits in grid row 2 + r. Rows of other nodes are skipped,
    // since a node that is not there never shows a value and the wait would run out.
    const bool read = QTest::qWaitFor([&rig, &rows, initial] {
        for (int r = 0; r < rows.size(); ++r) {
            if (rows.at(r).split(u'|').at(2) == QLatin1String("DevA") &&
                rig.value(2 + r, ChannelTable::CurrentColumn)->text() != initial)
                return false;
        }
        return true;
    });
    return read ? device : nullptr;
}

// "ADDRESS|EVENT" lines, sent by the device in one write.
void sendEvents(StarsPeer *device, const QStringList &events)
{
    // "DevA.1|ChangedIsBusy 0" goes out as "DevA.1>System _ChangedIsBusy 0" and a line feed.
    // Collecting the lines first keeps their order and puts them in a single write.
    QByteArray bytes;
    for (const QString &entry : events)
        bytes += (entry.section(u'|', 0, 0) + QStringLiteral(">System _") + entry.section(u'|', 1))
                     .toLatin1() +
                 '\n';
    device->socket.write(bytes);
    // Pushes the bytes out now instead of when the event loop next runs.
    device->socket.flush();
}

QDialog *planDialog(const Rig &rig)
{
    // Null until the preview has been opened; planLines relies on it being there.
    return rig.body->findChild<QDialog *>(QStringLiteral("ChangePlan_"));
}

QStringList planLines(const Rig &rig)
{
    // Read from the widget on each call, so a later call shows the plan as the dialog has since
    // renewed it.
    return planDialog(rig)->findChild<QPlainTextEdit *>("PlanList")->toPlainText().split(u'\n');
}

} // namespace

// Each test makes its own Rig and with it its own window, log and journal, so nothing carries over
// from one row to the next.
class TestChangeTruth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void verification_data();
    void verification();
    void stopWhileVerifying();
    void stalePreview_data();
    void stalePreview();
    void nothingToMove_data();
    void nothingToMove();
    void addressListedTwice_data();
    void addressListedTwice();
};

void TestChangeTruth::verification_data()
{
    QTest::addColumn<bool>("ghost");         // a third channel on a node Stars does not list
    QTest::addColumn<bool>("takesValues");   // GetValue answers the value last sent
    QTest::addColumn<QStringList>("events"); // after the batch was sent
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("notReached"); // the red line, empty when completed
    QTest::addColumn<QStringList>("verified");

    // The device reports only that it is no longer busy. The 0.5 in the journal can therefore come
    // only from asking it, which works because it answers with the value last sent.
    QTest::newRow("reached, values asked for")
        << false << true << QStringList{"DevA.1|ChangedIsBusy 0", "DevA.2|ChangedIsBusy 0"}
        << "completed"
        << "" << QStringList{"verified|DevA.1|0.5|0.5|reached", "verified|DevA.2|0.5|0.5|reached"};
    // Here asking would not give the new value, so the reports must do. "0.50" counts as reaching
    // 0.5, yet the journal keeps the text as it was reported.
    QTest::newRow("reached, values reported")
        << false << false << QStringList{"DevA.1|ChangedIsBusy 1",  "DevA.2|ChangedIsBusy 1",
                                         "DevA.1|ChangedValue 0.5", "DevA.2|ChangedValue 0.50",
                                         "DevA.1|ChangedIsBusy 0",  "DevA.2|ChangedIsBusy 0"}
        << "completed"
        << "" << QStringList{"verified|DevA.1|0.5|0.5|reached", "verified|DevA.2|0.50|0.5|reached"};
    // Being idle is not enough: DevA.1 stopped at 0.49 instead of 0.5, and one such channel makes
    // the whole change "not reached".
    QTest::newRow("stops short") << false << false
                                 << QStringList{"DevA.1|ChangedValue 0.49",
                                                "DevA.1|ChangedIsBusy 0", "DevA.2|ChangedValue 0.5",
                                                "DevA.2|ChangedIsBusy 0"}
                                 << "not reached"
                                 << "Mode change not reached: DevA.1 at 0.49 (to be 0.5)."
                                 << QStringList{"verified|DevA.1|0.49|0.5|not reached",
                                                "verified|DevA.2|0.5|0.5|reached"};
    // The reverse case: DevA.1 is at 0.5 but never reports that it is idle, so its value alone
    // does not count as reached.
    QTest::newRow("stays busy") << false << false
                                << QStringList{"DevA.1|ChangedIsBusy 1", "DevA.1|ChangedValue 0.5",
                                               "DevA.2|ChangedValue 0.5", "DevA.2|ChangedIsBusy 0"}
                                << "not reached"
                                << "Mode change not reached: DevA.1 busy."
                                << QStringList{"verified|DevA.1|0.5|0.5|busy",
                                               "verified|DevA.2|0.5|0.5|reached"};
    // Ghost.1 has no value, so it is not sent, but it belongs to the mode and is still checked. It
    // keeps the change from ending as "completed" although both sent channels arrived.
    QTest::newRow("never read") << true << true
                                << QStringList{"DevA.1|ChangedIsBusy 0", "DevA.2|ChangedIsBusy 0"}
                                << "not reached"
                                << "Mode change not reached: Ghost.1 not read yet."
                                << QStringList{"verified|DevA.1|0.5|0.5|reached",
                                               "verified|DevA.2|0.5|0.5|reached",
                                               "verified|Ghost.1|--|0.5|not read"};
}

void TestChangeTruth::verification()
{
    QFETCH(bool, ghost);
    QFETCH(bool, takesValues);
    QFETCH(QStringList, events);
    QFETCH(QString, outcome);
    QFETCH(QString, notReached);
    QFETCH(QStringList, verified);

    // The devices start at 0 and Target asks for 0.5, so both DevA channels have to move.
    QStringList rows = {"1|G|DevA|1|0.5|0", "2|G|DevA|2|0.5|0"};
    if (ghost)
        rows.append("3|H|Ghost|1|0.5|0");
    Rig rig;
    // Long where the change completes on its own; where it cannot, long enough for the
    // values of the others to come even on a slow machine.
    const QString timeout = outcome == "completed" ? "60" : "3";
    StarsPeer *device = openWindow(rig, rows, "0", {{"CHANGE_VERIFY_TIMEOUT", timeout}});
    QVERIFY(device);
    // Set after the window has read its initial values and before the click that sends the new
    // ones.
    device->takesSetValues = takesValues;
    // The spy has to exist before the click to catch the state changes; the second argument of the
    // signal is the outcome.
    QSignalSpy states(rig.body.get(), &Body::changeStateChanged);

    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    // Two in each row, also with the ghost, which is why the counts below say "2 channels in 1
    // batch" throughout. The reports follow only after this, as answers to the batch.
    QCOMPARE(rig.sentSetValues().size(), 2);
    sendEvents(device, events);

    // This wait must outlast the short verify timeout of the "not reached" rows, but it ends well
    // before the long one, so a "completed" row cannot pass by running into its timeout.
    QTRY_COMPARE_WITH_TIMEOUT(rig.modeChange()->styleSheet(), kIdle, 10000);
    QCOMPARE(states.last().at(1).toString(), outcome);
    const QStringList log = rig.logLines();
    const QList<QColor> colours = rig.logColours();
    const QString counts = QStringLiteral("2 channels in 1 batch");
    // A completed change ends with one black line. Otherwise two red lines close the log: first
    // the channels that failed and why, then the closing line with the counts.
    if (notReached.isEmpty()) {
        QCOMPARE(withoutSeconds(log.last()),
                 QStringLiteral("Mode change completed: %1, # s.").arg(counts));
        QCOMPARE(colours.last(), QColor(Qt::black));
        QVERIFY2(withoutSeconds(statusLine(rig)->text())
                     .startsWith(QStringLiteral("Last change: %1, # s, completed.").arg(counts)),
                 qPrintable(statusLine(rig)->text()));
    } else {
        QCOMPARE(log.at(log.size() - 2), notReached);
        QCOMPARE(withoutSeconds(log.last()),
                 QStringLiteral("Mode change not reached (1 channel): %1, # s.").arg(counts));
        QCOMPARE(colours.at(colours.size() - 2), QColor(Qt::red));
        QCOMPARE(colours.last(), QColor(Qt::red));
        QVERIFY2(
            withoutSeconds(statusLine(rig)->text())
                .startsWith(
                    QStringLiteral("Last change: %1, # s, not reached (1 channel).").arg(counts)),
            qPrintable(statusLine(rig)->text()));
    }

    // Only the "verified" events are kept, in journal order, so both the result per channel and
    // the order of the channels are compared.
    QStringList journalled;
    for (const QString &line : journalEvents(rig.journalPath())) {
        if (line.startsWith("verified|"))
            journalled.append(line);
    }
    QCOMPARE(journalled, verified);
    // The end event has to come after the verified ones and carry the same outcome as the signal.
    QCOMPARE(journalEvents(rig.journalPath()).last(), "end||||" + outcome);
}

void TestChangeTruth::stopWhileVerifying()
{
    Rig rig;
    StarsPeer *device = openWindow(rig, {"1|G|DevA|1|0.5|0"});
    QVERIFY(device);
    // The device keeps answering the old value and sends no new one. Verification therefore cannot
    // succeed, which leaves time to click while it is going on.
    device->takesSetValues = false;
    QSignalSpy states(rig.body.get(), &Body::changeStateChanged);
    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    // Being idle ends the batch, and the change moves on to verifying.
    sendEvents(device, {"DevA.1|ChangedIsBusy 0"});
    QTRY_VERIFY(rig.body->isVerifying());
    QTRY_VERIFY2(withoutSeconds(statusLine(rig)->text()) ==
                     QStringLiteral("Verifying · waiting # s for DevA.1"),
                 qPrintable(statusLine(rig)->text()));
    // Verifying is still part of the change, so the button keeps its running look.
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);

    // Nothing is awaited from the devices: a click stops at once.
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    // Compared without waiting: the stop must have taken effect by the time the click returns.
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    QCOMPARE(states.last().at(1).toString(), QStringLiteral("stopped"));
    // The batch had been sent in full, so the stop is reported as after batch 1 even though
    // verification was under way.
    QCOMPARE(withoutSeconds(rig.logLines().last()),
             QStringLiteral("Mode change stopped after batch 1: 1 channel in 1 batch, # s."));
}

void TestChangeTruth::stalePreview_data()
{
    // How the plan changes after it was shown: "select" (the operator selects Low),
    // "value" (a channel reports that it is at its value), "remote" (an allowed node
    // commands mode Low, where nothing moves).
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("sentAfter"); // by the second Start
    // With both channels at 0, Low asks for 0 and 2, so only DevA.2 moves, to 2.
    QTest::newRow("another mode selected") << "select" << QStringList{"kLindo>DevA.2 SetValue 2"};
    // Target asks for 1 and 1. Once DevA.1 reports 1 only DevA.2 is left, to be sent 1.
    QTest::newRow("a value arrived") << "value" << QStringList{"kLindo>DevA.2 SetValue 1"};
    // DevA.2 is first put at 2, so that Low, with 0 and 2, finds both channels in place and the
    // second Start has nothing to send.
    QTest::newRow("a remote ChangeMode") << "remote" << QStringList();
}

void TestChangeTruth::stalePreview()
{
    QFETCH(QString, how);
    QFETCH(QStringList, sentAfter);

    Rig rig;
    // Target is 1 for both channels, Low is 0 and 2. REMOTE_CONTROL names DevA, so that this node
    // may command a mode.
    StarsPeer *device =
        openWindow(rig, {"1|G|DevA|1|1|0", "2|G|DevA|2|1|2"}, "0", {{"REMOTE_CONTROL", "DevA"}});
    QVERIFY(device);
    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
    QTest::mouseClick(rig.body->findChild<QPushButton *>("PreviewChange_"), Qt::LeftButton);
    QDialog *plan = planDialog(rig);
    QVERIFY(plan && plan->isVisible());
    QCOMPARE(planLines(rig).first(), QStringLiteral("Plan of mode Target (file change.csv)"));
    // The notice is in the dialog from the start but hidden; the same label is checked again after
    // Start.
    auto *changed = plan->findChild<QLabel *>("PlanChanged");
    QVERIFY(changed && !changed->isVisible());

    if (how == "select") {
        QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn + 1), Qt::LeftButton);
    } else if (how == "value") {
        sendEvents(device, {"DevA.1|ChangedValue 1"});
        // Start must not be pressed before the window has taken the report in, or the plan would
        // still be the one shown. The remote case waits in the same way.
        QTRY_COMPARE(rig.value(2, ChannelTable::CurrentColumn)->text(), QStringLiteral("1"));
    } else {
        // The device's own value is changed along with the report, so a later query gives the same
        // answer.
        device->setValue("DevA.2", "2");
        sendEvents(device, {"DevA.2|ChangedValue 2"});
        QTRY_COMPARE(rig.value(3, ChannelTable::CurrentColumn)->text(), QStringLiteral("2"));
        device->socket.write("DevA>kLindo ChangeMode Low\n");
        // Grid row 2 is DevA.1, whose to-be value turns to Low's 0 once the command has been
        // carried out.
        QTRY_COMPARE(rig.value(2, ChannelTable::ToBeColumn)->text(), QStringLiteral("0"));
    }
    // Drops what was sent so far, so the checks below see only what the two Starts send.
    rig.takeSent();

    // Start sends nothing: the dialog shows the plan as it is now and says so.
    QTest::mouseClick(plan->findChild<QPushButton *>("PlanStart"), Qt::LeftButton);
    QCOMPARE(rig.sentSetValues(), QStringList());
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    QVERIFY(plan->isVisible());
    QVERIFY(changed->isVisible());
    QCOMPARE(
        changed->text(),
        QStringLiteral("The plan changed since it was shown. Review it and press Start again."));
    // A new value leaves the mode as it was; the operator's selection and the remote command both
    // lead to Low.
    const QString title = how == "value" ? QStringLiteral("Plan of mode Target (file change.csv)")
                                         : QStringLiteral("Plan of mode Low (file change.csv)");
    QCOMPARE(planLines(rig).first(), title);

    // The plan reviewed now is the one started.
    QTest::mouseClick(plan->findChild<QPushButton *>("PlanStart"), Qt::LeftButton);
    QCOMPARE(rig.sentSetValues(), sentAfter);
    // In the remote case the plan is empty and no change starts, so there is no running state to
    // look at.
    if (!sentAfter.isEmpty()) {
        QVERIFY(!plan->isVisible());
        QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
        // While a change runs, an open dialog cannot start another.
        QTest::mouseClick(rig.body->findChild<QPushButton *>("PreviewChange_"), Qt::LeftButton);
        // Relies on the preview button showing the same dialog again: plan still points to the one
        // found before Start.
        QVERIFY(!plan->findChild<QPushButton *>("PlanStart")->isEnabled());
    }
}

void TestChangeTruth::nothingToMove_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("planned"); // "ADDRESS REASON" of the dialog

    // Both devices are at 0. DevA.1 is to be 0 and so is there already, and NO takes DevA.2 out of
    // the mode.
    QTest::newRow("every channel there")
        << QStringList{"1|G|DevA|1|0|0", "2|G|DevA|2|NO|0"}
        << "Nothing to move: every channel in use is at its to-be value."
        << QStringList{"DevA.1 already there", "DevA.2 Not Use"};
    // Only channels that should move but cannot are counted: DevA.1 with "abc" and Ghost.1 without
    // a reading. DevA.3 with "--" is left alone on purpose and DevA.4 is in place, so the dialog
    // lists them but the line does not.
    QTest::newRow("channels that cannot be sent")
        << QStringList{"1|G|DevA|1|abc|0", "2|G|Ghost|1|3|0", "3|G|DevA|3|--|0", "4|G|DevA|4|0|0"}
        << "Nothing to move: 2 channels cannot be sent (not a number: DevA.1; not read yet: "
           "Ghost.1)."
        << QStringList{"DevA.1 not a number", "Ghost.1 not read yet", "DevA.3 left alone",
                       "DevA.4 already there"};
}

void TestChangeTruth::nothingToMove()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, line);
    QFETCH(QStringList, planned);

    Rig rig;
    StarsPeer *device = openWindow(rig, rows);
    QVERIFY(device);
    // Emptied before the click, so the last check can demand that the click adds nothing to the
    // journal.
    QVERIFY(writeFile(rig.journalPath(), QByteArray()));
    QSignalSpy states(rig.body.get(), &Body::changeStateChanged);
    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);

    QTest::mouseClick(rig.body->findChild<QPushButton *>("PreviewChange_"), Qt::LeftButton);
    QStringList skipped;
    for (const QString &planLine : planLines(rig)) {
        const QStringList fields = planLine.split(u'\t');
        // A line about a skipped channel has six fields separated by tabs, the first one empty,
        // with the address in field 4 and the reason in field 5. Titles and other lines are passed
        // over.
        if (fields.size() == 6 && fields.at(0).isEmpty())
            skipped.append(fields.at(4) + u' ' + fields.at(5));
    }
    QCOMPARE(skipped, planned);
    planDialog(rig)->close();

    rig.takeSent();
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    // No state signal, nothing sent and no journal entry: the click leaves only a log line and a
    // status text.
    QCOMPARE(states.count(), 0);
    QCOMPARE(rig.sentLines(), QStringList());
    QCOMPARE(rig.logLines().last(), line);
    QVERIFY2(statusLine(rig)->text().startsWith(line), qPrintable(statusLine(rig)->text()));
    QCOMPARE(readFile(rig.journalPath()), QByteArray());
}

void TestChangeTruth::addressListedTwice_data()
{
    QTest::addColumn<QString>("second"); // the second row's Target value
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("refusal");
    // One address gets one command even if two rows list it, as long as the rows agree.
    QTest::newRow("equal values: sent once")
        << "1" << QStringList{"kLindo>DevA.1 SetValue 1"} << "";
    // With 1 and 2 for the same address there is no right value to choose, so nothing is sent, and
    // the message gives both in row order.
    QTest::newRow("two values: refused")
        << "2" << QStringList()
        << "Mode change refused: DevA.1 is listed twice with different to-be values (1, 2).";
}

void TestChangeTruth::addressListedTwice()
{
    QFETCH(QString, second);
    QFETCH(QStringList, sent);
    QFETCH(QString, refusal);

    Rig rig;
    // Rows 1 and 3 both name DevA.1, in different groups. DevA.2 is already at its to-be 0, so
    // DevA.1 alone decides what is sent.
    StarsPeer *device =
        openWindow(rig, {"1|G|DevA|1|1|0", "2|G|DevA|2|0|0", "3|H|DevA|1|" + second + "|0"});
    QVERIFY(device);
    QSignalSpy states(rig.body.get(), &Body::changeStateChanged);
    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
    rig.takeSent();
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.sentSetValues(), sent);
    if (refusal.isEmpty()) {
        // Its row is checked with the first: the change completes.
        QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
        // One report is enough for both rows, as they share the address.
        sendEvents(device, {"DevA.1|ChangedIsBusy 0"});
        QTRY_COMPARE(rig.modeChange()->styleSheet(), kIdle);
        QCOMPARE(states.last().at(1).toString(), QStringLiteral("completed"));
    } else {
        // A refusal comes before any change begins, so no state signal is raised; it shows in the
        // red log line and in lastStart().
        QCOMPARE(states.count(), 0);
        QCOMPARE(rig.logLines().last(), refusal);
        QCOMPARE(rig.logColours().last(), QColor(Qt::red));
        QCOMPARE(rig.body->lastStart().kind, Body::StartResult::Refused);
    }
}

QTEST_MAIN(TestChangeTruth)
#include "test_changetruth.moc"
