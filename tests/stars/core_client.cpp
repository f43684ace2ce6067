// The Stars client in a program without widgets: linked with Qt Core, Network and
// Test only, it logs in to the bundled relay, answers another node's Hello and
// hands events to its sink, whatever is connected to its signals.

#include "sim/relay.h"
#include "stars/starsclient.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWait = 5000;

// Whether a library of that name is mapped into this process.
bool mapped(const QByteArray &library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true; // unreadable: claim the worst, so that the check fails
    return maps.readAll().contains(library);
}

struct Sink : EventSink
{
    QStringList plain;
    QStringList parsed;
    void plainEvent(const AMsgHead &head) override
    {
        plain << QString::fromLatin1(head.fromFull.data(), head.fromFull.size()) + u' ' +
                     QString::fromLatin1(head.val.data(), head.val.size());
    }
    void parsedEvent(const AMsg &msg) override { parsed << msg.fromFull + u' ' + msg.val; }
};

} // namespace

class TestStarsClientCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noWidgetsNorGui();
    void logsInAndAnswersHello();
    void sinkTakesEveryEvent();

private:
    bool login(StarsClient &client, const QString &name);

    QTemporaryDir dir;
    Relay relay;
    QString keyFile;
};

void TestStarsClientCore::initTestCase()
{
    QVERIFY(dir.isValid());
    keyFile = dir.filePath(QStringLiteral("nodes.key"));
    QFile file(keyFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("k0\nk1\nk2\n");
    file.close();
    relay.setKeys({QStringLiteral("k0"), QStringLiteral("k1"), QStringLiteral("k2")});
    QVERIFY2(relay.listen(QHostAddress::LocalHost, 0), qPrintable(relay.errorString()));
}

bool TestStarsClientCore::login(StarsClient &client, const QString &name)
{
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(relay.serverPort());
    client.setName(name);
    client.setKeyFile(keyFile);
    client.connectToStars();
    return QTest::qWaitFor([&client] { return client.isConnected(); }, kWait);
}

void TestStarsClientCore::noWidgetsNorGui()
{
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
    QVERIFY(!mapped("libQt6Widgets"));
    QVERIFY(!mapped("libQt6Gui"));
}

void TestStarsClientCore::logsInAndAnswersHello()
{
    StarsClient a;
    StarsClient b;
    QSignalSpy states(&a, &StarsClient::stateChanged);
    QSignalSpy ready(&a, &StarsClient::starsIsReady);
    QVERIFY(login(a, QStringLiteral("alpha")));
    QVERIFY(login(b, QStringLiteral("beta")));
    QCOMPARE(ready.count(), 1);
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(0).at(0).value<StarsClient::State>(), StarsClient::Connecting);
    QCOMPARE(states.at(1).at(0).value<StarsClient::State>(), StarsClient::Connected);

    QSignalSpy answers(&a, &StarsClient::anyAns);
    QSignalSpy asksOfB(&b, &StarsClient::anyAsk);
    a.sendCmd(QString(), QStringLiteral("beta"), QStringLiteral("Hello"));
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kWait);
    const AMsg reply = answers.at(0).at(0).value<AMsg>();
    QCOMPARE(reply.line, QStringLiteral("beta>alpha @Hello Hello! I am beta. Nice to meet you!"));
    QCOMPARE(reply.kind, int(KindAns));
    QCOMPARE(reply.cmdId, int(CmdHello));
    // The node's own command is answered by the client and goes no further.
    QCOMPARE(asksOfB.count(), 0);

    QSignalSpy notReady(&a, &StarsClient::starsIsNotReady);
    a.connectToStars();
    QTRY_COMPARE_WITH_TIMEOUT(notReady.count(), 1, kWait);
    QCOMPARE(a.state(), StarsClient::Disconnected);
}

// The sink takes the plain events from their bytes and the others parsed; a receiver
// of anyEvent gets them only while the client is asked for every message, and the
// sink's share stays the same.
void TestStarsClientCore::sinkTakesEveryEvent()
{
    StarsClient sender;
    StarsClient taker;
    QVERIFY(login(sender, QStringLiteral("dev")));
    QVERIFY(login(taker, QStringLiteral("viewer")));
    Sink sink;
    taker.setEventSink(&sink);
    QSignalSpy events(&taker, &StarsClient::anyEvent);
    QSignalSpy subscribed(&taker, &StarsClient::anyAns);
    taker.sendCmd(QString(), QStringLiteral("System"), QStringLiteral("flgon dev"));
    QTRY_COMPARE_WITH_TIMEOUT(subscribed.count(), 1, kWait);

    sender.sendEvent(QStringLiteral("ch1"), QStringLiteral("ChangedValue 5"));
    sender.sendEvent(QStringLiteral("ch1"), QStringLiteral("ChangedValue \"6 7\""));
    QTRY_COMPARE_WITH_TIMEOUT(sink.parsed.size(), 1, kWait);
    QCOMPARE(sink.plain, QStringList{QStringLiteral("dev.ch1 5")});
    QCOMPARE(sink.parsed, QStringList{QStringLiteral("dev.ch1 6 7")});
    QCOMPARE(events.count(), 0);

    taker.setEmitEveryMessage(true);
    sender.sendEvent(QStringLiteral("ch1"), QStringLiteral("ChangedValue 8"));
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, kWait);
    QCOMPARE(events.at(0).at(0).value<AMsg>().line,
             QStringLiteral("dev.ch1>System _ChangedValue 8"));
    QCOMPARE(sink.plain, (QStringList{QStringLiteral("dev.ch1 5"), QStringLiteral("dev.ch1 8")}));
    taker.unsetEventSink(&sink);
}

QTEST_GUILESS_MAIN(TestStarsClientCore)
#include "core_client.moc"
