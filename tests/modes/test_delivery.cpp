// Replies and events reach the channels of the sender's address only, in file
// order, through a Stars client connected to a loopback server; channels deleted
// or created while a message is handled; and the place of the channels among the
// client's other receivers after a reload.

#include "modes/def.h"
#include "modes/channeltable.h"
#include "stars/stars.h"
#include "tests/support/starsserver.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

const QString kNode = QStringLiteral("qv");

} // namespace

class TestDelivery : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void onlyTheSendersChannelsInFileOrder_data();
    void onlyTheSendersChannelsInFileOrder();
    void aWatcherSeesEveryEventBesideTheChannels();
    void channelsDeletedOrCreatedWhileHandled();

private:
    Def *addDef(const QString &driver, const QString &ch);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<StarsServer> server;
    std::unique_ptr<Stars> stars;
    std::vector<QPointer<Def>> defs;
};

void TestDelivery::init()
{
    dir = std::make_unique<QTemporaryDir>();
    server = std::make_unique<StarsServer>();
    server->takeEach("7\n", kNode);
    QVERIFY(server->server.isListening());
    stars = std::make_unique<Stars>();
    stars->hostLE->setText(QStringLiteral("127.0.0.1"));
    stars->portLE->setText(QString::number(server->server.serverPort()));
    stars->nameOnStarsLE->setText(kNode);
    const QString keyFile = dir->filePath(QStringLiteral("key"));
    QFile file(keyFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("k0\n");
    file.close();
    stars->keyFileLE->setText(keyFile);
    QSignalSpy ready(stars.get(), &Stars::starsIsReady);
    stars->connectToStars();
    QVERIFY(ready.wait());
}

void TestDelivery::cleanup()
{
    for (const QPointer<Def> &def : defs)
        delete def.data();
    defs.clear();
    stars.reset();
    server.reset();
    dir.reset();
}

Def *TestDelivery::addDef(const QString &driver, const QString &ch)
{
    auto *def = new Def(stars->client(), QString::number(defs.size() + 1), QStringLiteral("n"),
                        QStringLiteral("G"), driver, ch);
    def->addModeVal(QStringLiteral("5"));
    defs.push_back(def);
    return def;
}

// The channels take plain events from their bytes, and parsed when a watcher asks for
// every message; lines of another form are parsed always.
void TestDelivery::onlyTheSendersChannelsInFileOrder_data()
{
    QTest::addColumn<bool>("otherReceiver");
    QTest::addColumn<QByteArray>("busyLine");
    QTest::newRow("plain") << false << QByteArray("Dev.a>qv _ChangedIsBusy 1");
    QTest::newRow("plain, a watcher") << true << QByteArray("Dev.a>qv _ChangedIsBusy 1");
    QTest::newRow("quoted") << false << QByteArray("Dev.a>qv _ChangedIsBusy \"1\"");
    QTest::newRow("two spaces") << false << QByteArray("Dev.a>qv  _ChangedIsBusy 1 x");
}

void TestDelivery::onlyTheSendersChannelsInFileOrder()
{
    QFETCH(bool, otherReceiver);
    QFETCH(QByteArray, busyLine);
    Def *first = addDef(QStringLiteral("Dev"), QStringLiteral("a"));
    Def *other = addDef(QStringLiteral("Dev"), QStringLiteral("b"));
    Def *node = addDef(QStringLiteral("Dev"), QString());
    Def *second = addDef(QStringLiteral("Dev"), QStringLiteral("a")); // the same channel twice
    std::unique_ptr<QSignalSpy> events;
    if (otherReceiver) {
        stars->setEmitEveryMessage(true);
        events = std::make_unique<QSignalSpy>(stars.get(), &Stars::anyEvent);
    }

    QStringList finished;
    for (Def *def : {first, other, node, second}) {
        def->moving = true;
        connect(def, &Def::finishMoving, this, [&finished, def] { finished << def->id; });
    }
    server->sendLine(busyLine);
    server->sendLine("Dev.a>qv @GetValue 5");
    QTRY_COMPARE(second->currentText(), QStringLiteral("5"));
    QCOMPARE(finished, (QStringList{first->id, second->id}));
    QCOMPARE(first->currentText(), QStringLiteral("5"));
    QCOMPARE(ChannelTable::valueColourOf(*first, ChannelTable::FirstModeColumn),
             ChannelTable::Colour::Equal);
    QCOMPARE(other->currentText(), QStringLiteral("--"));
    QCOMPARE(node->currentText(), QStringLiteral("--"));
    QVERIFY(other->moving);
    QVERIFY(node->moving);

    // The node alone is an address of its own.
    server->sendLine("Dev>qv @GetValue 3");
    QTRY_COMPARE(node->currentText(), QStringLiteral("3"));
    QCOMPARE(other->currentText(), QStringLiteral("--"));
    QCOMPARE(first->currentText(), QStringLiteral("5"));
    server->sendLine("Dev>qv _ChangedValue 4");
    QTRY_COMPARE(node->currentText(), QStringLiteral("4"));
    QCOMPARE(first->currentText(), QStringLiteral("5"));
    if (events)
        QCOMPARE(events->count(), 2);
}

// The channels take every event whatever receives the client's signals: a receiver
// that has not asked for every message gets none of theirs, a watcher that has gets
// each, and once it has stopped asking the channels still take every event.
void TestDelivery::aWatcherSeesEveryEventBesideTheChannels()
{
    Def *def = addDef(QStringLiteral("Dev"), QStringLiteral("a"));
    auto receiver = std::make_unique<QObject>();
    QStringList seen;
    connect(stars.get(), &Stars::anyEvent, receiver.get(),
            [&seen](const AMsg &msg) { seen << msg.val; });
    server->sendLine("Dev.a>qv _ChangedValue 1");
    QTRY_COMPARE(def->currentText(), QStringLiteral("1"));
    QCOMPARE(seen, QStringList());

    stars->setEmitEveryMessage(true);
    server->sendLine("Dev.a>qv _ChangedValue 2");
    QTRY_COMPARE(def->currentText(), QStringLiteral("2"));
    QCOMPARE(seen, QStringList{QStringLiteral("2")});

    stars->setEmitEveryMessage(false);
    server->sendLine("Dev.a>qv _ChangedValue 3");
    QTRY_COMPARE(def->currentText(), QStringLiteral("3"));
    QCOMPARE(seen, QStringList{QStringLiteral("2")});
}

void TestDelivery::channelsDeletedOrCreatedWhileHandled()
{
    Def *first = addDef(QStringLiteral("Dev"), QStringLiteral("a"));
    QPointer<Def> doomed = addDef(QStringLiteral("Dev"), QStringLiteral("a"));
    QPointer<Def> late;
    first->moving = true;
    connect(first, &Def::finishMoving, this, [&] {
        delete doomed.data();
        late = addDef(QStringLiteral("Dev"), QStringLiteral("a"));
    });

    server->sendLine("Dev.a>qv _ChangedIsBusy 1");
    QTRY_VERIFY(late);
    QVERIFY(!doomed);
    // The channel created while the event was handled did not get that event...
    QVERIFY(!late->isBusy());
    // ...but gets the next one, as does the first.
    server->sendLine("Dev.a>qv _ChangedValue 8");
    QTRY_COMPARE(late->currentText(), QStringLiteral("8"));
    QCOMPARE(first->currentText(), QStringLiteral("8"));
}

QTEST_MAIN(TestDelivery)
#include "test_delivery.moc"
