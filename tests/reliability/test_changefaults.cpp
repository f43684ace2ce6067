// Faults around the mode change, with the main window against the bundled relay
// and scripted devices: the relay goes away in the middle of a change and comes
// back, devices that never report, report twice, report before the change or
// before their new value; a smaller file loaded and the window destroyed while
// batches are still to come. Nothing may be sent twice, nothing awaited for
// good unless a device stays silent, and no stale channel may be touched.

#include "tests/app/test_body_fixture.h"

#include <QApplication>

using namespace fixture;

namespace {

const QString kIdle = styleOf(96, 255, 181);
const QString kRunning = styleOf(255, 255, 128);
constexpr int kTargetMode =
    ChannelTable::FirstModeColumn; // grid column of the select button of "Target"
constexpr int kZeroMode = ChannelTable::FirstModeColumn + 1;

// Channels DevA.1 .. DevA.n of group A; mode "Target" is 1, mode "Zero" is 0.
QByteArray modesFile(int n)
{
    QByteArray text = "MODE_NAME,,,,,,Target,Zero\nDEF_ID,ID,Name,Group,Driver,Ch,t,z\n";
    for (int i = 1; i <= n; ++i)
        text += QStringLiteral("DEF,%1,n%1,A,DevA,%1,1,0\n").arg(i).toUtf8();
    return text;
}

QStringList addresses(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list.append(QStringLiteral("DevA.%1").arg(i));
    return list;
}

QStringList setValues(const QStringList &addresses, const QString &value)
{
    QStringList lines;
    for (const QString &address : addresses)
        lines.append(QStringLiteral("kLindo>%1 SetValue %2").arg(address, value));
    return lines;
}

// A window on n channels that all read "0" from device DevA.
StarsPeer *openWindow(Rig &rig, int n, const QString &value = QStringLiteral("0"))
{
    StarsPeer *device = rig.addDevice(QStringLiteral("DevA"));
    for (const QString &address : addresses(1, n))
        device->setValue(address, value);
    if (!QTest::qWaitFor([device] { return device->loggedIn; }))
        return nullptr;
    rig.makeBody(rig.writeModes(QStringLiteral("change.csv"), modesFile(n)));
    const bool read = QTest::qWaitFor([&rig, n, value] {
        for (int r = 0; r < n; ++r) {
            if (rig.value(2 + r, ChannelTable::CurrentColumn)->text() != value)
                return false;
        }
        return true;
    });
    rig.body->show();
    return read ? device : nullptr;
}

// Sends the reports and waits until the window has taken them all in.
bool report(StarsPeer *device, QSignalSpy &events, const QStringList &addresses,
            const QString &text = QStringLiteral("ChangedIsBusy 0"))
{
    const qsizetype before = events.count();
    for (const QString &address : addresses)
        device->sendEvent(address, text);
    return QTest::qWaitFor(
        [&events, before, &addresses] { return events.count() >= before + addresses.size(); });
}

void startChange(Rig &rig, int modeColumn)
{
    QTest::mouseClick(rig.button(1, modeColumn), Qt::LeftButton);
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
}

} // namespace

class TestChangeFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void relayRestartsDuringChange();
    void deviceNeverReports();
    void deviceReportsTwice();
    void reportBeforeTheChange();
    void reportBeforeTheNewValue();
    void smallerFileLoadedDuringChange();
    void windowDestroyedWithBatchesToCome();
};

void TestChangeFaults::relayRestartsDuringChange()
{
    Rig rig;
    QVERIFY(rig.relayOk);
    const quint16 port = rig.relay->serverPort();
    QVERIFY(openWindow(rig, 2));
    QSignalSpy notReady(rig.stars, &Stars::starsIsNotReady);
    startChange(rig, kTargetMode);
    QCOMPARE(rig.sentSetValues(), setValues(addresses(1, 2), "1"));

    // The relay goes away with every connection, the device's too.
    // The reports can no longer come: the change ends at once.
    rig.relay.reset();
    QTRY_COMPARE(notReady.count(), 1);
    QVERIFY(!rig.stars->isConnected());
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    QVERIFY(rig.logLines().contains(
        QStringLiteral("Mode change stopped: the connection to Stars was lost while waiting for "
                       "DevA.1, DevA.2. Those devices may still be moving.")));

    // It comes back on the same port; the device, which has moved meanwhile, logs
    // in again. The operator clicks Connect.
    rig.relay = std::make_unique<Relay>();
    rig.relay->setKeys(kKeys);
    rig.relay->setFixedChallenge(2);
    QVERIFY(rig.relay->listen(QHostAddress::LocalHost, port));
    StarsPeer *device = rig.addDevice(QStringLiteral("DevA"));
    for (const QString &address : addresses(1, 2))
        device->setValue(address, "1");
    QTRY_VERIFY(device->loggedIn);
    rig.takeSent();
    QTest::mouseClick(rig.stars->connectB, Qt::LeftButton);
    QTRY_VERIFY(rig.stars->isConnected());

    // The values are read again; late reports of the old batch start nothing.
    QTRY_COMPARE(rig.value(2, ChannelTable::CurrentColumn)->text(), QStringLiteral("1"));
    QTRY_COMPARE(rig.value(3, ChannelTable::CurrentColumn)->text(), QStringLiteral("1"));
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    QVERIFY(report(device, events, addresses(1, 2)));
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    QCOMPARE(rig.sentSetValues(), QStringList());

    // A new change works.
    startChange(rig, kZeroMode);
    QCOMPARE(rig.sentSetValues(), setValues(addresses(1, 2), "0"));
    QTRY_COMPARE(device->commands("SetValue"),
                 QStringList({"DevA.1 SetValue 0", "DevA.2 SetValue 0"}));
    QVERIFY(report(device, events, addresses(1, 2)));
    QTRY_COMPARE(rig.modeChange()->styleSheet(), kIdle);
}

void TestChangeFaults::deviceNeverReports()
{
    Rig rig;
    StarsPeer *device = openWindow(rig, 6);
    QVERIFY(device);
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    startChange(rig, kTargetMode);
    QCOMPARE(rig.sentSetValues(), setValues(addresses(1, 4), "1"));

    // Three of the batch report, the fourth never does: the next batch is never
    // sent, and the window goes on serving the node's own commands meanwhile.
    QVERIFY(report(device, events, addresses(1, 3)));
    QVERIFY(device->roundTrip());
    QCOMPARE(rig.sentSetValues().size(), 4);
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    QSignalSpy answers(rig.stars, &Stars::sendingAnsToStars);
    device->socket.write("DevA>kLindo IsBusy\n");
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(answers.at(0).at(0).toString(), QStringLiteral("kLindo>DevA @IsBusy 0"));

    // Late as it is, its report completes the batch and the change goes on.
    QVERIFY(report(device, events, {"DevA.4"}));
    QCOMPARE(rig.sentSetValues(), setValues(addresses(1, 6), "1"));
}

void TestChangeFaults::deviceReportsTwice()
{
    Rig rig;
    StarsPeer *device = openWindow(rig, 6);
    QVERIFY(device);
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    startChange(rig, kTargetMode);

    // DevA.1 reports busy, then done, before the others report at all: one channel's
    // second report does not stand in for another's first.
    QVERIFY(report(device, events, {"DevA.1"}, "ChangedIsBusy 1"));
    QVERIFY(report(device, events, {"DevA.1"}, "ChangedIsBusy 0"));
    QCOMPARE(rig.sentSetValues().size(), 4);
    QVERIFY(report(device, events, addresses(2, 4), "ChangedIsBusy 1"));
    QCOMPARE(rig.sentSetValues(), setValues(addresses(1, 6), "1"));

    // The first batch's second reports arrive while the second batch is awaited:
    // they must not end it.
    QVERIFY(report(device, events, addresses(2, 4)));
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    QVERIFY(report(device, events, {"DevA.5"}));
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    QVERIFY(report(device, events, {"DevA.6"}));
    QTRY_COMPARE(rig.modeChange()->styleSheet(), kIdle);
    QCOMPARE(rig.sentSetValues().size(), 6);
}

void TestChangeFaults::reportBeforeTheChange()
{
    Rig rig;
    StarsPeer *device = openWindow(rig, 2);
    QVERIFY(device);
    QSignalSpy events(rig.stars, &Stars::anyEvent);

    // Busy reports from before the change are no answer to a value sent later.
    QVERIFY(report(device, events, addresses(1, 2)));
    startChange(rig, kTargetMode);
    QCOMPARE(rig.sentSetValues().size(), 2);
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    QVERIFY(report(device, events, {"DevA.1"}));
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    QVERIFY(report(device, events, {"DevA.2"}));
    QTRY_COMPARE(rig.modeChange()->styleSheet(), kIdle);
}

void TestChangeFaults::reportBeforeTheNewValue()
{
    Rig rig;
    StarsPeer *device = openWindow(rig, 5);
    QVERIFY(device);
    // The device is on its way: asked, it still reads 0.
    device->takesSetValues = false;
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    startChange(rig, kTargetMode);

    // The batch reports done while its values still read 0; the next batch goes
    // out all the same, and the values follow later.
    QVERIFY(report(device, events, addresses(1, 4)));
    QCOMPARE(rig.sentSetValues(), setValues(addresses(1, 5), "1"));
    QCOMPARE(rig.value(2, ChannelTable::CurrentColumn)->text(), QStringLiteral("0"));
    // Every batch has reported, but the channels are not there yet: the change is
    // not completed until they are.
    QVERIFY(device->roundTrip());
    const qsizetype reads = device->commands("GetValue").size();
    QVERIFY(report(device, events, {"DevA.5"}));
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    QVERIFY(rig.body->isVerifying());
    // Each channel sent that has told no value since is asked for it, once.
    QTRY_COMPARE(device->commands("GetValue").size(), reads + 5);
    QVERIFY(device->roundTrip());
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    QVERIFY(report(device, events, addresses(1, 4), "ChangedValue 1"));
    QCOMPARE(rig.modeChange()->styleSheet(), kRunning);
    QVERIFY(report(device, events, {"DevA.5"}, "ChangedValue 1"));
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    QVERIFY2(rig.logLines().last().startsWith("Mode change completed: 5 channels in 2 batches, "),
             qPrintable(rig.logLines().last()));
    for (int r = 0; r < 5; ++r)
        QCOMPARE(rig.value(2 + r, ChannelTable::CurrentColumn)->text(), QStringLiteral("1"));

    // Now every channel is where it should be: a second change sends nothing.
    rig.takeSent();
    startChange(rig, kTargetMode);
    QCOMPARE(rig.sentSetValues(), QStringList());
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
}

void TestChangeFaults::smallerFileLoadedDuringChange()
{
    Rig rig;
    StarsPeer *device = openWindow(rig, 9);
    QVERIFY(device);
    // The channels still read 0 when the new file is loaded.
    device->takesSetValues = false;
    // The load button waits for the end of a change; a load dialog opened before it
    // is still there to pick a file from.
    auto *loadDialog = fileDialog<SelectLoadFileDialog>(rig);
    QVERIFY(loadDialog);
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    startChange(rig, kTargetMode);
    QVERIFY(report(device, events, addresses(1, 4)));
    QCOMPARE(rig.sentSetValues().size(), 8); // the second batch is awaited

    // A file of one channel replaces the nine while the change stands at channel 8.
    const QString small = rig.writeModes(QStringLiteral("small.csv"), modesFile(1));
    Q_EMIT loadDialog->fileSelected(small);
    QCOMPARE(rig.modeChange()->styleSheet(), kIdle);
    QTRY_COMPARE(rig.value(2, ChannelTable::CurrentColumn)->text(), QStringLiteral("0"));
    QVERIFY(rig.logLines().contains(
        QStringLiteral("Mode change abandoned: the mode definitions were reloaded.")));

    // The old batch's reports reach nothing; a change on the new file runs.
    rig.takeSent();
    QVERIFY(report(device, events, addresses(5, 8)));
    QCOMPARE(rig.sentSetValues(), QStringList());
    device->takesSetValues = true;
    startChange(rig, kTargetMode);
    QCOMPARE(rig.sentSetValues(), setValues({"DevA.1"}, "1"));
    QVERIFY(report(device, events, {"DevA.1"}));
    QTRY_COMPARE(rig.modeChange()->styleSheet(), kIdle);
}

void TestChangeFaults::windowDestroyedWithBatchesToCome()
{
    Rig rig;
    StarsPeer *device = openWindow(rig, 9);
    QVERIFY(device);
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    startChange(rig, kTargetMode);
    QCOMPARE(rig.sentSetValues().size(), 4);

    // The reports are on their way when the window is closed and destroyed.
    for (const QString &address : addresses(1, 4))
        device->sendEvent(address, "ChangedIsBusy 0");
    rig.body->close();
    rig.sent.reset();
    rig.body.reset();
    QVERIFY(device->roundTrip());
    QTRY_VERIFY(!rig.relay->nodeNames().contains(kNode));
    QCOMPARE(device->commands("SetValue").size(), 4);
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<Body *>(widget));
}

QTEST_MAIN(TestChangeFaults)
#include "test_changefaults.moc"
