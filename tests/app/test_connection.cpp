// The window's connection to Stars on the relay: it comes back by itself after the
// relay restarts and reads the values again, a disconnect click keeps it away, the
// relay's refusal of a name in use is shown and not tried again, and the Verbose
// box shows the traffic.

#include "test_body_fixture.h"

using namespace fixture;

namespace {

const QByteArray kModes = "MODE_NAME,,,,,,High,Low\n"
                          "DEF_ID,ID,Name,Group,Driver,Ch,h,l\n"
                          "DEF,1,n1,G,DevA,1,1,0\n";

int countStarting(const QStringList &lines, const QString &start)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.startsWith(start) ? 1 : 0;
    return n;
}

} // namespace

class TestConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { resetConfig(); }
    void comesBackAndReadsAgain();
    void nameInUseIsNotRetried();
    void verbose_data();
    void verbose();
};

void TestConnection::comesBackAndReadsAgain()
{
    Rig rig;
    QVERIFY(rig.relayOk);
    const quint16 port = rig.relay->serverPort();
    StarsPeer *device = rig.addDevice("DevA");
    device->setValue("DevA.1", "0");
    QTRY_VERIFY(device->loggedIn);
    rig.makeBody(rig.writeModes("modes.csv", kModes), {{"STARS_RECONNECT", "0.2"}});
    rig.body->show();
    QTRY_COMPARE(rig.value(2, ChannelTable::CurrentColumn)->text(), QStringLiteral("0"));
    QSignalSpy scheduled(rig.stars, &Stars::reconnectScheduled);

    // The relay goes with every connection; attempts follow at doubling waits.
    rig.relay.reset();
    QTRY_VERIFY_WITH_TIMEOUT(scheduled.count() >= 2, 10000);
    QCOMPARE(scheduled.at(0).at(0).toInt(), 200);
    QCOMPARE(scheduled.at(1).at(0).toInt(), 400);
    const QString lost = QStringLiteral("Connection to Stars lost [127.0.0.1:%1]: ").arg(port);
    QCOMPARE(countStarting(rig.logLines(), lost), 1);
    QVERIFY(rig.logLines().contains(
        lost + QStringLiteral("The remote host closed the connection; trying again every 0.2 s.")));
    QVERIFY(!rig.stars->isConnected());

    // It comes back on the same port, with the device, which moved meanwhile.
    rig.relay = std::make_unique<Relay>();
    rig.relay->setKeys(kKeys);
    rig.relay->setFixedChallenge(1);
    QVERIFY(rig.relay->listen(QHostAddress::LocalHost, port));
    rig.devices.clear();
    device = rig.addDevice("DevA");
    device->setValue("DevA.1", "7");
    QTRY_VERIFY(device->loggedIn);
    QTRY_VERIFY_WITH_TIMEOUT(rig.stars->isConnected(), 10000);
    QTRY_COMPARE(rig.value(2, ChannelTable::CurrentColumn)->text(), QStringLiteral("7"));
    QCOMPARE(rig.logLines().filter("Connected to Stars again.").size(), 1);
    // One line for the loss, none for the attempts that failed.
    QCOMPARE(countStarting(rig.logLines(), lost), 1);
    QCOMPARE(countStarting(rig.logLines(), QStringLiteral("Can't connect")), 0);

    // The operator's disconnect: nothing tries again until Connect is clicked.
    scheduled.clear();
    QTest::mouseClick(rig.stars->connectB, Qt::LeftButton);
    QTRY_VERIFY(!rig.stars->isConnected());
    QVERIFY(!rig.stars->reconnectPending());
    QCOMPARE(scheduled.count(), 0);
    QTest::mouseClick(rig.stars->connectB, Qt::LeftButton);
    QTRY_VERIFY(rig.stars->isConnected());
}

// A second node of the same name: the relay's reason, in red, in place of the line
// about the key; not tried again, as the name has to change first.
void TestConnection::nameInUseIsNotRetried()
{
    Rig rig;
    QVERIFY(rig.relayOk);
    StarsPeer *other = rig.addDevice(kNode);
    QTRY_VERIFY(other->loggedIn);
    rig.makeBody(rig.writeModes("modes.csv", kModes), {{"STARS_RECONNECT", "0.2"}});
    const QString refused =
        QStringLiteral("Stars refused the connection: Node name kLindo is in use.");
    QTRY_VERIFY(rig.logLines().contains(refused));
    QTRY_COMPARE(rig.stars->statusL->text(), QStringLiteral("Disconnected"));
    QCOMPARE(rig.logColours().at(rig.logLines().indexOf(refused)), QColor(Qt::red));
    QVERIFY(rig.logLines().filter("probably refused").isEmpty());
    QVERIFY(!rig.stars->reconnectPending());
    QVERIFY(!rig.stars->isConnected());
}

void TestConnection::verbose_data()
{
    QTest::addColumn<bool>("checked");
    QTest::newRow("unchecked") << false;
    QTest::newRow("checked") << true;
}

// A reconnection with Verbose as given: with it, each line both ways, the key masked,
// and the window's own verbose lines; without, nothing, not even formed for a listener.
void TestConnection::verbose()
{
    QFETCH(bool, checked);
    Rig rig;
    QVERIFY(rig.relayOk);
    StarsPeer *device = rig.addDevice("DevA");
    device->setValue("DevA.1", "3");
    QTRY_VERIFY(device->loggedIn);
    rig.makeBody(rig.writeModes("modes.csv", kModes));
    rig.body->show();
    rig.body->findChild<QCheckBox *>("ShowLog_")->setChecked(true);
    QTRY_COMPARE(rig.value(2, ChannelTable::CurrentColumn)->text(), QStringLiteral("3"));
    auto *box = rig.body->findChild<QCheckBox *>("Verbose");
    QVERIFY(box);
    QCOMPARE(box->isChecked(), false);
    if (checked)
        QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(box->isChecked(), checked);
    QSignalSpy vlogs(rig.stars, &Stars::vlog);

    QTest::mouseClick(rig.stars->connectB, Qt::LeftButton);
    QTRY_VERIFY(!rig.stars->isConnected());
    device->setValue("DevA.1", "4");
    QTest::mouseClick(rig.stars->connectB, Qt::LeftButton);
    QTRY_COMPARE(rig.value(2, ChannelTable::CurrentColumn)->text(), QStringLiteral("4"));
    Q_EMIT rig.body->sigVLog(QStringLiteral("window detail"));

    const QStringList lines = rig.logLines();
    const QStringList traffic = lines.filter(QRegularExpression("^msg (from|to) stars\\["));
    if (!checked) {
        QCOMPARE(traffic, QStringList());
        QCOMPARE(vlogs.count(), 0);
        QVERIFY(!lines.contains("window detail"));
        return;
    }
    QVERIFY(traffic.contains("msg to stars[kLindo ********]"));
    QVERIFY(traffic.contains("msg from stars[System>kLindo Ok:]"));
    QVERIFY(traffic.contains("msg to stars[kLindo>DevA.1 GetValue]"));
    QVERIFY(traffic.contains("msg from stars[DevA.1>kLindo @GetValue 4]"));
    QVERIFY(lines.contains("window detail"));
    for (const QString &key : kKeys) {
        for (const QString &line : lines)
            QVERIFY2(!line.contains(key), qPrintable(line));
    }
}

QTEST_MAIN(TestConnection)
#include "test_connection.moc"
