// The presence probe against a responder on the probe port inside the private
// network namespace. The responder runs in its own thread because probe() blocks
// the test's thread while it waits for the answer.

#include "app/whowm.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

namespace {

// Answers every datagram on the probe port with the configured replies, sent back
// to the datagram's source, and remembers what it received and from where.
class Responder : public QObject
{
    Q_OBJECT

public:
    bool start()
    {
        moveToThread(&thread);
        thread.start();
        bool bound = false;
        QMetaObject::invokeMethod(
            this, [this, &bound] { bound = bindSocket(); }, Qt::BlockingQueuedConnection);
        return bound;
    }

    void stop()
    {
        if (!thread.isRunning())
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                delete socket;
                socket = nullptr;
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    void setReplies(const QList<QByteArray> &r)
    {
        QMutexLocker lock(&mutex);
        replies = r;
    }

    QList<QByteArray> received() const
    {
        QMutexLocker lock(&mutex);
        return payloads;
    }

    quint16 lastSenderPort() const
    {
        QMutexLocker lock(&mutex);
        return senderPort;
    }

private:
    bool bindSocket()
    {
        socket = new QUdpSocket;
        connect(socket, &QUdpSocket::readyRead, this, &Responder::answer);
        return socket->bind(QHostAddress::AnyIPv4, kProbePort,
                            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    }

    void answer()
    {
        while (socket->hasPendingDatagrams()) {
            const QNetworkDatagram d = socket->receiveDatagram();
            QList<QByteArray> toSend;
            {
                QMutexLocker lock(&mutex);
                payloads.append(d.data());
                senderPort = static_cast<quint16>(d.senderPort());
                toSend = replies;
            }
            for (const QByteArray &r : toSend)
                socket->writeDatagram(r, d.senderAddress(), static_cast<quint16>(d.senderPort()));
        }
    }

    QThread thread;
    QUdpSocket *socket = nullptr;
    mutable QMutex mutex;
    QList<QByteArray> replies;
    QList<QByteArray> payloads;
    quint16 senderPort = 0;
};

// Sends datagrams straight to the probe's own socket, as a responder that answers
// late or twice would.
void sendTo(quint16 port, const QList<QByteArray> &datagrams)
{
    QUdpSocket s;
    for (const QByteArray &d : datagrams)
        QCOMPARE(s.writeDatagram(d, QHostAddress(QHostAddress::LocalHost), port), d.size());
}

} // namespace

class TestWhoWM : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void answerIsReturned();
    void noAnswerGivesEmptyText();
    void twoPendingAnswersLastWins();
    void lateAnswerReadFromEventLoop();

private:
    Responder *responder = nullptr;
};

void TestWhoWM::initTestCase()
{
    if (qgetenv("QUARVEL_ISOLATED") != "1")
        QSKIP("sends a UDP broadcast: run inside scripts/isolated");
}

void TestWhoWM::init()
{
    responder = new Responder;
}

void TestWhoWM::cleanup()
{
    if (responder)
        responder->stop();
    delete responder;
    responder = nullptr;
}

void TestWhoWM::answerIsReturned()
{
    QVERIFY(responder->start());
    const QString text = QStringLiteral("Grüße, 応答 42");
    responder->setReplies({text.toUtf8()});

    WhoWM probe;
    QSignalSpy spy(&probe, &WhoWM::withMe);
    QCOMPARE(probe.probe(), text);
    QCOMPARE(spy.count(), 1);

    // Exactly the nine Latin-1 bytes, no terminator or line end.
    const QList<QByteArray> got = responder->received();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first(), QByteArray("WhoWithMe"));
    QCOMPARE(got.first().size(), 9);
}

void TestWhoWM::noAnswerGivesEmptyText()
{
    // No responder bound: the broadcast reaches nobody.
    WhoWM probe;
    QSignalSpy spy(&probe, &WhoWM::withMe);
    QCOMPARE(probe.probe(), QString());
    QCOMPARE(spy.count(), 0);
}

void TestWhoWM::twoPendingAnswersLastWins()
{
    QVERIFY(responder->start());
    WhoWM probe;
    QSignalSpy spy(&probe, &WhoWM::withMe);

    // A silent first round tells us the probe's source port.
    QCOMPARE(probe.probe(), QString());
    QTRY_COMPARE(responder->received().size(), 1);
    const quint16 port = responder->lastSenderPort();
    QVERIFY(port != 0);

    // Both answers wait in the socket before the next probe reads it; no event
    // loop runs in between.
    sendTo(port, {QByteArray("first"), QByteArray("second")});
    QCOMPARE(probe.probe(), QStringLiteral("second"));
    QCOMPARE(spy.count(), 2);
}

void TestWhoWM::lateAnswerReadFromEventLoop()
{
    QVERIFY(responder->start());
    WhoWM probe;
    QSignalSpy spy(&probe, &WhoWM::withMe);

    const QString first = probe.probe();
    QCOMPARE(first, QString());
    QTRY_COMPARE(responder->received().size(), 1);

    sendTo(responder->lastSenderPort(), {QByteArray("late")});
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(first, QString());

    // The buffer is not cleared: a later probe with no answer returns the last one.
    QCOMPARE(probe.probe(), QStringLiteral("late"));
    QCOMPARE(spy.count(), 1);
}

QTEST_GUILESS_MAIN(TestWhoWM)
#include "test_whowm.moc"
