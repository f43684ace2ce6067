// The relay and its simulated device nodes, in this process, spoken to over
// loopback sockets by small clients: authentication, routing, System's
// commands, event forwarding, the devices and their fault settings.

#include "sim/linelog.h"
#include "sim/relay.h"
#include "sim/simnode.h"
#include "sim/simulator.h"
#include "tests/support/starspeer.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

// The challenge number selects a key by its remainder: 7 % 3 = 1 gives "beta two". That key holds
// a space, so a login answer has to be split at its first space only, with the whole rest taken as
// the key.
const QStringList kKeys = {QStringLiteral("alpha"), QStringLiteral("beta two"),
                           QStringLiteral("gamma")};
// QUARVEL_TEST_DATA has to be a string literal supplied by the build, because it is joined to the
// path by literal concatenation.
const QString kModes = QStringLiteral(QUARVEL_TEST_DATA "/sim/modes.csv");

// Returns a new value at each call, so a test can change single options without affecting the
// tests that run after it.
SimOptions baseOptions()
{
    SimOptions options;
    // Port 0 lets the system pick a free port, so parallel runs don't collide. Tests must
    // therefore ask sim->port() for the real one.
    options.port = 0;
    options.keys = kKeys;
    options.challenge = 7; // selects "beta two"
    options.modesFile = kModes;
    // With no move time a SetValue reports one value only, the final one. Tests that need steps in
    // between set moveTimeMs and steps themselves.
    options.moveTimeMs = 0;
    options.probeAnswer = false;
    options.quiet = true;
    return options;
}

} // namespace

// Each private slot is one test on a simulator of its own: the test calls start(), connects
// clients, sends lines and compares what comes back. A slot ending in _data fills the rows for the
// slot of the same name, which Qt Test then runs once per row.
class TestRelay : public QObject
{
    Q_OBJECT

private:
    // Null until a test has called start() or built the simulator itself, so client() must not be
    // called earlier.
    std::unique_ptr<Simulator> sim;

    // Returns false if the simulator refuses its options. The object is kept even then, so that a
    // test can read errorString() from it.
    bool start(const SimOptions &options = baseOptions())
    {
        sim = std::make_unique<Simulator>(options);
        return sim->start();
    }

    // A logged-in client, kept alive by the caller.
    std::unique_ptr<StarsPeer> client(const QString &name)
    {
        // The peer is given kKeys, so this helper suits only a relay that runs with the same keys
        // in the same order.
        auto c = std::make_unique<StarsPeer>(name, kKeys);
        // Null tells the caller that login failed. QVERIFY can't be used here, since on failure it
        // executes a plain return, which a function with a result doesn't allow. Callers therefore
        // check the pointer with QVERIFY themselves.
        if (!c->login(sim->port()))
            return nullptr;
        return c;
    }

private Q_SLOTS:
    // Qt Test calls this after every test function and every data row, failed ones included, so no
    // node, subscription or value carries over into the next run. Clients are locals of the test
    // and are gone by then.
    void cleanup() { sim.reset(); }

    void login_data();
    void login();
    void emptyKeyIsRefused();
    void randomChallenge();
    void duplicateName();
    void routeBetweenNodes();
    void unknownNode();
    void senderMustBeItself();
    void badLines_data();
    void badLines();
    void listNodes();
    void flgonForwarding();
    void getValue_data();
    void getValue();
    void deviceErrors();
    void setValueImmediate();
    void setValueStepped();
    void setValueNotANumber_data();
    void setValueNotANumber();
    void neverBusy();
    void slowReply();
    void dropOnSet();
    void stopShort();
    void stayBusy();
    void floodReportsPresentValues();
    void unknownFaultAddress_data();
    void unknownFaultAddress();
    void splitAndBatchedLines();
    void overlongLine();
    void logHidesKeys();
};

// Each row gives the bytes sent as the answer to challenge 7, the exact reply, and whether the
// connection may live on.
void TestRelay::login_data()
{
    // Raw bytes, not a string, so that a row controls its own line end and spacing.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("right key") << QByteArray("kLindo beta two\n") << "System>kLindo Ok:" << true;
    // The carriage return has to be dropped before the comparison, or the key would read "beta
    // two" plus one more character and be refused.
    QTest::newRow("right key, CRLF")
        << QByteArray("kLindo beta two\r\n") << "System>kLindo Ok:" << true;
    // "alpha" is in the key list, but at index 0, while 7 % 3 selects index 1. Knowing some key of
    // the list isn't enough.
    QTest::newRow("key of another challenge")
        << QByteArray("kLindo alpha\n") << "System>kLindo Er: Key refused." << false;
    QTest::newRow("key with a different space")
        << QByteArray("kLindo beta  two\n") << "System>kLindo Er: Key refused." << false;
    QTest::newRow("no key") << QByteArray("kLindo\n") << "System>kLindo Er: Key refused." << false;
    // '>' parts sender from receiver in a message line and '.' parts node from channel, so a name
    // holding either could not be addressed. The reply goes to "?" because there is no usable name
    // to send it to.
    QTest::newRow("name with >") << QByteArray("a>b beta two\n") << "System>? Er: Bad node name."
                                 << false;
    QTest::newRow("name with a dot")
        << QByteArray("a.b beta two\n") << "System>? Er: Bad node name." << false;
    QTest::newRow("empty line") << QByteArray("\n") << "System>? Er: Bad node name." << false;
    // The key is right in this row and the next, so it is the name alone that gets them refused:
    // System is the relay itself, SlitDrv a simulated device.
    QTest::newRow("System") << QByteArray("System beta two\n")
                            << "System>System Er: Node name System is in use." << false;
    QTest::newRow("a simulated node") << QByteArray("SlitDrv beta two\n")
                                      << "System>SlitDrv Er: Node name SlitDrv is in use." << false;
    // The key is checked before the name. With a wrong key the answer is the same whether or not
    // the name is taken, so it doesn't reveal which nodes exist.
    QTest::newRow("a name in use, wrong key")
        << QByteArray("SlitDrv alpha\n") << "System>SlitDrv Er: Key refused." << false;
}

void TestRelay::login()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, reply);
    QFETCH(bool, accepted);
    QVERIFY(start());

    StarsPeer c;
    QVERIFY(c.open(sim->port()));
    QVERIFY(c.waitLines(1));
    // The first line on a new connection is the bare challenge number, before the client has sent
    // anything.
    QCOMPARE(c.lines.first(), QStringLiteral("7"));
    c.sendRaw(answer);
    QVERIFY(c.waitLines(2));
    QCOMPARE(c.lines.at(1), reply);

    // The lines are not cleared here, so the indexes run on: 0 is the challenge, 1 the login
    // reply, 2 the node list. The space before the name in the check makes sure that the whole
    // name matches and not the end of a longer one.
    if (accepted) {
        c.send(QStringLiteral("kLindo>System listnodes"));
        QVERIFY(c.waitLines(3));
        QVERIFY(c.lines.at(2).endsWith(QStringLiteral(" kLindo")));
        QCOMPARE(c.socket.state(), QAbstractSocket::ConnectedState);
    } else {
        // A refusal ends the connection. The count is checked after the close, when no more lines
        // can come, so it proves that the refusal was the last one.
        QVERIFY(c.waitClosed());
        QCOMPARE(c.lines.size(), 2);
        QCOMPARE(sim->relay()->nodeNames().contains(QStringLiteral("kLindo")), false);
    }
}

// The program sends its name and a space when the selected key line is empty;
// that must not count as knowing the key.
void TestRelay::emptyKeyIsRefused()
{
    SimOptions options = baseOptions();
    options.keys = {QStringLiteral("alpha"), QString()};
    // 1 % 2 = 1 selects the second entry, the empty key.
    options.challenge = 1;
    QVERIFY(start(options));

    StarsPeer c;
    QVERIFY(c.open(sim->port()));
    QVERIFY(c.waitLines(1));
    // After the space nothing is left, which equals the selected key. A plain comparison would let
    // this client in, so the relay has to refuse an empty key separately.
    c.sendRaw("kLindo \n");
    QVERIFY(c.waitLines(2));
    QCOMPARE(c.lines.at(1), QStringLiteral("System>kLindo Er: Key refused."));
    QVERIFY(c.waitClosed());
}

void TestRelay::randomChallenge()
{
    SimOptions options = baseOptions();
    // With -1 the relay picks the number itself, so the test has to choose the key as a real
    // client does, by the remainder.
    options.challenge = -1;
    QVERIFY(start(options));

    for (int i = 0; i < 3; ++i) {
        // A new peer for each round, since a challenge is sent once per connection.
        StarsPeer c;
        QVERIFY(c.open(sim->port()));
        QVERIFY(c.waitLines(1));
        bool ok = false;
        const int challenge = c.lines.first().toInt(&ok);
        // The sign matters: in C++ -1 % 3 is -1, which would index outside the key list a few
        // lines below.
        QVERIFY2(ok && challenge >= 0, qPrintable(c.lines.first()));
        // A different name each round, because the relay may not have noticed yet that the
        // previous connection is gone and would then refuse its name as in use.
        const QString name = QStringLiteral("n%1").arg(i);
        c.send(name + u' ' + kKeys.at(challenge % kKeys.size()));
        QVERIFY(c.waitLines(2));
        QCOMPARE(c.lines.at(1), QStringLiteral("System>%1 Ok:").arg(name));
    }
}

void TestRelay::duplicateName()
{
    QVERIFY(start());
    auto first = client(QStringLiteral("kLindo"));
    QVERIFY(first);

    // Done step by step instead of through client(), which would return null on a refusal and lose
    // the reply that is compared here.
    StarsPeer second;
    QVERIFY(second.open(sim->port()));
    QVERIFY(second.waitLines(1));
    second.send(QStringLiteral("kLindo beta two"));
    QVERIFY(second.waitLines(2));
    QCOMPARE(second.lines.at(1), QStringLiteral("System>kLindo Er: Node name kLindo is in use."));
    QVERIFY(second.waitClosed());

    // The first connection keeps its name and works on.
    first->send(QStringLiteral("kLindo>SlitDrv.Width GetValue"));
    QVERIFY(first->waitLines(1));
    QCOMPARE(first->lines.first(), QStringLiteral("SlitDrv.Width>kLindo @GetValue 0"));

    // Once it is gone, the name is free again.
    first->socket.disconnectFromHost();
    QVERIFY(first->waitClosed());
    // waitClosed() shows only the client's side. The relay frees the name when it handles the
    // disconnect itself, which may be a little later, so this polls while the event loop runs.
    QTRY_VERIFY(!sim->relay()->nodeNames().contains(QStringLiteral("kLindo")));
    QVERIFY(client(QStringLiteral("kLindo")));
}

void TestRelay::routeBetweenNodes()
{
    QVERIFY(start());
    auto a = client(QStringLiteral("A"));
    auto b = client(QStringLiteral("B"));
    QVERIFY(a && b);

    // The relay looks only at the node, the part before the first dot, to find the receiver:
    // B.sub.part goes to B. The line itself must arrive unchanged, with its quotes, its channel
    // names and its place in the order.
    a->send(QStringLiteral("A>B hello \"x y\" z"));
    a->send(QStringLiteral("A.ch>B.sub.part Do 1"));
    QVERIFY(b->waitLines(2));
    QCOMPARE(b->lines, QStringList({QStringLiteral("A>B hello \"x y\" z"),
                                    QStringLiteral("A.ch>B.sub.part Do 1")}));

    // A reply takes the same path as a command. B may send it as B.sub.part because only the node
    // part of the sender has to be its own.
    b->send(QStringLiteral("B.sub.part>A.ch @Do fine"));
    QVERIFY(a->waitLines(1));
    QCOMPARE(a->lines.first(), QStringLiteral("B.sub.part>A.ch @Do fine"));
}

void TestRelay::unknownNode()
{
    QVERIFY(start());
    auto a = client(QStringLiteral("A"));
    QVERIFY(a);
    a->send(QStringLiteral("A>nobody GetValue"));
    a->send(QStringLiteral("A.ch>nobody.x _ChangedValue 1"));
    QVERIFY(a->waitLines(2));
    // The error goes back to the full sender address, channel included, and names the command as a
    // reply: GetValue becomes @GetValue, and _ChangedValue loses its underscore to become
    // @ChangedValue.
    QCOMPARE(a->lines,
             QStringList({QStringLiteral("System>A @GetValue Er: No such node."),
                          QStringLiteral("System>A.ch @ChangedValue Er: No such node.")}));
}

// A node may not write lines under another node's name: its events would reach
// that node's subscribers as if the device had sent them.
void TestRelay::senderMustBeItself()
{
    QVERIFY(start());
    auto a = client(QStringLiteral("A"));
    auto b = client(QStringLiteral("B"));
    auto watcher = client(QStringLiteral("W"));
    QVERIFY(a && b && watcher);
    // With this subscription a forged SlitDrv event would reach the watcher if the relay let it
    // through. Without it the watcher's empty list at the end would prove nothing.
    watcher->send(QStringLiteral("W>System flgon SlitDrv"));
    QVERIFY(watcher->waitLines(1));
    watcher->lines.clear();

    // Three wrong senders: another client, a channel of a simulated device, and none at all. The
    // replies go to A, the name the connection logged in with, not to the name claimed in the
    // line.
    a->send(QStringLiteral("B>A hello"));
    a->send(QStringLiteral("SlitDrv.Width>System _ChangedValue 99"));
    a->send(QStringLiteral(">B hello"));
    QVERIFY(a->waitLines(3));
    QCOMPARE(a->lines, QStringList({QStringLiteral("System>A @hello Er: Sender must be A."),
                                    QStringLiteral("System>A @ChangedValue Er: Sender must be A."),
                                    QStringLiteral("System>A @hello Er: Sender must be A.")}));
    // The order matters. A's barrier comes first, so the relay has handled A's lines before the
    // other two ask. Only then do their own barriers show that nothing was passed on to them.
    QVERIFY(a->barrier());
    QVERIFY(watcher->barrier());
    QVERIFY(b->barrier());
    QVERIFY(watcher->lines.isEmpty());
    QVERIFY(b->lines.isEmpty());
}

void TestRelay::badLines_data()
{
    QTest::addColumn<QByteArray>("line");
    // A list, because the right answer can also be no line at all, as for the empty line.
    QTest::addColumn<QStringList>("replies");

    // The reply names @Error because a line that can't be parsed has no command to name.
    const QStringList notALine = {QStringLiteral("System>A @Error Er: Not a message line.")};
    QTest::newRow("no address mark") << QByteArray("hello there\n") << notALine;
    QTest::newRow("address item only") << QByteArray("A>B\n") << notALine;
    QTest::newRow("white space only") << QByteArray("   \n") << notALine;
    // An empty line is ignored without a reply, unlike a line of spaces, which is reported as not
    // being a message.
    QTest::newRow("empty line") << QByteArray("\n") << QStringList();
    // The length 5 counts four bytes and the line feed.
    QTest::newRow("binary bytes") << QByteArray("\x01\x02\xff\xfe\n", 5) << notALine;
    QTest::newRow("unknown System command")
        << QByteArray("A>System reboot\n")
        << QStringList({QStringLiteral("System>A @reboot Er: Unknown command.")});
    QTest::newRow("flgon without a name")
        << QByteArray("A>System flgon\n")
        << QStringList({QStringLiteral("System>A @flgon Er: Missing node name.")});
}

void TestRelay::badLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, replies);
    QVERIFY(start());
    auto a = client(QStringLiteral("A"));
    QVERIFY(a);
    a->sendRaw(line);
    // Silence can't be waited for, so the barrier marks the end: a reply to the bad line would be
    // here before the barrier's own. It also shows that the connection survived the bad line.
    QVERIFY(a->barrier());
    QCOMPARE(a->lines, replies);
}

void TestRelay::listNodes()
{
    QVERIFY(start());
    auto a = client(QStringLiteral("A"));
    auto b = client(QStringLiteral("B"));
    QVERIFY(a && b);

    a->send(QStringLiteral("A>System listnodes"));
    QVERIFY(a->waitLines(1));
    // Simulated nodes come first, then clients in the order they logged in.
    QCOMPARE(a->lines.first(),
             QStringLiteral("System>A @listnodes SlitDrv FilterDrv Lamp Stage A B"));

    b->socket.disconnectFromHost();
    QVERIFY(b->waitClosed());
    // Four simulated nodes and A are left. As in duplicateName(), the relay learns of the
    // disconnect on its own time, so asking for the list at once could still show B.
    QTRY_COMPARE(sim->relay()->nodeNames().size(), 5);
    a->lines.clear();
    a->send(QStringLiteral("A.ch>System listnodes"));
    QVERIFY(a->waitLines(1));
    QCOMPARE(a->lines.first(),
             QStringLiteral("System>A.ch @listnodes SlitDrv FilterDrv Lamp Stage A"));
}

// S1 subscribes to the node, S2 to one channel, S3 to both and S4 to nothing, while B sends the
// events. The second half checks that ending one subscription leaves the others alone.
void TestRelay::flgonForwarding()
{
    QVERIFY(start());
    auto node = client(QStringLiteral("B"));
    auto byNode = client(QStringLiteral("S1"));
    auto byChannel = client(QStringLiteral("S2"));
    auto byBoth = client(QStringLiteral("S3"));
    auto nobody = client(QStringLiteral("S4"));
    QVERIFY(node && byNode && byChannel && byBoth && nobody);

    byNode->send(QStringLiteral("S1>System flgon B"));
    byChannel->send(QStringLiteral("S2>System flgon B.x"));
    // S3 matches B.x events by two addresses, one of them asked for twice. It must still receive
    // each event once, and each request gets its own Ok, hence three lines to wait for.
    byBoth->send(QStringLiteral("S3>System flgon B.x"));
    byBoth->send(QStringLiteral("S3>System flgon B"));
    byBoth->send(QStringLiteral("S3>System flgon B"));
    QVERIFY(byNode->waitLines(1) && byChannel->waitLines(1) && byBoth->waitLines(3));
    QCOMPARE(byNode->lines.first(), QStringLiteral("System>S1 @flgon Ok:"));
    for (StarsPeer *c : {byNode.get(), byChannel.get(), byBoth.get()})
        c->lines.clear();

    // A subscription to B covers its channels x and y and the node itself, so all three events
    // reach S1. One to B.x covers the first event only.
    const QStringList events = {QStringLiteral("B.x>System _ChangedValue 3"),
                                QStringLiteral("B.y>System _ChangedValue 4"),
                                QStringLiteral("B>System _ChangedIsBusy 1")};
    for (const QString &e : events)
        node->send(e);
    // The sender's barrier has to come before those of the subscribers: it shows that the relay
    // has handled all three events. The subscribers' barriers then make sure that the forwarded
    // copies have arrived.
    QVERIFY(node->barrier());
    // Events addressed to System get no reply.
    QVERIFY(node->lines.isEmpty());
    QVERIFY(byNode->barrier());
    QVERIFY(byChannel->barrier());
    QVERIFY(byBoth->barrier());
    QVERIFY(nobody->barrier());
    QCOMPARE(byNode->lines, events);
    QCOMPARE(byChannel->lines, QStringList({events.first()}));
    QCOMPARE(byBoth->lines, events);
    QVERIFY(nobody->lines.isEmpty());

    // After flgoff and after a subscriber has gone, the rest still get theirs.
    byNode->send(QStringLiteral("S1>System flgoff B"));
    // The three events are still in the list, so the flgoff reply is the fourth line.
    QVERIFY(byNode->waitLines(4));
    QCOMPARE(byNode->lines.last(), QStringLiteral("System>S1 @flgoff Ok:"));
    // Drops the connection with no orderly close. Once S2 is gone from the node list, an event on
    // the channel it had subscribed to must still reach the others.
    byChannel->socket.abort();
    QTRY_COMPARE(sim->relay()->nodeNames().contains(QStringLiteral("S2")), false);
    node->send(events.first());
    QVERIFY(node->barrier());
    QVERIFY(byBoth->waitLines(4));
    QCOMPARE(byBoth->lines.last(), events.first());
    QVERIFY(byNode->barrier());
    // Still four lines: three events and the flgoff reply, so the event sent after flgoff did not
    // come here.
    QCOMPARE(byNode->lines.size(), 4);
}

// An empty initialMode leaves every channel at initialValue. Otherwise the value comes from the
// mode's entry in modes.csv, and initialValue fills in where that entry gives no number.
void TestRelay::getValue_data()
{
    QTest::addColumn<QString>("initialMode");
    QTest::addColumn<QString>("initialValue");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("value");

    // Plain literals can fill QString columns because Qt Test converts a const char pointer in a
    // row to a QString.
    QTest::newRow("no mode: default value") << ""
                                            << "0"
                                            << "SlitDrv.Width"
                                            << "0";
    QTest::newRow("no mode: given value") << ""
                                          << "-1.5"
                                          << "Lamp.Power"
                                          << "-1.5";
    QTest::newRow("mode 0") << "0"
                            << "0"
                            << "SlitDrv.Width"
                            << "0.5";
    // FilterDrv is addressed without a channel: a node can carry a value itself. SlitDrv doesn't,
    // as deviceErrors() shows.
    QTest::newRow("mode 0, node itself") << "0"
                                         << "0"
                                         << "FilterDrv"
                                         << "2";
    QTest::newRow("lower-case def row") << "0"
                                        << "0"
                                        << "Lamp.Power"
                                        << "10";
    QTest::newRow("mode by name") << "High"
                                  << "0"
                                  << "Stage.c.d"
                                  << "5";
    QTest::newRow("mode by ID") << "H"
                                << "0"
                                << "FilterDrv"
                                << "3";
    // Both this row and the next use 7, which differs from the usual 0, so the result can only
    // come from initialValue.
    QTest::newRow("NO cell takes the given value") << "High"
                                                   << "7"
                                                   << "SlitDrv.Height"
                                                   << "7";
    QTest::newRow("empty cell takes the given value") << "0"
                                                      << "7"
                                                      << "Stage.e"
                                                      << "7";
    QTest::newRow("first of two rows counts") << "1"
                                              << "0"
                                              << "SlitDrv.Width"
                                              << "1.2";
}

void TestRelay::getValue()
{
    QFETCH(QString, initialMode);
    QFETCH(QString, initialValue);
    QFETCH(QString, address);
    QFETCH(QString, value);
    SimOptions options = baseOptions();
    options.initialMode = initialMode;
    options.initialValue = initialValue;
    QVERIFY(start(options));
    auto c = client(QStringLiteral("kLindo"));
    QVERIFY(c);

    c->send(QStringLiteral("kLindo>%1 GetValue").arg(address));
    QVERIFY(c->waitLines(1));
    QCOMPARE(c->lines.first(), QStringLiteral("%1>kLindo @GetValue %2").arg(address, value));
}

// Four lines go out and three replies come back. The relay only finds the node; the device itself
// checks channel and command. So the errors come from the address that was asked, even one that
// doesn't exist, and not from System as in unknownNode().
void TestRelay::deviceErrors()
{
    QVERIFY(start());
    auto c = client(QStringLiteral("kLindo"));
    QVERIFY(c);
    c->send(QStringLiteral("kLindo>SlitDrv.Nope GetValue"));
    c->send(QStringLiteral("kLindo.x>SlitDrv.Width Frobnicate 1"));
    // Answering a reply could set two nodes replying to each other without end, so this line must
    // be met with silence.
    c->send(QStringLiteral("kLindo>SlitDrv.Width @GetValue 3")); // a reply: no answer
    c->send(QStringLiteral("kLindo>SlitDrv GetValue"));          // the node is no channel here
    QVERIFY(c->barrier());
    QCOMPARE(c->lines,
             QStringList({QStringLiteral("SlitDrv.Nope>kLindo @GetValue Er: No such channel."),
                          QStringLiteral("SlitDrv.Width>kLindo.x @Frobnicate Er: Unknown command."),
                          QStringLiteral("SlitDrv>kLindo @GetValue Er: No such channel.")}));
}

void TestRelay::setValueImmediate()
{
    QVERIFY(start());
    auto c = client(QStringLiteral("kLindo"));
    auto watcher = client(QStringLiteral("W"));
    QVERIFY(c && watcher);
    // This client gets both the reply to its command and the events. The watcher subscribes to the
    // whole node and must see the events but no replies, since those go to the asker only.
    c->send(QStringLiteral("kLindo>System flgon SlitDrv.Width"));
    watcher->send(QStringLiteral("W>System flgon SlitDrv"));
    QVERIFY(c->waitLines(1) && watcher->waitLines(1));
    c->lines.clear();
    watcher->lines.clear();

    // The trailing zero is there on purpose: the device keeps and reports the text as sent, 2.50,
    // and doesn't reformat it as 2.5.
    c->send(QStringLiteral("kLindo>SlitDrv.Width SetValue 2.50"));
    c->send(QStringLiteral("kLindo>SlitDrv.Width GetValue"));
    // Five lines: Ok, busy 1, the value, busy 0, and the GetValue reply. Ok comes before the
    // events, so a client knows that its command was accepted before it sees the channel move.
    QVERIFY(c->waitLines(5));
    const QStringList events = {QStringLiteral("SlitDrv.Width>System _ChangedIsBusy 1"),
                                QStringLiteral("SlitDrv.Width>System _ChangedValue 2.50"),
                                QStringLiteral("SlitDrv.Width>System _ChangedIsBusy 0")};
    QCOMPARE(c->lines, QStringList()
                           << QStringLiteral("SlitDrv.Width>kLindo @SetValue Ok:") << events
                           << QStringLiteral("SlitDrv.Width>kLindo @GetValue 2.50"));
    QVERIFY(watcher->barrier());
    QCOMPARE(watcher->lines, events);
    QCOMPARE(sim->node(QStringLiteral("SlitDrv"))->value(QStringLiteral("Width")),
             QStringLiteral("2.50"));
}

void TestRelay::setValueStepped()
{
    SimOptions options = baseOptions();
    options.initialMode = QStringLiteral("0"); // Width starts at 0.5
    options.moveTimeMs = 60;
    options.steps = 3;
    QVERIFY(start(options));
    auto c = client(QStringLiteral("kLindo"));
    QVERIFY(c);
    c->send(QStringLiteral("kLindo>System flgon SlitDrv.Width"));
    QVERIFY(c->waitLines(1));
    c->lines.clear();

    // Both commands go out in one write, so that IsBusy arrives while the 60 ms move is still
    // running.
    c->sendRaw("kLindo>SlitDrv.Width SetValue 2\nkLindo>SlitDrv.Width IsBusy\n");
    // Seven lines: Ok, busy 1, three values, busy 0, and the IsBusy reply.
    QVERIFY(c->waitLines(7));
    QCOMPARE(c->lines.at(0), QStringLiteral("SlitDrv.Width>kLindo @SetValue Ok:"));
    QCOMPARE(c->lines.at(1), QStringLiteral("SlitDrv.Width>System _ChangedIsBusy 1"));
    // Where this reply falls among the value events depends on timing, so only its presence is
    // checked. It is then taken out, which leaves five events in a fixed order.
    QVERIFY(c->lines.contains(QStringLiteral("SlitDrv.Width>kLindo @IsBusy 1")));

    QStringList events = c->lines.mid(1);
    events.removeAll(QStringLiteral("SlitDrv.Width>kLindo @IsBusy 1"));
    QCOMPARE(events.size(), 5);
    const QString changed = QStringLiteral("SlitDrv.Width>System _ChangedValue ");
    QVERIFY(events.at(1).startsWith(changed) && events.at(2).startsWith(changed));
    const double first = events.at(1).mid(changed.size()).toDouble();
    const double second = events.at(2).mid(changed.size()).toDouble();
    // Going from 0.5 to 2 in three equal steps would give 1 and 1.5 on the way. The check asks
    // only that both values rise and lie strictly between start and target.
    QVERIFY2(0.5 < first && first < second && second < 2, qPrintable(events.join(u'|')));
    // The last step reports the target exactly as it was sent, "2", not a computed number that
    // could carry a rounding error.
    QCOMPARE(events.at(3), changed + u'2');
    QCOMPARE(events.at(4), QStringLiteral("SlitDrv.Width>System _ChangedIsBusy 0"));
}

void TestRelay::setValueNotANumber_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("word") << "abc";
    QTest::newRow("missing") << "";
    QTest::newRow("trailing letters") << "1.5x";
    QTest::newRow("two numbers") << "1 2";
    QTest::newRow("nan") << "nan";
    QTest::newRow("infinity") << "inf";
    // Quotes are not stripped, so a quoted 2 is no number.
    QTest::newRow("quoted") << "\"2\"";
}

void TestRelay::setValueNotANumber()
{
    QFETCH(QString, value);
    SimOptions options = baseOptions();
    options.initialMode = QStringLiteral("0");
    QVERIFY(start(options));
    auto c = client(QStringLiteral("kLindo"));
    QVERIFY(c);
    c->send(QStringLiteral("kLindo>System flgon SlitDrv"));
    QVERIFY(c->waitLines(1));
    c->lines.clear();

    // For the "missing" row the line would end in a space. Trimming it leaves SetValue with no
    // parameter at all.
    c->send(QStringLiteral("kLindo>SlitDrv.Width SetValue %1").arg(value).trimmed());
    c->send(QStringLiteral("kLindo>SlitDrv.Width GetValue"));
    QVERIFY(c->waitLines(2));
    // The client is subscribed to SlitDrv, so the barrier also proves that the refused command
    // caused no busy or value event. The value stays at 0.5 from mode 0.
    QVERIFY(c->barrier());
    QCOMPARE(
        c->lines,
        QStringList({QStringLiteral("SlitDrv.Width>kLindo @SetValue Er: Value is not a number."),
                     QStringLiteral("SlitDrv.Width>kLindo @GetValue 0.5")}));
}

void TestRelay::neverBusy()
{
    SimOptions options = baseOptions();
    // Fault settings go by full channel address, so Height on the same node still behaves
    // normally.
    options.neverBusy = {QStringLiteral("SlitDrv.Width")};
    QVERIFY(start(options));
    auto c = client(QStringLiteral("kLindo"));
    QVERIFY(c);
    c->send(QStringLiteral("kLindo>System flgon SlitDrv"));
    QVERIFY(c->waitLines(1));
    c->lines.clear();

    c->send(QStringLiteral("kLindo>SlitDrv.Width SetValue 3"));
    c->send(QStringLiteral("kLindo>SlitDrv.Height SetValue 4"));
    // Width gives two lines, Ok and the value. Height gives four, with busy 1 and busy 0 around
    // the value.
    QVERIFY(c->waitLines(6));
    QVERIFY(c->barrier());
    QCOMPARE(c->lines, QStringList({QStringLiteral("SlitDrv.Width>kLindo @SetValue Ok:"),
                                    QStringLiteral("SlitDrv.Width>System _ChangedValue 3"),
                                    QStringLiteral("SlitDrv.Height>kLindo @SetValue Ok:"),
                                    QStringLiteral("SlitDrv.Height>System _ChangedIsBusy 1"),
                                    QStringLiteral("SlitDrv.Height>System _ChangedValue 4"),
                                    QStringLiteral("SlitDrv.Height>System _ChangedIsBusy 0")}));
}

// A slow channel answers after the fast one that was asked later, and its own
// commands keep their order.
void TestRelay::slowReply()
{
    SimOptions options = baseOptions();
    options.initialMode = QStringLiteral("0");
    options.slowReplyMs.insert(QStringLiteral("SlitDrv.Width"), 150);
    QVERIFY(start(options));
    auto c = client(QStringLiteral("kLindo"));
    QVERIFY(c);
    c->send(QStringLiteral("kLindo>System flgon SlitDrv.Width"));
    QVERIFY(c->waitLines(1));
    c->lines.clear();

    // Height is asked last but answers first, as the delay holds up Width alone. The two Width
    // reads give 0.5 and 4, so the commands of a slow channel wait in a queue and take effect in
    // order; it is not just their replies that come late.
    c->sendRaw("kLindo>SlitDrv.Width GetValue\n"
               "kLindo>SlitDrv.Width SetValue 4\n"
               "kLindo>SlitDrv.Width GetValue\n"
               "kLindo>SlitDrv.Height GetValue\n");
    QVERIFY(c->waitLines(7));
    QCOMPARE(c->lines, QStringList({QStringLiteral("SlitDrv.Height>kLindo @GetValue 0.5"),
                                    QStringLiteral("SlitDrv.Width>kLindo @GetValue 0.5"),
                                    QStringLiteral("SlitDrv.Width>kLindo @SetValue Ok:"),
                                    QStringLiteral("SlitDrv.Width>System _ChangedIsBusy 1"),
                                    QStringLiteral("SlitDrv.Width>System _ChangedValue 4"),
                                    QStringLiteral("SlitDrv.Width>System _ChangedIsBusy 0"),
                                    QStringLiteral("SlitDrv.Width>kLindo @GetValue 4")}));
}

void TestRelay::dropOnSet()
{
    SimOptions options = baseOptions();
    options.initialMode = QStringLiteral("0");
    // A SetValue on this channel makes the relay close the sender's connection, with no reply and
    // no change of value.
    options.dropOnSet = {QStringLiteral("SlitDrv.Width")};
    QVERIFY(start(options));
    auto setter = client(QStringLiteral("kLindo"));
    auto other = client(QStringLiteral("W"));
    QVERIFY(setter && other);
    other->send(QStringLiteral("W>System flgon SlitDrv"));
    QVERIFY(other->waitLines(1));
    other->lines.clear();

    setter->send(QStringLiteral("kLindo>SlitDrv.Width GetValue"));
    setter->send(QStringLiteral("kLindo>SlitDrv.Width SetValue 5"));
    // Sent after the SetValue that cuts the connection, so it must go unanswered. Only the first
    // GetValue gets its reply.
    setter->send(QStringLiteral("kLindo>SlitDrv.Width GetValue"));
    QVERIFY(setter->waitClosed());
    QCOMPARE(setter->lines, QStringList({QStringLiteral("SlitDrv.Width>kLindo @GetValue 0.5")}));
    // Checked without polling, unlike in duplicateName(): here the relay closes the connection
    // itself and has removed the name by the time the client sees the close.
    QVERIFY(!sim->relay()->nodeNames().contains(QStringLiteral("kLindo")));

    // The other client must be unaffected. Width still reads 0.5, and its list holds no event from
    // the dropped SetValue. Height can be set as usual: one read, one Ok and three events make
    // five lines.
    other->send(QStringLiteral("W>SlitDrv.Width GetValue"));
    other->send(QStringLiteral("W>SlitDrv.Height SetValue 1"));
    QVERIFY(other->waitLines(5));
    QVERIFY(other->barrier());
    QCOMPARE(other->lines, QStringList({QStringLiteral("SlitDrv.Width>W @GetValue 0.5"),
                                        QStringLiteral("SlitDrv.Height>W @SetValue Ok:"),
                                        QStringLiteral("SlitDrv.Height>System _ChangedIsBusy 1"),
                                        QStringLiteral("SlitDrv.Height>System _ChangedValue 1"),
                                        QStringLiteral("SlitDrv.Height>System _ChangedIsBusy 0")}));
}

// The channel moves in steps toward the value it stops at, not the one sent, and
// ends its move as usual.
void TestRelay::stopShort()
{
    SimOptions options = baseOptions();
    options.initialMode = QStringLiteral("0"); // Width starts at 0.5
    options.moveTimeMs = 40;
    options.steps = 2;
    // 0.49 lies below the start at 0.5 while the command asks for 2, so a move toward the wrong
    // target would show in the first step. Two steps of -0.005 give 0.495 and 0.49.
    options.stopShort.insert(QStringLiteral("SlitDrv.Width"), QStringLiteral("0.49"));
    QVERIFY(start(options));
    auto c = client(QStringLiteral("kLindo"));
    QVERIFY(c);
    c->send(QStringLiteral("kLindo>System flgon SlitDrv"));
    QVERIFY(c->waitLines(1));
    c->lines.clear();

    c->send(QStringLiteral("kLindo>SlitDrv.Width SetValue 2"));
    // Waits for busy 0, the fifth line, before asking for the value, so that GetValue reads where
    // the channel stopped and not a step on the way.
    QVERIFY(c->waitLines(5));
    c->send(QStringLiteral("kLindo>SlitDrv.Width GetValue"));
    QVERIFY(c->waitLines(6));
    QVERIFY(c->barrier());
    QCOMPARE(c->lines, QStringList({QStringLiteral("SlitDrv.Width>kLindo @SetValue Ok:"),
                                    QStringLiteral("SlitDrv.Width>System _ChangedIsBusy 1"),
                                    QStringLiteral("SlitDrv.Width>System _ChangedValue 0.495"),
                                    QStringLiteral("SlitDrv.Width>System _ChangedValue 0.49"),
                                    QStringLiteral("SlitDrv.Width>System _ChangedIsBusy 0"),
                                    QStringLiteral("SlitDrv.Width>kLindo @GetValue 0.49")}));
}

// Busy 1 at every SetValue, never 0, and the value stays where it was; IsBusy agrees.
void TestRelay::stayBusy()
{
    SimOptions options = baseOptions();
    options.initialMode = QStringLiteral("0");
    options.stayBusy = {QStringLiteral("SlitDrv.Width")};
    QVERIFY(start(options));
    auto c = client(QStringLiteral("kLindo"));
    QVERIFY(c);
    c->send(QStringLiteral("kLindo>System flgon SlitDrv"));
    QVERIFY(c->waitLines(1));
    c->lines.clear();

    c->send(QStringLiteral("kLindo>SlitDrv.Width SetValue 3"));
    // Sent while the channel is already busy: it is accepted all the same and reports busy 1
    // again.
    c->send(QStringLiteral("kLindo>SlitDrv.Width SetValue 4"));
    c->send(QStringLiteral("kLindo>SlitDrv.Width IsBusy"));
    c->send(QStringLiteral("kLindo>SlitDrv.Width GetValue"));
    c->send(QStringLiteral("kLindo>SlitDrv.Height SetValue 1"));
    // Ten lines: two for each Width SetValue, the IsBusy and GetValue replies, and four for
    // Height, which still ends its move.
    QVERIFY(c->waitLines(10));
    QVERIFY(c->barrier());
    QCOMPARE(c->lines, QStringList({QStringLiteral("SlitDrv.Width>kLindo @SetValue Ok:"),
                                    QStringLiteral("SlitDrv.Width>System _ChangedIsBusy 1"),
                                    QStringLiteral("SlitDrv.Width>kLindo @SetValue Ok:"),
                                    QStringLiteral("SlitDrv.Width>System _ChangedIsBusy 1"),
                                    QStringLiteral("SlitDrv.Width>kLindo @IsBusy 1"),
                                    QStringLiteral("SlitDrv.Width>kLindo @GetValue 0.5"),
                                    QStringLiteral("SlitDrv.Height>kLindo @SetValue Ok:"),
                                    QStringLiteral("SlitDrv.Height>System _ChangedIsBusy 1"),
                                    QStringLiteral("SlitDrv.Height>System _ChangedValue 1"),
                                    QStringLiteral("SlitDrv.Height>System _ChangedIsBusy 0")}));
    QCOMPARE(sim->node(QStringLiteral("SlitDrv"))->value(QStringLiteral("Width")),
             QStringLiteral("0.5"));
}

// A flood reports every channel in turn with the value it stands at, a value set
// meanwhile included, and only to the nodes that subscribed.
void TestRelay::floodReportsPresentValues()
{
    SimOptions options = baseOptions();
    // The relay now sends value events without being asked, so lines keep arriving and a list
    // compared as a whole, as in the other tests, would not hold still.
    options.floodRate = 2000;
    QVERIFY(start(options));
    auto c = client(QStringLiteral("kLindo"));
    auto other = client(QStringLiteral("W"));
    QVERIFY(c && other);
    // Set before subscribing, so the busy events and the old value of this move don't reach the
    // client. The loop below accepts nothing but the two value lines.
    c->send(QStringLiteral("kLindo>SlitDrv.Width SetValue 7.25"));
    c->send(QStringLiteral("kLindo>System flgon SlitDrv"));
    QVERIFY(c->waitLines(2));
    c->lines.clear();

    // Enough lines for both channels to have had many turns.
    QVERIFY(c->waitLines(40));
    QVERIFY(c->barrier());
    const QString width = QStringLiteral("SlitDrv.Width>System _ChangedValue 7.25");
    // Height was never set, so its value is read from the device and not written out here.
    const QString height = QStringLiteral("SlitDrv.Height>System _ChangedValue ") +
                           sim->node(QStringLiteral("SlitDrv"))->value(QStringLiteral("Height"));
    QVERIFY(c->lines.contains(width));
    QVERIFY(c->lines.contains(height));
    for (const QString &line : std::as_const(c->lines))
        QVERIFY2(line == width || line == height, qPrintable(line));
    QVERIFY(other->barrier());
    QVERIFY(other->lines.isEmpty());
}

void TestRelay::unknownFaultAddress_data()
{
    // The command-line name of the setting. It picks the option to fill in and is also part of the
    // expected error text.
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("address");
    QTest::newRow("never busy, unknown node") << "--never-busy"
                                              << "Nope.X";
    QTest::newRow("slow reply, unknown channel") << "--slow-reply"
                                                 << "SlitDrv.Nope";
    // SlitDrv exists as a node but has no value of its own, so it isn't a valid channel address.
    // The next row shows that case counts too.
    QTest::newRow("drop, node without own channel") << "--drop-on-set"
                                                    << "SlitDrv";
    QTest::newRow("case differs") << "--never-busy"
                                  << "slitdrv.Width";
    QTest::newRow("stop short, unknown channel") << "--stop-short"
                                                 << "SlitDrv.Nope";
    QTest::newRow("stay busy, unknown node") << "--stay-busy"
                                             << "Nope";
}

void TestRelay::unknownFaultAddress()
{
    QFETCH(QString, option);
    QFETCH(QString, address);
    SimOptions options = baseOptions();
    // Puts the address into the setting that the row names; 10 and "1" are plain valid values, so
    // only the address can be refused. The last branch takes everything else as --drop-on-set, so
    // a row for a new option needs a branch of its own.
    if (option == QLatin1String("--never-busy"))
        options.neverBusy.append(address);
    else if (option == QLatin1String("--slow-reply"))
        options.slowReplyMs.insert(address, 10);
    else if (option == QLatin1String("--stop-short"))
        options.stopShort.insert(address, QStringLiteral("1"));
    else if (option == QLatin1String("--stay-busy"))
        options.stayBusy.append(address);
    else
        options.dropOnSet.append(address);
    // The simulator has to refuse to start, since a mistyped address would otherwise switch on no
    // fault and go unnoticed. sim still holds the object, which gives the error text.
    QVERIFY(!start(options));
    QCOMPARE(sim->errorString(),
             QStringLiteral("%1 %2: no simulated channel of that name").arg(option, address));
}

void TestRelay::splitAndBatchedLines()
{
    QVERIFY(start());
    auto c = client(QStringLiteral("kLindo"));
    QVERIFY(c);

    // Half a line is held until its line feed comes. Round trips of another
    // client give the relay time to read the first half on its own.
    auto other = client(QStringLiteral("W"));
    QVERIFY(other);
    c->sendRaw("kLindo>System list");
    // Pushes the first half out at once. Otherwise it could wait in the socket's buffer and leave
    // together with the second half, and the split would never happen.
    QVERIFY(c->socket.flush());
    QVERIFY(other->barrier());
    QVERIFY(other->barrier());
    QVERIFY(c->lines.isEmpty());
    c->sendRaw("nodes\n");
    QVERIFY(c->waitLines(1));
    QCOMPARE(c->lines.first(),
             QStringLiteral("System>kLindo @listnodes SlitDrv FilterDrv Lamp Stage kLindo W"));

    // Many lines in one write come back in order.
    constexpr int count = 2000;
    // Each line has its own sender channel, from c0 to c1999, and the reply repeats it, so a lost,
    // doubled or swapped line shows at its index.
    QByteArray batch;
    for (int i = 0; i < count; ++i)
        batch += "kLindo.c" + QByteArray::number(i) + ">SlitDrv.Width GetValue\n";
    // Removes the listnodes reply, so that index i in the list belongs to line i of the batch.
    c->lines.clear();
    c->sendRaw(batch);
    QVERIFY(c->waitLines(count));
    for (int i = 0; i < count; ++i)
        QCOMPARE(c->lines.at(i), QStringLiteral("SlitDrv.Width>kLindo.c%1 @GetValue 0").arg(i));
}

void TestRelay::overlongLine()
{
    QVERIFY(start());
    auto c = client(QStringLiteral("kLindo"));
    QVERIFY(c);
    // One byte over the limit and no line feed: the relay has to act on the length alone. If it
    // waited for the line's end, a client could make it buffer without bound.
    c->sendRaw(QByteArray(kMaxLineBytes + 1, 'x'));
    QVERIFY(c->waitClosed());
    QCOMPARE(c->lines, QStringList({QStringLiteral("System>kLindo @Error Er: Line too long.")}));
}

// Runs one login and one command with the log written to memory, then checks each line's time
// stamp and text, and that the key appears nowhere.
void TestRelay::logHidesKeys()
{
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    LineLog log(&out);
    SimOptions options = baseOptions();
    options.quiet = false;
    // Built here and not through start(), which has no way to pass a log.
    sim = std::make_unique<Simulator>(options, &log);
    QVERIFY(sim->start());
    auto c = client(QStringLiteral("kLindo"));
    QVERIFY(c);
    // Adds an escape sequence that would clear a terminal showing the log. The log has to replace
    // the escape byte, here with '?'. The device ignores the extra parameter and answers as usual.
    c->send(QStringLiteral("kLindo>SlitDrv.Width GetValue \x1b[2J"));
    QVERIFY(c->waitLines(1));
    // Brings lines still held by the log into the buffer before it is read.
    log.flush();

    const QString text = QString::fromUtf8(out.data());
    // Looks for part of the key only, so that a shortened or split key would be found as well.
    QVERIFY2(!text.contains(QStringLiteral("beta")), qPrintable(text));
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    for (const QString &line : lines)
        QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
    QStringList bodies;
    // The stamp is 24 characters long: 10 for the date, a space, 12 for the time with
    // milliseconds, and a space.
    for (const QString &line : lines)
        bodies.append(line.mid(24));
    // The first line is left out because it ends in the client's port, which changes from run to
    // run; it is checked by its beginning below. A connection is logged as #1 until its login
    // succeeds and by its node name afterwards.
    QCOMPARE(
        bodies.mid(1),
        QStringList({QStringLiteral("send #1: 7"), QStringLiteral("recv #1: kLindo <key hidden>"),
                     QStringLiteral("login #1: kLindo"),
                     QStringLiteral("send kLindo: System>kLindo Ok:"),
                     QStringLiteral("recv kLindo: kLindo>SlitDrv.Width GetValue ?[2J"),
                     QStringLiteral("send kLindo: SlitDrv.Width>kLindo @GetValue 0")}));
    QVERIFY(bodies.first().startsWith(QStringLiteral("open #1: connection from 127.0.0.1:")));
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRelay)
#include "test_relay.moc"
