// The Stars panel against a server that misbehaves: it closes the connection at
// each step of the authentication and between two lines, says nothing after the
// challenge, and sends bytes that are no proper lines or lines beyond the bound.
// The panel must end in a state it can leave with the connect button, and handle
// every complete line within the bound.

#include "faultfixture.h"

#include "stars/connectstat.h"

#include <QPushButton>

using namespace faults;

namespace {

const QString kRefused = QStringLiteral("the key was probably refused");
const QString kLongLine =
    QStringLiteral("Connection to Stars closed: a line longer than 4 MiB arrived without its end.");

int countContaining(const QSignalSpy &logs, const QString &part)
{
    int n = 0;
    for (const auto &call : logs)
        n += call.at(0).toString().contains(part) ? 1 : 0;
    return n;
}

} // namespace

class TestStreamFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closedDuringAuthentication_data();
    void closedDuringAuthentication();
    void silentAfterChallenge();
    void closedBetweenTwoLines();
    void oddBytes_data();
    void oddBytes();
    void hugeLine_data();
    void hugeLine();
    void manyLinesInOneRead();
};

void TestStreamFaults::closedDuringAuthentication_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("waitForKey");
    QTest::newRow("before the challenge") << QByteArray() << false;
    QTest::newRow("inside the challenge line") << QByteArray("12") << false;
    QTest::newRow("after the key, before the acceptance") << QByteArray("1\n") << true;
    QTest::newRow("inside the acceptance line") << QByteArray("1\nSystem>kLindo Ok") << true;
}

void TestStreamFaults::closedDuringAuthentication()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, waitForKey);

    StarsLink link;
    QSignalSpy ready(&link.stars, &Stars::starsIsReady);
    QSignalSpy notReady(&link.stars, &Stars::starsIsNotReady);
    QSignalSpy logs(&link.stars, &Stars::log);
    QVERIFY(link.open());
    if (!sent.isEmpty())
        link.send(sent);
    if (waitForKey)
        QTRY_COMPARE_WITH_TIMEOUT(link.lines.size(), 1, kWait);
    link.peer->disconnectFromHost();

    QTRY_COMPARE_WITH_TIMEOUT(notReady.count(), 1, kWait);
    QCOMPARE(ready.count(), 0);
    // Once a key went out, the close says that it was probably refused; before, not.
    QCOMPARE(countContaining(logs, kRefused), waitForKey ? 1 : 0);
    QCOMPARE(link.stars.statusL->text(), QStringLiteral("Disconnected"));
    QCOMPARE(link.stars.connectB->text(), QStringLiteral("Connect"));

    // The button starts afresh, and a server that behaves gets the node in.
    QTest::mouseClick(link.stars.connectB, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(link.connections, 2, kWait);
    link.lines.clear();
    link.send("1\n");
    QTRY_COMPARE_WITH_TIMEOUT(link.lines, QStringList{"kLindo second-key"}, kWait);
    link.send("System>kLindo Ok:\n");
    QTRY_VERIFY_WITH_TIMEOUT(link.stars.isConnected(), kWait);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(countContaining(logs, kRefused), waitForKey ? 1 : 0);
}

void TestStreamFaults::silentAfterChallenge()
{
    StarsLink link;
    QSignalSpy ready(&link.stars, &Stars::starsIsReady);
    QSignalSpy logs(&link.stars, &Stars::log);
    QVERIFY(link.open());
    link.send("0\n");
    QTRY_COMPARE_WITH_TIMEOUT(link.lines, QStringList{"kLindo first-key"}, kWait);

    // Nothing comes: the panel waits without blocking, shows it, and sends nothing
    // more. A round of the event loop with a timer proves the window still runs.
    QCOMPARE(link.stars.statusL->text(), QStringLiteral("Connecting"));
    bool timerRan = false;
    QTimer::singleShot(0, &link.stars, [&] { timerRan = true; });
    QTRY_VERIFY(timerRan);
    QCOMPARE(link.lines.size(), 1);
    QCOMPARE(ready.count(), 0);
    QVERIFY(!link.stars.isConnected());

    // The operator gives up on it: the click drops the silent connection and
    // starts a new one.
    QPointer<QTcpSocket> silent = link.peer.get();
    QTest::mouseClick(link.stars.connectB, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(link.connections, 2, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(silent->state(), QAbstractSocket::UnconnectedState, kWait);
    link.lines.clear();
    link.send("1\n");
    QTRY_COMPARE_WITH_TIMEOUT(link.lines.size(), 1, kWait);
    link.send("System>kLindo Ok:\n");
    QTRY_VERIFY_WITH_TIMEOUT(link.stars.isConnected(), kWait);
    // The operator ended that attempt, not Stars.
    QCOMPARE(countContaining(logs, kRefused), 0);
}

void TestStreamFaults::closedBetweenTwoLines()
{
    StarsLink link;
    QVERIFY(link.login());
    QSignalSpy events(&link.stars, &Stars::anyEvent);
    QSignalSpy notReady(&link.stars, &Stars::starsIsNotReady);

    // One whole line, then half of the next, then the server is gone.
    link.send("dev.a>kLindo _ChangedValue 1\ndev.a>kLindo _ChangedValue 2");
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, kWait);
    link.peer->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(notReady.count(), 1, kWait);

    QCOMPARE(events.count(), 1);
    QCOMPARE(events.at(0).at(0).value<AMsg>().val, QStringLiteral("1"));
    QVERIFY(!link.stars.isConnected());

    // The half line is not carried over into the next connection.
    QVERIFY(link.login());
    link.send("dev.a>kLindo _ChangedValue 3\n");
    QVERIFY(link.barrier());
    QCOMPARE(events.count(), 2);
    QCOMPARE(events.at(1).at(0).value<AMsg>().line, QStringLiteral("dev.a>kLindo _ChangedValue 3"));
}

void TestStreamFaults::oddBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("val");
    QTest::newRow("NUL inside the value")
        << QByteArray("dev>kLindo _ChangedValue 1\0002\n", 29) << QStringLiteral(u"1\u00002");
    QTest::newRow("NUL bytes only, then a line")
        << QByteArray("\0\0\0\n\0 x\n", 8) + "dev>kLindo _ChangedValue 5\n"
        << QStringLiteral("5");
    QTest::newRow("invalid UTF-8 in the value")
        << QByteArray("dev>kLindo _ChangedValue \xff\xfe\xc3\n")
        << QStringLiteral(u"\ufffd\ufffd\ufffd");
    QTest::newRow("invalid UTF-8 line, then a line")
        << QByteArray("\xc0\xaf\xed\xa0\x80 >>\n\xf8\x88\x80\x80\x80\ndev>kLindo _ChangedValue 7\n")
        << QStringLiteral("7");
    QTest::newRow("lone carriage returns")
        << QByteArray("\r\r\rdev>kLindo _Changed\rValue 8\r\n") << QStringLiteral("8");
}

void TestStreamFaults::oddBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, val);

    StarsLink link;
    QVERIFY(link.login());
    QSignalSpy events(&link.stars, &Stars::anyEvent);
    link.send(bytes);
    QVERIFY(link.barrier());

    QCOMPARE(events.count(), 1);
    const AMsg msg = events.at(0).at(0).value<AMsg>();
    QCOMPARE(msg.fromFull, QStringLiteral("dev"));
    QCOMPARE(msg.cmdId, int(CmdChangedValue));
    QCOMPARE(msg.val, val);
    QVERIFY(link.stars.isConnected());
}

namespace {

enum Stage { BeforeChallenge, AfterKey, LoggedIn };

} // namespace

void TestStreamFaults::hugeLine_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("size"); // of the line without its line feed; 0: endless
    QTest::addColumn<bool>("lineFeed");
    QTest::addColumn<bool>("handled");

    constexpr int kMax = int(Stars::kMaxLineBytes);
    constexpr int k16MiB = 16 * 1024 * 1024;
    QTest::newRow("at the bound, with its line feed") << int(LoggedIn) << kMax << true << true;
    QTest::newRow("one byte over, with its line feed")
        << int(LoggedIn) << kMax + 1 << true << false;
    QTest::newRow("16 MiB with its line feed") << int(LoggedIn) << k16MiB << true << false;
    QTest::newRow("16 MiB without its line feed") << int(LoggedIn) << k16MiB << false << false;
    QTest::newRow("without end, in chunks") << int(LoggedIn) << 0 << false << false;
    QTest::newRow("in place of the challenge") << int(BeforeChallenge) << k16MiB << false << false;
    QTest::newRow("in place of the acceptance") << int(AfterKey) << k16MiB << true << false;
}

void TestStreamFaults::hugeLine()
{
    QFETCH(int, stage);
    QFETCH(int, size);
    QFETCH(bool, lineFeed);
    QFETCH(bool, handled);

    StarsLink link;
    QSignalSpy events(&link.stars, &Stars::anyEvent);
    QSignalSpy notReady(&link.stars, &Stars::starsIsNotReady);
    QSignalSpy logs(&link.stars, &Stars::log);
    if (stage == LoggedIn) {
        QVERIFY(link.login());
    } else {
        QVERIFY(link.open());
        if (stage == AfterKey) {
            link.send("1\n");
            QTRY_COMPARE_WITH_TIMEOUT(link.lines.size(), 1, kWait);
        }
    }
    const int logsBefore = logs.count();

    // A whole line first, in the same write: it is handled as usual.
    QByteArray bytes = stage == LoggedIn ? "dev>kLindo _ChangedValue 1\n" : "";
    const QByteArray head = "dev>kLindo _ChangedValue ";
    if (size > 0)
        bytes += head + QByteArray(size - head.size(), 'x') + (lineFeed ? "\n" : "");
    // After a line that must close the connection, a line that a panel which took
    // it would answer: a fault shows at once instead of after the wait.
    const QByteArray probe = "\nsync>kLindo Help probe\n";
    const QString probeAnswer = QStringLiteral("kLindo>sync @Help Er: Command [probe] not found.");
    if (size > 0 && !handled)
        bytes += probe;
    const QPointer<QTcpSocket> peer = link.peer.get();
    peer->write(bytes);
    bytes.clear();

    // Without end: the server sends bytes without a line feed in bounded chunks for
    // as long as the connection lasts, up to a budget the panel must never take.
    constexpr qint64 kChunk = 64 * 1024;
    constexpr qint64 kBudget = 64 * 1024 * 1024;
    qint64 sent = 0;
    QMetaObject::Connection more;
    if (size == 0) {
        auto sendMore = [&] {
            if (peer->state() == QAbstractSocket::ConnectedState && sent < kBudget &&
                peer->bytesToWrite() < kChunk) {
                peer->write(QByteArray(kChunk, 'x'));
                sent += kChunk;
            }
        };
        more = connect(peer, &QTcpSocket::bytesWritten, peer, sendMore);
        sendMore();
    }

    if (handled) {
        QVERIFY(link.barrier());
        QCOMPARE(events.count(), 2);
        QCOMPARE(events.at(1).at(0).value<AMsg>().val.size(), size - head.size());
        QVERIFY(link.stars.isConnected());
        QCOMPARE(logs.count(), logsBefore);
        return;
    }

    QTRY_VERIFY_WITH_TIMEOUT(notReady.count() > 0 || link.lines.contains(probeAnswer) ||
                                 (sent >= kBudget && peer->bytesToWrite() == 0),
                             kWait);
    disconnect(more);
    QCOMPARE(notReady.count(), 1);
    QCOMPARE(events.count(), stage == LoggedIn ? 1 : 0);
    // One line, and neither a lost session nor a refused key: the close was ours.
    QStringList newLogs;
    for (int i = logsBefore; i < logs.count(); ++i)
        newLogs << logs.at(i).at(0).toString();
    QCOMPARE(newLogs, QStringList{kLongLine});
    QCOMPARE(logs.last().at(1).value<QColor>(), QColor(Qt::black));
    QVERIFY(!link.stars.isConnected());
    QCOMPARE(link.stars.statusL->text(), QStringLiteral("Disconnected"));
    if (size == 0)
        QVERIFY2(sent < kBudget, "the panel took the whole budget without closing");
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWait);

    // The button connects anew, and a server that behaves gets the node in.
    QTest::mouseClick(link.stars.connectB, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(link.connections, 2, kWait);
    link.lines.clear();
    link.send("1\n");
    QTRY_COMPARE_WITH_TIMEOUT(link.lines, QStringList{"kLindo second-key"}, kWait);
    link.send("System>kLindo Ok:\n");
    QTRY_VERIFY_WITH_TIMEOUT(link.stars.isConnected(), kWait);
    QCOMPARE(countContaining(logs, kLongLine), 1);
}

void TestStreamFaults::manyLinesInOneRead()
{
    StarsLink link;
    QVERIFY(link.login());
    QSignalSpy events(&link.stars, &Stars::anyEvent);
    QSignalSpy asks(&link.stars, &Stars::sendingAnsToStars);

    // 100,000 lines written at once: events, and every thousandth a Hello that the
    // node answers. All are handled, in order.
    constexpr int kLines = 100000;
    QByteArray burst;
    burst.reserve(kLines * 32);
    for (int i = 0; i < kLines; ++i) {
        if (i % 1000 == 999)
            burst += "peer>kLindo Hello\n";
        else
            burst += "dev>kLindo _ChangedValue " + QByteArray::number(i) + '\n';
    }
    link.send(burst);
    QVERIFY(link.barrier());

    QCOMPARE(events.count(), kLines - kLines / 1000);
    QCOMPARE(events.first().at(0).value<AMsg>().val, QStringLiteral("0"));
    QCOMPARE(events.last().at(0).value<AMsg>().val, QString::number(kLines - 2));
    QCOMPARE(asks.count(), kLines / 1000 + 1); // the barrier's answer too
    QVERIFY(link.stars.isConnected());
}

QTEST_MAIN(TestStreamFaults)
#include "test_streamfaults.moc"
