// The mode change as an operator runs it: select a mode, click "ModeChange_", and
// watch the channels being sent their values batch by batch, each batch only once
// the one before has reported. The devices are scripted nodes on the bundled relay,
// so every command is seen where a device would see it, and every report is sent
// when the test decides. The batch forming itself is checked on plain values too.

#include "test_body_fixture.h"

#include "app/batch.h"
#include "app/journal.h"
#include "sim/simnode.h"
#include "util/filedialogs.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTcpServer>

using namespace fixture;

namespace {

const QString kIdle = styleOf(96, 255, 181);
const QString kStopRequested = styleOf(255, 220, 0);
const QString kRunning = styleOf(255, 255, 128);

struct Channel
{
    QString group;
    QString driver;
    QString ch;
    QString target; // the value of mode "Target"
};

// Modes "Target" and "Zero"; channel i gets the ID i + 1.
QByteArray modesFile(const QList<Channel> &channels)
{
    QByteArray text = "MODE_NAME,,,,,,Target,Zero\nDEF_ID,ID,Name,Group,Driver,Ch,t,z\n";
    for (int i = 0; i < channels.size(); ++i) {
        const Channel &c = channels.at(i);
        text += QStringLiteral("DEF,%1,n%1,%2,%3,%4,%5,0\n")
                    .arg(i + 1)
                    .arg(c.group, c.driver, c.ch, c.target)
                    .toUtf8();
    }
    return text;
}

// Six channels of group A, two of B, one more of A; all read 0 and are to go to 1.
QList<Channel> abaChannels()
{
    QList<Channel> channels;
    for (int i = 1; i <= 6; ++i)
        channels.append({"A", "DevA", QString::number(i), "1"});
    channels.append({"B", "DevB", "1", "1"});
    channels.append({"B", "DevB", "2", "1"});
    channels.append({"A", "DevA", "7", "1"});
    return channels;
}

QStringList setValueLines(const QStringList &addresses, const QString &value = "1")
{
    QStringList lines;
    for (const QString &address : addresses)
        lines.append(QStringLiteral("kLindo>%1 SetValue %2").arg(address, value));
    return lines;
}

QStringList deviceSetValues(const QStringList &addresses, const QString &value = "1")
{
    QStringList lines;
    for (const QString &address : addresses)
        lines.append(QStringLiteral("%1 SetValue %2").arg(address, value));
    return lines;
}

StarsPeer *device(Rig &rig, const QString &node)
{
    for (const auto &d : rig.devices) {
        if (d->node == node)
            return d.get();
    }
    return nullptr;
}

// A window on the channels, with DevA and DevB connected and answering "0" for
// every channel not listed in unanswered (or what the test set on the device before);
// waits until the window has read them all.
bool startChange(Rig &rig, const QList<Channel> &channels,
                 const QStringList &unanswered = QStringList(),
                 const QList<QPair<QString, QString>> &extraConfig = {})
{
    QHash<QString, StarsPeer *> devices;
    for (const QString &node : {QStringLiteral("DevA"), QStringLiteral("DevB")}) {
        StarsPeer *existing = device(rig, node);
        devices.insert(node, existing ? existing : rig.addDevice(node));
    }
    QStringList awaited;
    for (const Channel &c : channels) {
        const QString address = c.driver + u'.' + c.ch;
        StarsPeer *device = devices.value(c.driver);
        if (!device || unanswered.contains(address))
            continue;
        if (!device->values.contains(address))
            device->setValue(address, "0");
        awaited.append(address);
    }
    if (!QTest::qWaitFor([&devices] {
            return devices.value("DevA")->loggedIn && devices.value("DevB")->loggedIn;
        }))
        return false;
    rig.makeBody(rig.writeModes("change.csv", modesFile(channels)), extraConfig);
    return QTest::qWaitFor([&rig, &channels, &devices] {
        for (int r = 0; r < channels.size(); ++r) {
            const Channel &c = channels.at(r);
            const StarsPeer *device = devices.value(c.driver);
            const QString address = c.driver + u'.' + c.ch;
            if (device && device->values.contains(address) &&
                rig.value(2 + r, ChannelTable::CurrentColumn)->text() !=
                    device->values.value(address))
                return false;
        }
        return true;
    });
}

// The first batch of abaChannels() going to mode Target.
const QStringList kFirstBatch = {"DevA.1", "DevA.2", "DevA.3", "DevA.4"};

// The operator selects mode Target and clicks "Mode Change".
void selectTargetAndChange(Rig &rig)
{
    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
}

// Sends the busy reports and waits until the window has taken all of them in.
bool report(Rig &rig, QSignalSpy &events, const QStringList &addresses, const QString &busy = "0")
{
    const qsizetype before = events.count();
    for (const QString &address : addresses)
        device(rig, address.section(u'.', 0, 0))->sendEvent(address, "ChangedIsBusy " + busy);
    return QTest::qWaitFor(
        [&events, before, &addresses] { return events.count() >= before + addresses.size(); });
}

// Sends each channel the event and waits until the window has taken all of them in.
bool sendEvents(Rig &rig, QSignalSpy &events, const QStringList &addresses, const QString &text)
{
    const qsizetype before = events.count();
    for (const QString &address : addresses)
        device(rig, address.section(u'.', 0, 0))->sendEvent(address, text);
    return QTest::qWaitFor(
        [&events, before, &addresses] { return events.count() >= before + addresses.size(); });
}

QLabel *statusLine(const Rig &rig)
{
    return rig.body->findChild<QLabel *>(QStringLiteral("ChangeStatus_"));
}

// The status line with its times as "#": they follow the machine's pace.
QString status(const Rig &rig)
{
    QString text = statusLine(rig)->text();
    return text.replace(QRegularExpression(QStringLiteral("\\d+\\.\\d s")), QStringLiteral("# s"));
}

// The seconds that the status line says a batch has waited; -1 when it says none.
double waitedSeconds(const Rig &rig)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("waiting (\\d+\\.\\d) s")).match(statusLine(rig)->text());
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

// The texts of ModeMatch_0, ModeMatch_1, ...
QStringList matchCounts(const Rig &rig)
{
    QStringList texts;
    while (auto *label =
               rig.body->findChild<QLabel *>(QStringLiteral("ModeMatch_%1").arg(texts.size())))
        texts.append(label->text());
    return texts;
}

QPushButton *undoButton(const Rig &rig)
{
    return rig.body->findChild<QPushButton *>(QStringLiteral("UndoChange_"));
}

// The journal's events as "event|address|id|name|from|to|detail"; every event must
// belong to the change begun by the start before it.
QStringList journalLines(const QString &path)
{
    QStringList lines;
    int skipped = -1;
    const QList<JournalEvent> events = parseJournal(readFile(path), &skipped);
    QString change;
    for (const JournalEvent &e : events) {
        if (e.kind == JournalEvent::Start)
            change = e.time;
        if (e.change != change)
            lines.append(QStringLiteral("not of the change before: ") + e.time);
        lines.append(
            QStringList{journalEventName(e.kind), e.address, e.id, e.name, e.from, e.to, e.detail}
                .join(u'|'));
    }
    if (skipped != 0)
        lines.append(QStringLiteral("skipped %1").arg(skipped));
    return lines;
}

// A channel that holds its value of 1 after the change.
QString verifiedLine(int id)
{
    return QStringLiteral("verified|DevA.%1|%1|n%1|1|1|reached").arg(id);
}

QString sentLine(int id, const QString &from, const QString &to)
{
    return QStringLiteral("sent|DevA.%1|%1|n%1|%2|%3|").arg(id).arg(from, to);
}

QString reportedLine(int id, const QString &busy = "0")
{
    return QStringLiteral("reported|DevA.%1|%1|n%1|||%2").arg(id).arg(busy);
}

// Five channels of one group on DevA, to go to 1: a batch of four, then one.
QList<Channel> fiveChannels()
{
    QList<Channel> channels;
    for (int i = 1; i <= 5; ++i)
        channels.append({"A", "DevA", QString::number(i), "1"});
    return channels;
}

} // namespace

class TestModeChange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void channelMoves_data();
    void channelMoves();
    void batches_data();
    void batches();

    void batchesInFileOrder();
    void whatIsSent();
    void buttonColoursAndStopRequest();
    void nothingToMove_data();
    void nothingToMove();
    void loadDuringChange_data();
    void loadDuringChange();
    void connectionLostDuringChange();
    void notConnectedWhenABatchIsDue();
    void abandonAfterStopRequest();
    void waitingIsReported();
    void batchEndsAheadOfItsRead_data();
    void batchEndsAheadOfItsRead();
    void waitFor_data();
    void waitFor();
    void idleWaitsForTheMoves();
    void previewIsWhatIsSent_data();
    void previewIsWhatIsSent();
    void closeDuringChange_data();
    void closeDuringChange();
    void simulatedDevices();

    void statusLineThroughAChange();
    void outcomes_data();
    void outcomes();
    void targetsHeldDuringChange();
    void matchCountsFollowTheValues();
    void notConnected();
    void unwritableJournal();
    void undoLastChange();
};

void TestModeChange::channelMoves_data()
{
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<QString>("toBe");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("moves");

    QTest::newRow("different numbers") << true << "1"
                                       << "0" << true;
    QTest::newRow("equal texts") << true << "12.5"
                                 << "12.5" << false;
    QTest::newRow("same number written otherwise") << true << "12.5"
                                                   << "12.50" << true;
    QTest::newRow("exponent form") << true << "1e3"
                                   << "1000" << true;
    QTest::newRow("beyond int, still a double") << true << "99999999999"
                                                << "0" << true;
    QTest::newRow("negative") << true << "-2"
                              << "0" << true;
    QTest::newRow("to-be not in use") << false << "Not Use"
                                      << "0" << false;
    QTest::newRow("current never read") << true << "1"
                                        << "--" << false;
    QTest::newRow("to-be not a number") << true << "abc"
                                        << "0" << false;
    QTest::newRow("current not a number") << true << "1"
                                          << "abc" << false;
    QTest::newRow("empty to-be") << true << ""
                                 << "0" << false;
    QTest::newRow("hex is no number") << true << "0x10"
                                      << "0" << false;
    // Read as doubles by Qt, but no value a device could be sent.
    QTest::newRow("to-be inf") << true << "inf"
                               << "0" << false;
    QTest::newRow("to-be -INF") << true << "-INF"
                                << "0" << false;
    QTest::newRow("to-be nan") << true << "NaN"
                               << "0" << false;
    QTest::newRow("current inf") << true << "1"
                                 << "inf" << false;
    QTest::newRow("current nan") << true << "1"
                                 << "nan" << false;
}

void TestModeChange::channelMoves()
{
    QFETCH(bool, inUse);
    QFETCH(QString, toBe);
    QFETCH(QString, current);
    QFETCH(bool, moves);
    QCOMPARE(::channelMoves({QStringLiteral("G"), inUse, toBe, current}), moves);
}

void TestModeChange::batches_data()
{
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QString>("moving"); // one digit per channel: 1 needs a move
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("4, 2, 2, 1") << QStringList{"A", "A", "A", "A", "A", "A", "B", "B", "A"}
                                << "111111111" << QStringList{"0 1 2 3", "4 5", "6 7", "8"};
    QTest::newRow("four, not five")
        << QStringList{"A", "A", "A", "A", "A"} << "11111" << QStringList{"0 1 2 3", "4"};
    QTest::newRow("only the last of a group")
        << QStringList{"A", "A", "A"} << "001" << QStringList{"2"};
    QTest::newRow("a group coming back is not merged")
        << QStringList{"A", "B", "A"} << "111" << QStringList{"0", "1", "2"};
    QTest::newRow("channels at their target do not count")
        << QStringList{"A", "A", "A", "A", "A", "A"} << "101111" << QStringList{"0 2 3 4", "5"};
    QTest::newRow("groups needing nothing are passed over")
        << QStringList{"A", "A", "B", "B", "C"} << "00001" << QStringList{"4"};
    QTest::newRow("empty group text is a group")
        << QStringList{"", "", "A"} << "111" << QStringList{"0 1", "2"};
    QTest::newRow("nothing to move") << QStringList{"A", "B"} << "00" << QStringList();
    QTest::newRow("no channels") << QStringList() << "" << QStringList();
}

void TestModeChange::batches()
{
    QFETCH(QStringList, groups);
    QFETCH(QString, moving);
    QFETCH(QStringList, expected);

    QList<BatchChannel> channels;
    for (int i = 0; i < groups.size(); ++i) {
        const bool moves = moving.at(i) == u'1';
        channels.append({groups.at(i), true, moves ? "1" : "0", "0"});
    }
    QStringList formed;
    int next = 0;
    for (int guard = 0; guard <= groups.size(); ++guard) {
        const Batch batch = formNextBatch(channels, next);
        QVERIFY(batch.nextDef > next || batch.moving.isEmpty());
        next = batch.nextDef;
        if (batch.moving.isEmpty())
            break;
        QStringList indices;
        for (int index : batch.moving)
            indices.append(QString::number(index));
        formed.append(indices.join(u' '));
    }
    QCOMPARE(formed, expected);
    QCOMPARE(next, int(groups.size()));
}

void TestModeChange::batchesInFileOrder()
{
    Rig rig;
    QVERIFY(startChange(rig, abaChannels()));
    rig.body->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.body.get()));
    StarsPeer *devA = device(rig, "DevA");
    StarsPeer *devB = device(rig, "DevB");
    QSignalSpy events(rig.stars, &Stars::anyEvent);

    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton); // Target
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    QCOMPARE(rig.modeChange()->text(), QStringLiteral("Mode Change"));

    const QStringList first = kFirstBatch;
    QCOMPARE(rig.sentSetValues(), setValueLines(first));
    QTRY_COMPARE(devA->commands("SetValue"), deviceSetValues(first));

    // Three of four reports, and a value event of the fourth, are not enough.
    QVERIFY(report(rig, events, {"DevA.1", "DevA.2", "DevA.3"}));
    devA->sendEvent("DevA.4", "ChangedValue 1");
    QTRY_COMPARE(rig.value(5, ChannelTable::CurrentColumn)->text(), QStringLiteral("1"));
    QCOMPARE(rig.sentSetValues().size(), 4);
    // A busy value of 1 counts as a report as well as 0.
    QVERIFY(report(rig, events, {"DevA.4"}, "1"));
    QStringList all = first + QStringList{"DevA.5", "DevA.6"};
    QCOMPARE(rig.sentSetValues(), setValueLines(all));

    QVERIFY(report(rig, events, {"DevA.5"}));
    QCOMPARE(rig.sentSetValues().size(), 6);
    QVERIFY(report(rig, events, {"DevA.6"}));
    all += QStringList{"DevB.1", "DevB.2"};
    QCOMPARE(rig.sentSetValues(), setValueLines(all));
    QTRY_COMPARE(devB->commands("SetValue"), deviceSetValues({"DevB.1", "DevB.2"}));

    QVERIFY(report(rig, events, {"DevB.2", "DevB.1"}));
    all += QStringList{"DevA.7"};
    QCOMPARE(rig.sentSetValues(), setValueLines(all));
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    // DevA.4, no channel of the batch awaited, reports that it has stopped.
    QVERIFY(report(rig, events, {"DevA.4"}));
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);

    // The last batch has reported: the change asks the channels that have not told a
    // value since they were sent for it, and ends once each holds its value.
    QVERIFY(report(rig, events, {"DevA.7"}));
    QTRY_COMPARE(rig.modeChange()->styleSheet(), kIdle);
    QCOMPARE(rig.sentSetValues().size(), 9);
    QTRY_COMPARE(
        devA->commands("SetValue"),
        deviceSetValues({"DevA.1", "DevA.2", "DevA.3", "DevA.4", "DevA.5", "DevA.6", "DevA.7"}));

    // A report after the end starts nothing.
    QVERIFY(report(rig, events, {"DevA.1"}));
    QCOMPARE(rig.sentSetValues().size(), 9);
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
}

void TestModeChange::whatIsSent()
{
    const QList<Channel> channels = {
        {"G", "DevA", "1", "12.5"}, // reads 12.50: moves
        {"G", "DevA", "2", "12.5"}, // reads 12.5: already there
        {"G", "DevA", "3", "NO"},   // not used in the mode
        {"G", "Dark", "1", "5"},    // on a node that is not connected: never read
        {"G", "DevA", "5", "5"},    // its device does not answer: never read
        {"G", "DevA", "6", "1e3"},  // reads 1000: moves, sent as written
    };
    Rig rig;
    StarsPeer *devA = rig.addDevice("DevA");
    devA->setValue("DevA.1", "12.50");
    devA->setValue("DevA.2", "12.5");
    devA->setValue("DevA.3", "1");
    devA->setValue("DevA.6", "1000");
    QVERIFY(startChange(rig, channels, {"DevA.5"}, {{"CHANGE_VERIFY_TIMEOUT", "3"}}));
    rig.body->show();
    QSignalSpy events(rig.stars, &Stars::anyEvent);

    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
    QCOMPARE(rig.value(4, ChannelTable::ToBeColumn)->text(), QStringLiteral("Not Use"));
    QCOMPARE(rig.value(5, ChannelTable::CurrentColumn)->text(), QStringLiteral("--"));
    QCOMPARE(rig.value(6, ChannelTable::CurrentColumn)->text(), QStringLiteral("--"));
    rig.takeSent();
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.sentLines(),
             QStringList({"kLindo>DevA.1 SetValue 12.5", "kLindo>DevA.6 SetValue 1e3"}));
    QTRY_COMPARE(devA->commands("SetValue"),
                 QStringList({"DevA.1 SetValue 12.5", "DevA.6 SetValue 1e3"}));

    // The two channels never read ask for a value they cannot be seen to hold: the
    // change is not reached, whatever the batches did.
    QVERIFY(report(rig, events, {"DevA.1", "DevA.6"}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.modeChange()->styleSheet(), kIdle, 10000);
    QCOMPARE(rig.sentSetValues().size(), 2);
    const QStringList log = rig.logLines();
    QCOMPARE(log.mid(log.size() - 2),
             QStringList({"Mode change not reached: Dark.1 not read yet, DevA.5 not read yet.",
                          "Mode change not reached (2 channels): 2 channels in 1 batch, " +
                              log.last().section(u' ', -2)}));
}

void TestModeChange::buttonColoursAndStopRequest()
{
    Rig rig;
    QVERIFY(startChange(rig, abaChannels()));
    rig.body->show();
    QSignalSpy events(rig.stars, &Stars::anyEvent);

    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    selectTargetAndChange(rig);
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.modeChange()->styleSheet(), kStopRequested);
    QCOMPARE(rig.modeChange()->text(), QStringLiteral("Mode Change"));

    // The batch on its way is awaited; then the change ends with nothing more sent.
    const QStringList first = kFirstBatch;
    QVERIFY(report(rig, events, first.mid(0, 3)));
    QCOMPARE(rig.modeChange()->styleSheet(), kStopRequested);
    QVERIFY(report(rig, events, first.mid(3)));
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    QCOMPARE(rig.sentSetValues(), setValueLines(first));

    // A new click starts over from the first channel: the first four are at 1 now.
    for (int r = 0; r < 4; ++r)
        device(rig, "DevA")->sendEvent(first.at(r), "ChangedValue 1");
    QTRY_COMPARE(rig.value(5, ChannelTable::CurrentColumn)->text(), QStringLiteral("1"));
    rig.takeSent();
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.sentSetValues(), setValueLines({"DevA.5", "DevA.6"}));
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
}

void TestModeChange::nothingToMove_data()
{
    QTest::addColumn<bool>("selectMode");
    QTest::addColumn<bool>("connected");

    QTest::newRow("no mode selected") << false << true;
    QTest::newRow("already there") << true << true;
    QTest::newRow("connection never came up") << true << false;
}

void TestModeChange::nothingToMove()
{
    QFETCH(bool, selectMode);
    QFETCH(bool, connected);

    Rig rig;
    QList<Channel> channels = abaChannels();
    if (connected) {
        if (selectMode) {
            for (Channel &c : channels)
                c.target = "0";
        }
        QVERIFY(startChange(rig, channels));
    } else {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QString port = QString::number(closed.serverPort());
        closed.close();
        rig.makeBody(rig.writeModes("change.csv", modesFile(channels)), {{"STARS_PORT", port}});
        QVERIFY(!rig.stars->isConnected());
    }
    rig.body->show();
    if (selectMode)
        QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
    rig.takeSent();
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    QCOMPARE(rig.sentLines(), QStringList());
    // Still Idle: the next click starts a change again rather than asking for a stop.
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
}

void TestModeChange::loadDuringChange_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("running") << false;
    QTest::newRow("stop requested") << true;
}

void TestModeChange::loadDuringChange()
{
    QFETCH(bool, stopFirst);

    Rig rig;
    QVERIFY(startChange(rig, abaChannels()));
    // The devices still read 0 when the file is loaded again.
    device(rig, "DevA")->takesSetValues = false;
    rig.body->show();
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    // The load dialog was opened before the change began (by a remote command, say):
    // the button itself is disabled while a change runs.
    auto *load = fileDialog<SelectLoadFileDialog>(rig);
    QVERIFY(load);
    selectTargetAndChange(rig);
    QVERIFY(!rig.body->findChild<QPushButton *>("LoadModeDef_")->isEnabled());
    if (stopFirst)
        QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    const QStringList first = kFirstBatch;
    QCOMPARE(rig.sentSetValues(), setValueLines(first));
    QVERIFY(report(rig, events, {"DevA.1"}));

    // A file that cannot be read changes nothing: the change goes on waiting.
    const int logMissing = int(rig.logLines().size());
    Q_EMIT load->fileSelected(rig.path("missing.csv"));
    QCOMPARE(
        rig.logLines().mid(logMissing),
        QStringList{QStringLiteral("Can't open Modes File [%1].").arg(rig.path("missing.csv"))});
    QCOMPARE(rig.modeChange()->styleSheet(), stopFirst ? kStopRequested : kRunning);

    // The same file again: every channel it waits for is deleted and made anew.
    const int logBefore = int(rig.logLines().size());
    rig.takeSent();
    Q_EMIT load->fileSelected(rig.path("change.csv"));
    const QString loaded =
        QStringLiteral("Loaded 9 channels and 2 modes from %1.").arg(rig.path("change.csv"));
    const QStringList reloadLines = rig.logLines().mid(logBefore);
    QCOMPARE(reloadLines.size(), 3);
    QVERIFY2(reloadLines.at(0).startsWith("Mode change abandoned: 9 channels in 4 batches, "),
             qPrintable(reloadLines.at(0)));
    QCOMPARE(reloadLines.mid(1),
             QStringList({"Mode change abandoned: the mode definitions were reloaded.", loaded}));
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);

    // The old batch reports: nothing follows. The new channels read their values.
    QVERIFY(report(rig, events, {"DevA.2", "DevA.3", "DevA.4"}));
    QTRY_COMPARE(rig.value(10, ChannelTable::CurrentColumn)->text(), QStringLiteral("0"));
    QCOMPARE(rig.sentSetValues(), QStringList());
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);

    // A change on the new channels runs as usual.
    device(rig, "DevA")->takesSetValues = true;
    selectTargetAndChange(rig);
    QCOMPARE(rig.sentSetValues(), setValueLines(first));
    QVERIFY(report(rig, events, first));
    QCOMPARE(rig.sentSetValues(), setValueLines(first + QStringList{"DevA.5", "DevA.6"}));

    // A load while idle says only what it loaded.
    QVERIFY(report(rig, events, {"DevA.5", "DevA.6"}));
    QVERIFY(report(rig, events, {"DevB.1", "DevB.2"}));
    QVERIFY(report(rig, events, {"DevA.7"}));
    QTRY_COMPARE(rig.modeChange()->styleSheet(), kIdle);
    const int logIdle = int(rig.logLines().size());
    Q_EMIT load->fileSelected(rig.path("change.csv"));
    QCOMPARE(rig.logLines().mid(logIdle), QStringList{loaded});
}

void TestModeChange::connectionLostDuringChange()
{
    Rig rig;
    QVERIFY(startChange(rig, abaChannels()));
    rig.body->show();
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    selectTargetAndChange(rig);
    const QStringList first = kFirstBatch;
    QCOMPARE(rig.sentSetValues(), setValueLines(first));

    QSignalSpy notReady(rig.stars, &Stars::starsIsNotReady);
    rig.relay->dropClient(kNode);
    QTRY_COMPARE(notReady.count(), 1);
    QVERIFY(!rig.stars->isConnected());

    // The reports can no longer reach the window: the change ends at once, and says
    // which devices may still be moving.
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    const QStringList log = rig.logLines();
    QCOMPARE(log.at(log.size() - 2),
             QStringLiteral("Mode change stopped: the connection to Stars was lost while waiting "
                            "for DevA.1, DevA.2, DevA.3, DevA.4. Those devices may still be "
                            "moving."));
    QVERIFY2(log.last().startsWith("Mode change not connected: 9 channels in 4 batches, "),
             qPrintable(log.last()));
    QCOMPARE(rig.logColours().last(), QColor(Qt::red));
    QVERIFY(!rig.relay->nodeNames().contains(kNode));
    for (const QString &address : first)
        device(rig, "DevA")->sendEvent(address, "ChangedIsBusy 0");
    QVERIFY(device(rig, "DevA")->roundTrip());
    QCOMPARE(events.count(), 0);

    // Connected again, a click starts a new change from the first channel: the first
    // batch had reached its devices and holds the value already.
    device(rig, "DevA")->setValue("DevA.7", "7");
    rig.stars->connectToStars();
    QTRY_VERIFY(rig.stars->isConnected());
    QTRY_COMPARE(rig.value(10, ChannelTable::CurrentColumn)->text(), QStringLiteral("7"));
    rig.takeSent();
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    QCOMPARE(rig.sentSetValues(), setValueLines(first));
}

void TestModeChange::notConnectedWhenABatchIsDue()
{
    Rig rig;
    QVERIFY(startChange(rig, abaChannels()));
    rig.body->show();
    QSignalSpy notReady(rig.stars, &Stars::starsIsNotReady);
    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
    rig.relay->dropClient(kNode);
    QTRY_COMPARE(notReady.count(), 1);

    // The values were read before the connection went: the first batch is due, but
    // nothing can be sent. Nothing is marked moving, and the change ends with a word.
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    QCOMPARE(rig.sentSetValues(), QStringList());
    const QStringList log = rig.logLines();
    QCOMPARE(log.at(log.size() - 2),
             QStringLiteral("Mode change stopped: not connected to Stars."));
    QVERIFY2(log.last().startsWith("Mode change not connected: 9 channels in 4 batches, "),
             qPrintable(log.last()));

    // Connected again, the next click starts a change, and the first batch's reports
    // are the only ones it waits for. The last channel's new value shows that the
    // relay has taken every subscription.
    device(rig, "DevA")->setValue("DevA.7", "7");
    rig.stars->connectToStars();
    QTRY_VERIFY(rig.stars->isConnected());
    QTRY_COMPARE(rig.value(10, ChannelTable::CurrentColumn)->text(), QStringLiteral("7"));
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    const QStringList first = kFirstBatch;
    QCOMPARE(rig.sentSetValues(), setValueLines(first));
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    QVERIFY(report(rig, events, first));
    QCOMPARE(rig.sentSetValues(), setValueLines(first + QStringList{"DevA.5", "DevA.6"}));
}

void TestModeChange::abandonAfterStopRequest()
{
    Rig rig;
    QVERIFY(startChange(rig, abaChannels()));
    rig.body->show();
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    selectTargetAndChange(rig);
    const QStringList first = kFirstBatch;
    QVERIFY(report(rig, events, {"DevA.1", "DevA.3"}));

    // Stop, then abandon: the two that never reported are named, in file order.
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.modeChange()->styleSheet(), kStopRequested);
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    const QStringList log = rig.logLines();
    QCOMPARE(log.at(log.size() - 2),
             QStringLiteral("Mode change abandoned: no report from DevA.2, DevA.4."));
    QVERIFY2(log.last().startsWith("Mode change abandoned: 9 channels in 4 batches, "),
             qPrintable(log.last()));

    // Their late reports start nothing; a new change starts from the first channel.
    QVERIFY(report(rig, events, {"DevA.4", "DevA.2"}));
    QCOMPARE(rig.sentSetValues(), setValueLines(first));
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    rig.takeSent();
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.sentSetValues(), setValueLines(first));
    QVERIFY(report(rig, events, first));
    QCOMPARE(rig.sentSetValues(), setValueLines(first + QStringList{"DevA.5", "DevA.6"}));
}

void TestModeChange::waitingIsReported()
{
    Rig rig;
    QVERIFY(startChange(rig, abaChannels(), {}, {{"CHANGE_WAIT_WARNING", "0.2"}}));
    rig.body->show();
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    selectTargetAndChange(rig);
    QVERIFY(report(rig, events, {"DevA.1", "DevA.3"}));

    const QString firstWarning =
        QStringLiteral("Mode change waiting for a report from DevA.2, DevA.4 (0.2 s).");
    QTRY_VERIFY(rig.logLines().contains(firstWarning));
    QCOMPARE(rig.logColours().value(rig.logLines().indexOf(firstWarning)), QColor(Qt::red));
    // Waiting is all it does.
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    QCOMPARE(rig.sentSetValues().size(), 4);

    // The next batch has a warning of its own; the first batch's came once.
    QVERIFY(report(rig, events, {"DevA.2", "DevA.4"}));
    QTRY_VERIFY(rig.logLines().contains(
        QStringLiteral("Mode change waiting for a report from DevA.5, DevA.6 (0.2 s).")));
    QCOMPARE(rig.logLines().count(firstWarning), 1);
}

void TestModeChange::batchEndsAheadOfItsRead_data()
{
    QTest::addColumn<QStringList>("addresses"); // of the channels, all of group A, to go to 1
    QTest::addColumn<QStringList>("read");      // "address|event", all in one read
    QTest::addColumn<QStringList>("nextBatch");
    QTest::addColumn<bool>("ahead"); // the next batch goes out before the read is handled
    QTest::addColumn<QStringList>("journal");

    const QStringList six = {"DevA.1", "DevA.2", "DevA.3", "DevA.4", "DevA.5", "DevA.6"};
    const QStringList firstSent = {sentLine(1, "0", "1"), sentLine(2, "0", "1"),
                                   sentLine(3, "0", "1"), sentLine(4, "0", "1")};
    QStringList own;
    for (const char *n : {"2", "1", "4", "3"})
        own << QStringLiteral("DevA.%1|ChangedIsBusy 1").arg(n)
            << QStringLiteral("DevA.%1|ChangedValue 1").arg(n)
            << QStringLiteral("DevA.%1|ChangedIsBusy 0").arg(n);
    QTest::newRow("the batch's own lines")
        << six << own << QStringList{"DevA.5", "DevA.6"} << true
        << firstSent + QStringList{reportedLine(2, "1"),  reportedLine(1, "1"),
                                   reportedLine(4, "1"),  reportedLine(3, "1"),
                                   sentLine(5, "0", "1"), sentLine(6, "0", "1")};
    // A later channel that is already there, and a channel sharing an address with
    // one of the batch: the next batch leaves them out, as it would had the lines
    // been handled first.
    const QStringList laterFirst = {"DevA.1|ChangedIsBusy 1", "DevA.2|ChangedIsBusy 1",
                                    "DevA.3|ChangedIsBusy 1", "DevA.5|ChangedValue 1",
                                    "DevA.4|ChangedIsBusy 1"};
    const QStringList reportedInOrder = {reportedLine(1, "1"), reportedLine(2, "1"),
                                         reportedLine(3, "1"), reportedLine(4, "1")};
    QTest::newRow("a later channel's value ahead")
        << six << laterFirst << QStringList{"DevA.6"} << false
        << firstSent + reportedInOrder + QStringList{sentLine(6, "0", "1")};
    const QStringList shared = {"DevA.1", "DevA.2", "DevA.3", "DevA.4", "DevA.2", "DevA.5"};
    const QStringList sharedFirst = {"DevA.1|ChangedIsBusy 1", "DevA.2|ChangedValue 1",
                                     "DevA.2|ChangedIsBusy 1", "DevA.3|ChangedIsBusy 1",
                                     "DevA.4|ChangedIsBusy 1"};
    QTest::newRow("a shared address's value ahead")
        << shared << sharedFirst << QStringList{"DevA.5"} << false
        << firstSent + reportedInOrder + QStringList{"sent|DevA.5|6|n6|0|1|"};
}

void TestModeChange::batchEndsAheadOfItsRead()
{
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, read);
    QFETCH(QStringList, nextBatch);
    QFETCH(bool, ahead);
    QFETCH(QStringList, journal);

    QList<Channel> channels;
    for (const QString &address : addresses)
        channels.append({"A", "DevA", address.section(u'.', 1), "1"});
    Rig rig;
    QVERIFY(startChange(rig, channels));
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    // What the window handles and sends, in its order.
    QStringList order;
    connect(rig.stars, &Stars::anyEvent, rig.stars, [&order](const AMsg &) { order << "event"; });
    connect(rig.stars, &Stars::sendingAskToStars, rig.stars, [&order](const QString &line) {
        if (line.contains(QStringLiteral(" SetValue")))
            order << "sent";
    });
    selectTargetAndChange(rig);
    QCOMPARE(rig.sentSetValues(), setValueLines(addresses.mid(0, 4)));

    QByteArray bytes;
    for (const QString &entry : read)
        bytes +=
            (entry.section(u'|', 0, 0) + ">System _" + entry.section(u'|', 1)).toLatin1() + '\n';
    order.clear();
    device(rig, "DevA")->socket.write(bytes);
    QTRY_COMPARE(events.count(), read.size());
    QTRY_COMPARE(rig.sentSetValues(), setValueLines(addresses.mid(0, 4) + nextBatch));
    QCOMPARE(order.first(), ahead ? QStringLiteral("sent") : QStringLiteral("event"));
    QCOMPARE(order.count("sent"), nextBatch.size());

    // The journal is the same either way.
    const QString file = journalModeFile(rig.path("change.csv"));
    QCOMPARE(journalLines(rig.journalPath()), QStringList{"start|||||Target|" + file} + journal);
}

void TestModeChange::waitFor_data()
{
    QTest::addColumn<QString>("setting");  // CHANGE_WAIT_FOR; empty: not configured
    QTest::addColumn<QStringList>("busy"); // reported by each channel of the first batch
    QTest::addColumn<int>("endsAt");       // the report that ends the batch

    QTest::newRow("default: the first report") << "" << QStringList{"1"} << 0;
    QTest::newRow("report") << "report" << QStringList{"1"} << 0;
    QTest::newRow("report, 0 first") << "report" << QStringList{"0"} << 0;
    QTest::newRow("idle: 1 then 0") << "idle" << QStringList{"1", "0"} << 1;
    QTest::newRow("idle in capitals") << "IDLE" << QStringList{"1", "0"} << 1;
    QTest::newRow("idle: 2 and a word are not 0") << "idle" << QStringList{"2", "moving", "0"} << 2;
    QTest::newRow("unknown setting: report") << "soon" << QStringList{"1"} << 0;
}

void TestModeChange::waitFor()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, busy);
    QFETCH(int, endsAt);

    Rig rig;
    QList<QPair<QString, QString>> extra;
    if (!setting.isEmpty())
        extra.append({"CHANGE_WAIT_FOR", setting});
    if (setting == QLatin1String("soon"))
        QTest::ignoreMessage(QtDebugMsg,
                             "CHANGE_WAIT_FOR is neither report nor idle, taken as report: soon");
    QVERIFY(startChange(rig, abaChannels(), {}, extra));
    rig.body->show();
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    selectTargetAndChange(rig);
    for (int i = 0; i < busy.size(); ++i) {
        QVERIFY(report(rig, events, kFirstBatch, busy.at(i)));
        // The second batch follows the report that ends the first, and no other.
        QCOMPARE(rig.sentSetValues().size(), i < endsAt ? 4 : 6);
    }
}

void TestModeChange::idleWaitsForTheMoves()
{
    // The relay's simulated devices report busy 1 when they start and 0 when they
    // have arrived: waiting for idle, every batch waits for the moves of the one before.
    Rig rig;
    SimNode *sim = rig.relay->addSimNode("SimA");
    QVERIFY(sim);
    sim->setMoveTime(60, 3);
    QList<Channel> channels;
    for (int i = 1; i <= 6; ++i) {
        QVERIFY(sim->addChannel(QString::number(i), "0"));
        channels.append({i <= 4 ? "S" : "T", "SimA", QString::number(i), QString::number(i)});
    }
    rig.makeBody(rig.writeModes("sim.csv", modesFile(channels)), {{"CHANGE_WAIT_FOR", "idle"}});
    QTRY_COMPARE(rig.value(7, ChannelTable::CurrentColumn)->text(), QStringLiteral("0"));
    rig.body->show();

    // What the devices hold when each batch is sent and when the change ends.
    QStringList atEachSend;
    QStringList atIdle;
    const auto values = [sim] {
        QStringList held;
        for (int i = 1; i <= 6; ++i)
            held.append(sim->value(QString::number(i)));
        return held.join(u' ');
    };
    rig.body->setBatchAddressesWanted(true);
    QObject::connect(rig.body.get(), &Body::batchSent, rig.body.get(),
                     [&] { atEachSend.append(values()); });
    QObject::connect(rig.body.get(), &Body::changeStateChanged, rig.body.get(), [&](int state) {
        if (state == Body::Idle)
            atIdle.append(values());
    });
    selectTargetAndChange(rig);
    QTRY_COMPARE(atIdle.size(), 1);
    QCOMPARE(atEachSend, QStringList({"0 0 0 0 0 0", "1 2 3 4 0 0"}));
    QCOMPARE(atIdle.first(), QStringLiteral("1 2 3 4 5 6"));
}

void TestModeChange::previewIsWhatIsSent_data()
{
    QTest::addColumn<QList<Channel>>("channels");
    QTest::addColumn<QStringList>("unanswered");
    QTest::addColumn<QStringList>("skipped"); // "ADDRESS REASON" lines of the plan

    QTest::newRow("4, 2, 2, 1") << abaChannels() << QStringList() << QStringList();
    QList<Channel> mixed = {{"A", "DevA", "1", "1"},   {"A", "DevA", "2", "0"},
                            {"A", "DevA", "3", "NO"},  {"A", "DevA", "4", "abc"},
                            {"A", "DevA", "5", "1"},   {"A", "DevA", "6", "1"},
                            {"B", "DevB", "1", "inf"}, {"B", "DevB", "2", "2"}};
    QTest::newRow("channels that do not move")
        << mixed << QStringList{"DevA.5"}
        << QStringList{"DevA.2 already there", "DevA.3 Not Use", "DevA.4 not a number",
                       "DevA.5 not read yet", "DevB.1 not a number"};
}

void TestModeChange::previewIsWhatIsSent()
{
    QFETCH(QList<Channel>, channels);
    QFETCH(QStringList, unanswered);
    QFETCH(QStringList, skipped);

    Rig rig;
    QVERIFY(startChange(rig, channels, unanswered, {{"CHANGE_VERIFY_TIMEOUT", "3"}}));
    rig.body->show();
    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
    rig.takeSent();
    QTest::mouseClick(rig.body->findChild<QPushButton *>("PreviewChange_"), Qt::LeftButton);
    auto *plan = rig.body->findChild<QDialog *>("ChangePlan_");
    QVERIFY(plan);
    QVERIFY(plan->isVisible());
    QCOMPARE(plan->windowTitle(), QStringLiteral("Mode Change Plan"));
    QCOMPARE(rig.sentLines(), QStringList()); // a preview sends nothing

    // Batch lines: batch, group, ID, name, address, current and to-be; skipped lines
    // start with an empty batch and end with the reason.
    QList<QStringList> planned;
    QStringList planSkipped;
    const QStringList lines =
        plan->findChild<QPlainTextEdit *>("PlanList")->toPlainText().split(u'\n');
    for (const QString &line : lines) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() != 6)
            continue;
        bool isBatch = false;
        const int batch = fields.at(0).toInt(&isBatch);
        if (isBatch) {
            if (planned.size() < batch)
                planned.append(QStringList());
            planned.last().append(fields.at(4));
        } else if (fields.at(0).isEmpty()) {
            planSkipped.append(fields.at(4) + u' ' + fields.at(5));
        }
    }
    QCOMPARE(planSkipped, skipped);

    // Start runs the change as the button does; the batches are the plan's.
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    QTest::mouseClick(plan->findChild<QPushButton *>("PlanStart"), Qt::LeftButton);
    QVERIFY(!plan->isVisible());
    QList<QStringList> sent;
    for (int guard = 0; guard <= channels.size() && rig.modeChange()->styleSheet() == kRunning &&
                        !rig.body->isVerifying();
         ++guard) {
        QStringList batch;
        for (const QString &line : rig.takeSent()) {
            if (line.contains(QStringLiteral(" SetValue ")))
                batch.append(line.section(u'>', 1).section(u' ', 0, 0));
        }
        QVERIFY(!batch.isEmpty());
        sent.append(batch);
        QVERIFY(report(rig, events, batch));
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.modeChange()->styleSheet(), kIdle, 10000);
    QCOMPARE(sent, planned);
}

void TestModeChange::closeDuringChange_data()
{
    QTest::addColumn<QString>("answer");  // the button's object name, or "cancel"
    QTest::addColumn<QString>("outcome"); // empty: the change goes on
    QTest::newRow("cancel") << "cancel"
                            << "";
    QTest::newRow("stop, then close") << "StopThenClose"
                                      << "stopped";
    QTest::newRow("abandon and close") << "AbandonAndClose"
                                       << "abandoned";
}

void TestModeChange::closeDuringChange()
{
    QFETCH(QString, answer);
    QFETCH(QString, outcome);

    Rig rig;
    QVERIFY(startChange(rig, abaChannels()));
    rig.body->show();
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    QSignalSpy states(rig.body.get(), &Body::changeStateChanged);
    selectTargetAndChange(rig);
    QCOMPARE(rig.sentSetValues().size(), 4);

    // A close during a change asks first; the change goes on meanwhile.
    QSignalSpy finishing(rig.body.get(), &Body::finishing);
    rig.body->close();
    auto *question = rig.body->findChild<QMessageBox *>("ConfirmClose_");
    QVERIFY(question);
    QTRY_VERIFY(question->isVisible());
    QCOMPARE(question->text(), QStringLiteral("A mode change is running. Stop it after the batch "
                                              "it waits for, or abandon it now?"));
    QCOMPARE(question->defaultButton(), question->button(QMessageBox::Cancel));
    QCOMPARE(finishing.count(), 0);
    QVERIFY(rig.body->isVisible());
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);

    QAbstractButton *chosen = answer == "cancel" ? question->button(QMessageBox::Cancel)
                                                 : question->findChild<QPushButton *>(answer);
    QVERIFY(chosen);
    QTest::mouseClick(chosen, Qt::LeftButton);
    if (outcome.isEmpty()) {
        QVERIFY(report(rig, events, kFirstBatch));
        QCOMPARE(rig.sentSetValues().size(), 6);
        QVERIFY(rig.body->isVisible());
        QCOMPARE(finishing.count(), 0);
        return;
    }
    if (outcome == "stopped") {
        // The window stays until the batch it waits for has reported.
        QCOMPARE(rig.modeChange()->styleSheet(), kStopRequested);
        QVERIFY(rig.body->isVisible());
        QVERIFY(report(rig, events, kFirstBatch));
        QCOMPARE(rig.sentSetValues().size(), 4);
    }
    QTRY_COMPARE(finishing.count(), 1);
    QVERIFY(!rig.body->isVisible());
    QCOMPARE(states.last().at(1).toString(), outcome);
}

void TestModeChange::simulatedDevices()
{
    // The relay's own simulated devices, moving in steps and reporting as they go.
    Rig rig;
    SimNode *sim = rig.relay->addSimNode("SimA");
    QVERIFY(sim);
    sim->setMoveTime(20, 2);
    QList<Channel> channels;
    for (int i = 1; i <= 5; ++i) {
        QVERIFY(sim->addChannel(QString::number(i), "0"));
        channels.append({"S", "SimA", QString::number(i), QString::number(i * 1.5)});
    }
    QVERIFY(sim->addChannel("stuck", "0"));
    sim->setNeverBusy("stuck");
    channels.append({"T", "SimA", "stuck", "2"});

    rig.makeBody(rig.writeModes("sim.csv", modesFile(channels)), {{"CHANGE_WAIT_WARNING", "0.3"}});
    QTRY_COMPARE(rig.value(7, ChannelTable::CurrentColumn)->text(), QStringLiteral("0"));
    rig.body->show();
    selectTargetAndChange(rig);

    // Both batches of group S go through; the channel that never reports holds the last.
    QTRY_COMPARE(rig.sentSetValues().size(), 6);
    for (int i = 1; i <= 5; ++i) {
        QTRY_COMPARE(sim->value(QString::number(i)), QString::number(i * 1.5));
        QTRY_COMPARE(rig.value(1 + i, ChannelTable::CurrentColumn)->text(),
                     QString::number(i * 1.5));
    }
    QTRY_COMPARE(sim->value("stuck"), QStringLiteral("2"));
    QTRY_COMPARE(rig.value(7, ChannelTable::CurrentColumn)->text(), QStringLiteral("2"));
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    QTRY_VERIFY(rig.logLines().contains(
        QStringLiteral("Mode change waiting for a report from SimA.stuck (0.3 s).")));

    // Stop, then abandon: back to Idle, and nothing more is sent.
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.modeChange()->styleSheet(), kStopRequested);
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    const QStringList log = rig.logLines();
    QCOMPARE(log.at(log.size() - 2),
             QStringLiteral("Mode change abandoned: no report from SimA.stuck."));
    QCOMPARE(rig.sentSetValues().size(), 6);
}

void TestModeChange::statusLineThroughAChange()
{
    Rig rig;
    QVERIFY(startChange(rig, abaChannels()));
    rig.body->show();
    // All nine read 0: at mode Zero, none at Target. The counts sit under the
    // capture buttons, in their modes' columns.
    QTRY_COMPARE(status(rig), QStringLiteral("In mode Zero."));
    QCOMPARE(matchCounts(rig), (QStringList{"0 / 9", "9 / 9"}));
    QCOMPARE(rig.cell(12, ChannelTable::FirstModeColumn).widget->objectName(),
             QStringLiteral("ModeMatch_0"));
    QCOMPARE(rig.cell(12, ChannelTable::FirstModeColumn + 1).widget->objectName(),
             QStringLiteral("ModeMatch_1"));

    QSignalSpy events(rig.stars, &Stars::anyEvent);
    selectTargetAndChange(rig);
    QTRY_COMPARE(status(rig),
                 QStringLiteral("Batch 1 of 4 · 4 of 9 channels sent · waiting # s for "
                                "DevA.1, DevA.2, DevA.3, DevA.4"));
    // The waiting time goes on while the batch waits.
    QTRY_VERIFY(waitedSeconds(rig) >= 0.2);

    QVERIFY(report(rig, events, {"DevA.3", "DevA.1"}));
    QTRY_COMPARE(status(rig),
                 QStringLiteral("Batch 1 of 4 · 4 of 9 channels sent · waiting # s for "
                                "DevA.2, DevA.4"));
    // Values arriving during the change move the counts, not the running text.
    QVERIFY(sendEvents(rig, events, kFirstBatch, "ChangedValue 1"));
    QTRY_COMPARE(matchCounts(rig), (QStringList{"4 / 9", "5 / 9"}));
    QVERIFY(report(rig, events, {"DevA.2", "DevA.4"}));
    QTRY_COMPARE(status(rig),
                 QStringLiteral("Batch 2 of 4 · 6 of 9 channels sent · waiting # s for "
                                "DevA.5, DevA.6"));
    // A stop requested says where it takes effect, and what it waits for.
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QTRY_COMPARE(status(rig), QStringLiteral("Stopping after batch 2 · waiting # s for "
                                             "DevA.5, DevA.6"));
    // Their values come just before their reports: the end shows the counts at once,
    // not at the next turn of the running text.
    QVERIFY(sendEvents(rig, events, {"DevA.5", "DevA.6"}, "ChangedValue 1"));
    QVERIFY(report(rig, events, {"DevA.5", "DevA.6"}));
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    QCOMPARE(status(rig), QStringLiteral("Last change: 9 channels in 4 batches, # s, stopped after "
                                         "batch 2. To be: Target. In no mode (closest: Target, 6 "
                                         "of 9)."));
    QCOMPARE(matchCounts(rig), (QStringList{"6 / 9", "3 / 9"}));
    QCOMPARE(rig.body->matchingMode(), -1);
}

void TestModeChange::outcomes_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("events"); // between the start and the end
    QTest::addColumn<QString>("journalEnd");

    const QStringList firstSent = {sentLine(1, "0", "1"), sentLine(2, "0", "1"),
                                   sentLine(3, "0", "1"), sentLine(4, "0", "1")};
    // The reports in the order the devices send them.
    const QStringList firstReported = {reportedLine(2), reportedLine(1), reportedLine(4),
                                       reportedLine(3)};
    QTest::newRow("completed")
        << "completed"
        << "Last change: 5 channels in 2 batches, # s, completed. To be: Target. In mode Target."
        << firstSent + firstReported + QStringList{sentLine(5, "0", "1"), reportedLine(5)} +
               QStringList{verifiedLine(1), verifiedLine(2), verifiedLine(3), verifiedLine(4),
                           verifiedLine(5)}
        << "completed";
    QTest::newRow("stopped") << "stopped"
                             << "Last change: 5 channels in 2 batches, # s, stopped after batch 1. "
                                "To be: Target. In mode Zero."
                             << firstSent + firstReported << "stopped";
    QTest::newRow("abandoned")
        << "abandoned"
        << "Last change: 5 channels in 2 batches, # s, abandoned. To be: Target. In mode Zero."
        << firstSent << "abandoned";
    // Loading the file again ends the change before its channels go.
    QTest::newRow("reloaded") << "abandoned"
                              << "Last change: 5 channels in 2 batches, # s, abandoned. In mode "
                                 "Zero."
                              << firstSent << "reloaded";
    QTest::newRow("not connected")
        << "not connected"
        << "Last change: 5 channels in 2 batches, # s, not connected. To be: Target. Not connected "
           "to Stars: the values shown are the last ones read."
        << QStringList() << "not connected";
}

void TestModeChange::outcomes()
{
    QFETCH(QString, outcome);
    QFETCH(QString, status);
    QFETCH(QStringList, events);
    QFETCH(QString, journalEnd);

    Rig rig;
    QVERIFY(startChange(rig, fiveChannels()));
    // Only a completed change sees its devices get there.
    device(rig, "DevA")->takesSetValues = outcome == QLatin1String("completed");
    rig.body->show();
    QSignalSpy received(rig.stars, &Stars::anyEvent);
    QSignalSpy ends(rig.body.get(), &Body::changeStateChanged);
    QVERIFY(!undoButton(rig)->isEnabled());
    // A load dialog opened before the change: the button is disabled during it.
    SelectLoadFileDialog *load =
        journalEnd == QLatin1String("reloaded") ? fileDialog<SelectLoadFileDialog>(rig) : nullptr;
    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
    if (outcome == QLatin1String("not connected")) {
        QSignalSpy notReady(rig.stars, &Stars::starsIsNotReady);
        rig.relay->dropClient(kNode);
        QTRY_COMPARE(notReady.count(), 1);
    }
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    const QStringList reportOrder = {"DevA.2", "DevA.1", "DevA.4", "DevA.3"};
    if (outcome == QLatin1String("completed")) {
        QVERIFY(report(rig, received, reportOrder));
        QVERIFY(report(rig, received, {"DevA.5"}));
    } else if (outcome == QLatin1String("stopped")) {
        QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
        QVERIFY(report(rig, received, reportOrder));
    } else if (journalEnd == QLatin1String("reloaded")) {
        QVERIFY(load);
        Q_EMIT load->fileSelected(rig.path("change.csv"));
        QTRY_COMPARE(rig.value(6, ChannelTable::CurrentColumn)->text(), QStringLiteral("0"));
    } else if (outcome == QLatin1String("abandoned")) {
        QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
        QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    }
    QTRY_COMPARE(rig.body->currentChangeState(), int(Body::Idle));
    QCOMPARE(ends.last().at(1).toString(), outcome);
    QCOMPARE(::status(rig), status);

    const QString file = journalModeFile(rig.path("change.csv"));
    QCOMPARE(journalLines(rig.journalPath()), QStringList{"start|||||Target|" + file} + events +
                                                  QStringList{"end||||||" + journalEnd});
    // Only a change that sent values can be undone.
    QCOMPARE(undoButton(rig)->isEnabled(), !events.isEmpty());
}

void TestModeChange::targetsHeldDuringChange()
{
    Rig rig;
    QVERIFY(startChange(rig, abaChannels()));
    rig.body->show();
    QVERIFY(QTest::qWaitForWindowActive(rig.body.get()));
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
    // A to-be cell has the focus when the change starts; another is clicked into later.
    const Cell focused = rig.value(2, ChannelTable::ToBeColumn);
    const Cell clicked = rig.value(10, ChannelTable::ToBeColumn);
    QLineEdit *open = focused.edit();
    QVERIFY(open);
    QTRY_VERIFY(open->hasFocus());
    rig.body->clickModeChange();
    QCOMPARE(rig.body->currentChangeState(), int(Body::Running));

    const QList<QPushButton *> targetButtons = {rig.button(1, ChannelTable::FirstModeColumn),
                                                rig.button(1, ChannelTable::FirstModeColumn + 1),
                                                rig.button(11, ChannelTable::FirstModeColumn),
                                                rig.button(11, ChannelTable::FirstModeColumn + 1)};
    for (QPushButton *button : targetButtons)
        QVERIFY(!button->isEnabled());
    QVERIFY(rig.modeChange()->isEnabled());
    QVERIFY(!undoButton(rig)->isEnabled());
    QVERIFY(focused->isReadOnly());
    // The editor open when the change started takes no edit either.
    QVERIFY(open->isReadOnly());
    QTest::keyClicks(open, "9");
    QTest::keyClick(open, Qt::Key_Return);
    QCOMPARE(focused->text(), QStringLiteral("1"));
    // A click into another opens no editor.
    QTRY_VERIFY(!open || !open->isVisible());
    QRect place;
    QWidget *shown = clicked.shownIn(&place);
    QTest::mouseClick(shown, Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(shown, Qt::LeftButton, {}, place.center());
    QVERIFY(!clicked.editor());
    QTest::keyClicks(clicked.view(), "9");
    QCOMPARE(clicked->text(), QStringLiteral("1"));
    typeInto(clicked, "9");
    QCOMPARE(clicked->text(), QStringLiteral("1"));
    // Even a key sent to the view at a cell edits nothing.
    clicked.view()->setCurrentIndex(rig.value(5, ChannelTable::ToBeColumn).index);
    QTest::keyClicks(clicked.view(), "9");
    QCOMPARE(rig.value(5, ChannelTable::ToBeColumn)->text(), QStringLiteral("1"));
    // A disabled capture button captures nothing.
    QTest::mouseClick(rig.button(11, ChannelTable::FirstModeColumn + 1), Qt::LeftButton);
    QCOMPARE(rig.value(2, ChannelTable::FirstModeColumn + 1)->text(), QStringLiteral("0"));

    // Stopped, the targets stay held until the awaited batch has reported.
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    QCOMPARE(rig.body->currentChangeState(), int(Body::StopRequested));
    QVERIFY(!rig.button(1, ChannelTable::FirstModeColumn + 1)->isEnabled());
    QVERIFY(report(rig, events, kFirstBatch));
    QCOMPARE(rig.body->currentChangeState(), int(Body::Idle));
    for (QPushButton *button : targetButtons)
        QVERIFY(button->isEnabled());
    for (int row = 2; row <= 10; ++row)
        QVERIFY(!rig.value(row, ChannelTable::ToBeColumn)->isReadOnly());
    typeInto(clicked, "9");
    QCOMPARE(clicked->text(), QStringLiteral("9"));
}

void TestModeChange::matchCountsFollowTheValues()
{
    // Target uses the first two channels only; Zero uses all three.
    Rig rig;
    QList<Channel> channels = {
        {"A", "DevA", "1", "1"}, {"A", "DevA", "2", "1"}, {"A", "DevA", "3", "NO"}};
    QVERIFY(startChange(rig, channels));
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    QTRY_COMPARE(matchCounts(rig), (QStringList{"0 / 2", "3 / 3"}));
    QTRY_COMPARE(status(rig), QStringLiteral("In mode Zero."));
    QCOMPARE(rig.body->matchingMode(), 1);

    QVERIFY(sendEvents(rig, events, {"DevA.1"}, "ChangedValue 1"));
    QTRY_COMPARE(matchCounts(rig), (QStringList{"1 / 2", "2 / 3"}));
    QCOMPARE(status(rig), QStringLiteral("In no mode (closest: Zero, 2 of 3)."));
    QCOMPARE(rig.body->matchingMode(), -1);

    QVERIFY(sendEvents(rig, events, {"DevA.2"}, "ChangedValue 1"));
    QTRY_COMPARE(matchCounts(rig), (QStringList{"2 / 2", "1 / 3"}));
    QCOMPARE(status(rig), QStringLiteral("In mode Target."));
    QCOMPARE(rig.body->matchingMode(), 0);

    // A capture into Zero makes the machine stand in both modes.
    QTest::mouseClick(rig.button(5, ChannelTable::FirstModeColumn + 1), Qt::LeftButton);
    QTRY_COMPARE(matchCounts(rig), (QStringList{"2 / 2", "3 / 3"}));
    QCOMPARE(status(rig), QStringLiteral("In modes Target, Zero."));
    QCOMPARE(rig.body->matchingMode(), 0);

    // A typed mode value counts, and a typed NO takes the channel out of the mode.
    const Cell cell = rig.value(2, ChannelTable::FirstModeColumn);
    typeInto(cell, "5");
    QTRY_COMPARE(matchCounts(rig), (QStringList{"1 / 2", "3 / 3"}));
    QCOMPARE(status(rig), QStringLiteral("In mode Zero."));
    typeInto(cell, "NO");
    QTRY_COMPARE(matchCounts(rig), (QStringList{"1 / 1", "3 / 3"}));
    QCOMPARE(status(rig), QStringLiteral("In modes Target, Zero."));
}

void TestModeChange::notConnected()
{
    Rig rig;
    QVERIFY(startChange(rig, abaChannels()));
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    QVERIFY(report(rig, events, {"DevA.1", "DevB.2"}, "1"));
    QVERIFY(rig.value(2, ChannelTable::CurrentColumn)->isBusy());
    QVERIFY(rig.value(9, ChannelTable::CurrentColumn)->isBusy());
    QTRY_COMPARE(status(rig), QStringLiteral("In mode Zero."));

    QSignalSpy notReady(rig.stars, &Stars::starsIsNotReady);
    rig.relay->dropClient(kNode);
    QTRY_COMPARE(notReady.count(), 1);
    QCOMPARE(status(rig), QStringLiteral("Not connected to Stars: the values shown are the last "
                                         "ones read."));
    for (int row = 2; row <= 10; ++row)
        QVERIFY(!rig.value(row, ChannelTable::CurrentColumn)->isBusy());

    // Connected again: where the machine stands, and the busy flags from the next reports.
    device(rig, "DevA")->setValue("DevA.7", "7");
    rig.stars->connectToStars();
    QTRY_COMPARE(rig.value(10, ChannelTable::CurrentColumn)->text(), QStringLiteral("7"));
    QTRY_COMPARE(status(rig), QStringLiteral("In no mode (closest: Zero, 8 of 9)."));
    QVERIFY(report(rig, events, {"DevA.1"}, "1"));
    QVERIFY(rig.value(2, ChannelTable::CurrentColumn)->isBusy());
}

void TestModeChange::unwritableJournal()
{
    Rig rig;
    const QString journal = rig.path("journal-dir");
    QVERIFY(QDir(rig.dir.path()).mkdir("journal-dir"));
    QVERIFY(startChange(rig, fiveChannels(), {}, {{"CHANGE_JOURNAL", journal}}));
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    const QString line =
        QStringLiteral("The change journal %1 cannot be written: not a regular file").arg(journal);

    // Both batches go out: the journal costs one log line and stops nothing.
    // To Target, then back to Zero.
    for (int change = 1; change <= 2; ++change) {
        QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn - 1 + change),
                          Qt::LeftButton);
        QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
        QVERIFY(report(rig, events, kFirstBatch));
        QVERIFY(report(rig, events, {"DevA.5"}));
        QTRY_COMPARE(rig.body->currentChangeState(), int(Body::Idle));
        QCOMPARE(rig.sentSetValues().size(), 5 * change);
        QCOMPARE(rig.logLines().count(line), change);
        QVERIFY(!undoButton(rig)->isEnabled());
    }
}

void TestModeChange::undoLastChange()
{
    // Simulated devices move to what they are sent and report; channel 4 is at its
    // target already and is not sent.
    Rig rig;
    SimNode *sim = rig.relay->addSimNode("SimA");
    QVERIFY(sim);
    sim->setMoveTime(20, 2);
    QList<Channel> channels;
    const QStringList before = {"0.5", "2", "-1", "4"};
    const QStringList targets = {"1.5", "3", "4.5", "4"};
    for (int i = 0; i < 4; ++i) {
        QVERIFY(sim->addChannel(QString::number(i + 1), before.at(i)));
        channels.append({"S", "SimA", QString::number(i + 1), targets.at(i)});
    }
    const QString file = rig.writeModes("sim.csv", modesFile(channels));
    rig.makeBody(file);
    QTRY_COMPARE(rig.value(5, ChannelTable::CurrentColumn)->text(), QStringLiteral("4"));
    QVERIFY(!undoButton(rig)->isEnabled());

    auto runChange = [&rig](const QStringList &expected) {
        QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
        if (undoButton(rig)->isEnabled())
            return false; // never while a change runs
        return QTest::qWaitFor([&] {
            return rig.body->currentChangeState() == int(Body::Idle) &&
                   rig.value(2, ChannelTable::CurrentColumn)->text() == expected.at(0) &&
                   rig.value(3, ChannelTable::CurrentColumn)->text() == expected.at(1) &&
                   rig.value(4, ChannelTable::CurrentColumn)->text() == expected.at(2);
        });
    };
    auto toBeTexts = [&rig] {
        QStringList texts;
        for (int row = 2; row <= 5; ++row)
            texts.append(rig.value(row, ChannelTable::ToBeColumn)->text());
        return texts;
    };

    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
    QVERIFY(runChange(targets));
    QCOMPARE(sim->value("3"), QStringLiteral("4.5"));
    QVERIFY(undoButton(rig)->isEnabled());

    // Undo: the earlier values of the channels sent, "--" for the one not sent, which
    // the plan leaves where it is.
    QTest::mouseClick(undoButton(rig), Qt::LeftButton);
    QCOMPARE(toBeTexts(), (QStringList{"0.5", "2", "-1", "--"}));
    QCOMPARE(rig.body->currentPlan().channelCount(), 3);
    rig.takeSent();
    QVERIFY(runChange(before));
    QCOMPARE(rig.sentSetValues(),
             (QStringList{"kLindo>SimA.1 SetValue 0.5", "kLindo>SimA.2 SetValue 2",
                          "kLindo>SimA.3 SetValue -1"}));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(sim->value(QString::number(i + 1)), before.at(i));
    // The undo was typed values, of no mode.
    const QStringList lines = journalLines(rig.journalPath());
    QCOMPARE(lines.count("start|||||Target|" + journalModeFile(file)), 1);
    QCOMPARE(lines.count("start||||||" + journalModeFile(file)), 1);

    // A new window on the same journal and file undoes the undo.
    rig.body.reset();
    rig.makeBody(file);
    QTRY_COMPARE(rig.value(4, ChannelTable::CurrentColumn)->text(), QStringLiteral("-1"));
    QVERIFY(undoButton(rig)->isEnabled());
    QTest::mouseClick(undoButton(rig), Qt::LeftButton);
    QCOMPARE(toBeTexts(), (QStringList{"1.5", "3", "4.5", "--"}));
    QVERIFY(runChange(targets));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(sim->value(QString::number(i + 1)), targets.at(i));

    // Another file of the same channels: the change is found by its channels.
    const QString other = rig.writeModes("other.csv", modesFile(channels));
    rig.body.reset();
    rig.makeBody(other);
    QVERIFY(undoButton(rig)->isEnabled());
}

QTEST_MAIN(TestModeChange)
#include "test_modechange.moc"
