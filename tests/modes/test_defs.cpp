// Channels and the definition set against a Stars server on loopback: what they
// send on readiness and on the node list, and how replies and events colour the
// cells.

#include "modes/def.h"
#include "modes/defs.h"
#include "modes/channeltable.h"
#include "stars/stars.h"
#include "tests/support/starsserver.h"
#include "util/updatebatch.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// The name the client connects under. It is also spelled out as "qv" in the server lines, in the
// barrier's Hello and in the expected key line, so a change here must be made there too.
const QString kNode = QStringLiteral("qv");
// The sheets are compared as whole strings with what CellRef::styleSheet() builds, so the spacing,
// the commas and the closing semicolon must match its format exactly.
const QString kEqual = QStringLiteral("background-color: rgb(211, 255, 241);");
const QString kDifferent = QStringLiteral("background-color: rgb(255, 251, 135);");
const QString kNotUse = QStringLiteral("background-color: rgb(255, 192, 192);");
const QString kHiLight = QStringLiteral("background-color: rgb(255, 255, 128);");
const QString kPlain = QStringLiteral("background-color: rgb(240, 240, 240);");

// A value cell of a channel as its table shows it: text, rule and colour.
struct CellRef
{
    // Borrowed, not owned. The accessors use it without a null check, so a default-made CellRef
    // must be given a channel before it is asked anything.
    Def *def = nullptr;
    int column = 0;
    // Returns the object itself, so that cellOf(...) can be used like a pointer to a cell. The
    // temporary lives until the end of the full expression, which covers a call such as
    // cellOf(def, c)->text().
    const CellRef *operator->() const { return this; }
    QString text() const
    {
        if (column == ChannelTable::CurrentColumn)
            return def->currentText();
        if (column == ChannelTable::ToBeColumn)
            return def->toBeText();
        // Any other column is taken as a mode column, counted from FirstModeColumn:
        // FirstModeColumn + 2 asks for mode 2. There is no range check here.
        return def->modeText(column - ChannelTable::FirstModeColumn);
    }
    // Works the colour out from the channel's present state on each call, so there is no stored
    // sheet that could lag behind a new value.
    QString styleSheet() const
    {
        // Red, green and blue sit in bits 16 to 23, 8 to 15 and 0 to 7. For example 0xd3fff1 gives
        // 211, 255 and 241, the text of kEqual; the mask on red drops whatever lies above bit 23.
        const quint32 rgb = ChannelTable::rgbOf(ChannelTable::valueColourOf(*def, column));
        return QStringLiteral("background-color: rgb(%1, %2, %3);")
            .arg((rgb >> 16) & 0xff)
            .arg((rgb >> 8) & 0xff)
            .arg(rgb & 0xff);
    }
    // Asks the channel for its in-use flag rather than judging by the text, so tests can check the
    // flag and the words "Not Use" separately.
    bool inUseOf() const
    {
        if (column == ChannelTable::CurrentColumn)
            return def->currentValue().inUse;
        if (column == ChannelTable::ToBeColumn)
            return def->toBeInUse();
        return def->usedInMode(column - ChannelTable::FirstModeColumn);
    }
};

CellRef cellOf(Def *def, int column)
{
    return {def, column};
}

// As the operator types text into the cell and presses Return.
void typeInto(const CellRef &cell, const QString &text)
{
    // Goes through the channel's own edit path, so the value rule and the recolouring that follow
    // an edit are part of what is tested.
    cell.def->typeInto(cell.column, text);
}

// Puts the sender and receiver before each command and keeps the order: "flgon A" becomes
// "qv>System flgon A". The result is compared with linesSoFar(), where order and duplicates count.
QStringList toSystem(const QStringList &commands)
{
    QStringList lines;
    for (const QString &command : commands)
        lines << kNode + QStringLiteral(">System ") + command;
    return lines;
}

// The two lines one read of a channel puts on the wire, in this order. For Dev.ch they are
// "qv>System flgon Dev.ch" and then "qv>Dev.ch GetValue"; tests join several such pairs to expect
// several reads.
QStringList readOf(const QString &address)
{
    return {kNode + QStringLiteral(">System flgon ") + address,
            kNode + u'>' + address + QStringLiteral(" GetValue")};
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function and each data row, so a row
// starts with its own server, client, channel set and key file. Tests add channels with addDef(),
// connect with connectStars(), send lines as the server, and then either poll a cell or collect
// the client's output with linesSoFar().
class TestDefs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void address_data();
    void address();
    void nodesGroupByExactDriver();
    void clearDeletesDefsAndCells();
    void readiness_data();
    void readiness();
    void listNodes_data();
    void listNodes();
    void defCreatedWhileConnectedReadsAtOnce();
    void valuesColourTheCells();
    void onlyEqualFiniteNumbersMatch_data();
    void onlyEqualFiniteNumbersMatch();
    void otherSendersAndMessagesIgnored();
    void busyHighlight_data();
    void busyHighlight();
    void movingFinishesOnce();
    void selectAndCapture();
    void editColoursAgainstCurrent();
    void lastValueOfAReadOnce();
    void cellSetAnewIsComparedByTheNextValue_data();
    void cellSetAnewIsComparedByTheNextValue();

private:
    // The returned channel belongs to defs, which deletes it on clear(); the caller must not
    // delete it.
    Def *addDef(const QString &driver, const QString &ch, const QStringList &values = {});
    // A failed check in this helper returns from the helper only. The calling test goes on,
    // although it is already marked as failed.
    void connectStars();
    // Everything the server has read once the client has handled all the server sent.
    QStringList linesSoFar();

    QTemporaryDir *dir = nullptr;
    StarsServer *server = nullptr;
    Stars *stars = nullptr;
    Defs *defs = nullptr;
    // Numbers the barriers of linesSoFar(). It is not reset in init(), so a barrier name is not
    // used twice in one run of the program.
    int markers = 0;
};

// Order matters here: the server must be listening before its port can be read, the key file must
// be complete before its path is handed over, and the Stars object must exist before its client is
// given to defs. Nothing connects yet, so a test can add channels before or after readiness.
void TestDefs::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    server = new StarsServer;
    // The number sent to the client selects a key. The file written below has three keys, and 7
    // modulo 3 is 1, which agrees with the "k1" that connectStars() expects; a change in the
    // number or in the count of keys changes that line.
    server->takeEach("7\n", kNode);
    QVERIFY(server->server.isListening());
    stars = new Stars;
    stars->hostLE->setText(QStringLiteral("127.0.0.1"));
    // The port is read back from the listening server rather than fixed, so the test does not
    // depend on one particular port being free.
    stars->portLE->setText(QString::number(server->server.serverPort()));
    stars->nameOnStarsLE->setText(kNode);
    const QString keyFile = dir->filePath(QStringLiteral("key"));
    QFile file(keyFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("k0\nk1\nk2\n");
    // Closing flushes the buffered keys to disk. Without it a reader opening the path while this
    // QFile is still open could find the file empty.
    file.close();
    stars->keyFileLE->setText(keyFile);
    defs = new Defs;
    defs->setStars(stars->client());
}

// Tears down in the reverse order of init(): the channels hold the client of stars, so they go
// first, and the directory with the key file goes last. The pointers are set back to null so that,
// if the next init() stops early, deleting what it had not made yet does nothing.
void TestDefs::cleanup()
{
    delete defs;
    defs = nullptr;
    delete stars;
    stars = nullptr;
    delete server;
    server = nullptr;
    delete dir;
    dir = nullptr;
}

// Builds a channel the way the tests need it: numbered from 1 by its place in the list, with its
// mode values already added when it is registered. On a live connection, registering it also sends
// its read, as defCreatedWhileConnectedReadsAtOnce() expects.
Def *TestDefs::addDef(const QString &driver, const QString &ch, const QStringList &values)
{
    auto *def = new Def(stars->client(), QString::number(defs->defs.size() + 1),
                        QStringLiteral("name"), QStringLiteral("G"), driver, ch);
    for (const QString &value : values)
        def->addModeVal(value);
    // Both steps are needed. The list is what clear() empties and what the next number is counted
    // from; addToNode() puts the channel into its driver's group, which the tests read from
    // defs->nodes.
    defs->defs.append(def);
    defs->addToNode(def);
    return def;
}

// The spy is set up before connecting so that it sees the signal. The key line is checked as well
// as readiness, and readiness() empties it before reconnecting so that the old line cannot satisfy
// the second check.
void TestDefs::connectStars()
{
    QSignalSpy ready(stars, &Stars::starsIsReady);
    stars->connectToStars();
    QVERIFY(ready.wait());
    QCOMPARE(server->keyLine, QStringLiteral("qv k1"));
}

// Replaces a fixed delay: the server asks Hello under a new name and waits for the reply. On the
// first call it sends "Barrier1>qv Hello" and looks for a line starting "qv>Barrier1 @Hello ".
// Lines arrive in order, so what the client sent earlier is in the list by then.
QStringList TestDefs::linesSoFar()
{
    // Stars answers Hello itself, after everything that came before it from either side.
    const QString barrier = QStringLiteral("Barrier%1").arg(++markers);
    server->sendLine(barrier.toLatin1() + ">qv Hello");
    const QString answerStart = kNode + u'>' + barrier + QStringLiteral(" @Hello ");
    const auto isAnswer = [&](const QString &line) { return line.startsWith(answerStart); };
    // If the reply does not come in time, the result is a single line no test expects, so a
    // comparison fails with a readable message instead of with a partly filled list.
    if (!QTest::qWaitFor(
            [&] { return std::any_of(server->lines.cbegin(), server->lines.cend(), isAnswer); }))
        return {QStringLiteral("no answer to the barrier")};
    QStringList lines = server->lines;
    // Takes the barrier's own reply out of the result. The server's list is then emptied, so the
    // next call returns only what was read after this one.
    lines.erase(std::remove_if(lines.begin(), lines.end(), isAnswer), lines.end());
    server->lines.clear();
    return lines;
}

// The address is driver, dot, channel; without a channel there is no dot, only the driver. A dot
// inside the channel is kept as it is, so "dev" with "a.b" gives "dev.a.b".
void TestDefs::address_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("ch");
    QTest::addColumn<QString>("address");
    QTest::newRow("node and channel") << "MotorA"
                                      << "X"
                                      << "MotorA.X";
    QTest::newRow("node only") << "MotorA"
                               << ""
                               << "MotorA";
    QTest::newRow("dotted channel") << "dev"
                                    << "a.b"
                                    << "dev.a.b";
}

void TestDefs::address()
{
    QFETCH(QString, driver);
    QFETCH(QString, ch);
    QFETCH(QString, address);
    // A channel can be made with a null client, which lets the address and the starting state be
    // checked without a server. With no mode values added the mode count is 0, and both value
    // texts start as "--".
    Def def(nullptr, QStringLiteral("1"), QStringLiteral("n"), QStringLiteral("g"), driver, ch);
    QCOMPARE(def.address, address);
    QCOMPARE(def.currentText(), QStringLiteral("--"));
    QCOMPARE(def.toBeText(), QStringLiteral("--"));
    QCOMPARE(def.modeCount(), 0);
    QVERIFY(!def.moving);
}

// Groups stand in the order in which their driver was first seen. Y joins X in the first group
// although Shutter came between them, while "motora" gets a group of its own because the match is
// case-sensitive.
void TestDefs::nodesGroupByExactDriver()
{
    Def *x = addDef(QStringLiteral("MotorA"), QStringLiteral("X"));
    Def *shutter = addDef(QStringLiteral("Shutter"), QString());
    Def *y = addDef(QStringLiteral("MotorA"), QStringLiteral("Y"));
    Def *lower = addDef(QStringLiteral("motora"), QStringLiteral("Z"));
    QCOMPARE(defs->nodes.size(), 3);
    QCOMPARE(defs->nodes.at(0).node, QStringLiteral("MotorA"));
    QCOMPARE(defs->nodes.at(0).defs, (QList<Def *>{x, y}));
    QCOMPARE(defs->nodes.at(1).defs, QList<Def *>{shutter});
    QCOMPARE(defs->nodes.at(2).node, QStringLiteral("motora"));
    QCOMPARE(defs->nodes.at(2).defs, QList<Def *>{lower});
}

void TestDefs::clearDeletesDefsAndCells()
{
    // QPointer turns null when its object is destroyed, so the last check shows that clear()
    // deletes the channel and does not merely drop it from the lists.
    QPointer<Def> def = addDef(QStringLiteral("A"), QStringLiteral("x"), {QStringLiteral("1")});
    defs->clear();
    QVERIFY(defs->defs.isEmpty());
    QVERIFY(defs->nodes.isEmpty());
    QVERIFY(!def);
}

void TestDefs::readiness_data()
{
    QTest::addColumn<QStringList>("channels"); // driver/ch, "" for no channel
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("nothing loaded") << QStringList{} << QStringList{"flgon System", "listnodes"};
    // Each driver is flagged once, so A appears once for its two channels, and then each channel's
    // address follows. B has no channel, its address equals its driver, and so "flgon B" is
    // expected twice. The listnodes request comes last.
    QTest::newRow("nodes, then addresses")
        << QStringList{"A/x", "A/y", "B/"}
        << QStringList{"flgon System", "flgon A", "flgon B",  "flgon A.x",
                       "flgon A.y",    "flgon B", "listnodes"};
}

void TestDefs::readiness()
{
    QFETCH(QStringList, channels);
    QFETCH(QStringList, commands);
    // Splits at the first slash: "A/x" gives driver "A" and channel "x", and "B/" gives driver "B"
    // with an empty channel.
    for (const QString &channel : channels)
        addDef(channel.section(u'/', 0, 0), channel.section(u'/', 1));
    connectStars();
    QCOMPARE(linesSoFar(), toSystem(commands));

    // A second readiness, after a reconnection, runs the same steps again.
    QSignalSpy lost(stars, &Stars::starsIsNotReady);
    // The drop is made from the server's side, and the test waits until the client has noticed it
    // before connecting again. The recorded key and lines are emptied in between, so the second
    // comparison sees only the new connection's output.
    server->peer->disconnectFromHost();
    QVERIFY(lost.wait());
    server->keyLine.clear();
    server->lines.clear();
    connectStars();
    QCOMPARE(linesSoFar(), toSystem(commands));
}

void TestDefs::listNodes_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("shutterRead");

    // Both MotorA channels are read, in the order they were added, when their driver is listed.
    // Rows that expect an empty list show replies that must cause no reads at all.
    const QStringList motors =
        readOf(QStringLiteral("MotorA.X")) + readOf(QStringLiteral("MotorA.Y"));
    QTest::newRow("only MotorA listed")
        << QByteArray("System>qv @listnodes MotorA Other") << motors << false;
    QTest::newRow("in reply order") << QByteArray("System>qv @listnodes Shutter MotorA")
                                    << readOf(QStringLiteral("Shutter")) + motors << true;
    QTest::newRow("listed twice reads twice")
        << QByteArray("System>qv @listnodes MotorA MotorA") << motors + motors << false;
    QTest::newRow("no parameters") << QByteArray("System>qv @listnodes") << QStringList{} << false;
    QTest::newRow("case differs") << QByteArray("System>qv @listnodes motora") << QStringList{}
                                  << false;
    QTest::newRow("forged by a device node")
        << QByteArray("MotorA>qv @listnodes MotorA Shutter") << QStringList{} << false;
    QTest::newRow("forged by a System channel")
        << QByteArray("System.x>qv @listnodes MotorA Shutter") << QStringList{} << false;
    QTest::newRow("a command, not a reply")
        << QByteArray("System>qv listnodes MotorA") << QStringList{} << false;
}

void TestDefs::listNodes()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, expected);
    QFETCH(bool, shutterRead);

    addDef(QStringLiteral("MotorA"), QStringLiteral("X"));
    addDef(QStringLiteral("MotorA"), QStringLiteral("Y"));
    Def *shutter = addDef(QStringLiteral("Shutter"), QString());
    connectStars();
    // Throws away the lines sent on readiness, so the comparison below holds only what the reply
    // under test caused.
    linesSoFar();

    server->sendLine(reply);
    // The value is sent only in the row where Shutter is listed. In the other rows Shutter gets no
    // value and its current cell must still show "--".
    if (shutterRead)
        server->sendLine("Shutter>qv @GetValue 1");
    QCOMPARE(linesSoFar(), expected);
    QCOMPARE(cellOf(shutter, ChannelTable::CurrentColumn)->text(), shutterRead ? QStringLiteral("1") : QStringLiteral("--"));
}

void TestDefs::defCreatedWhileConnectedReadsAtOnce()
{
    connectStars();
    linesSoFar();
    addDef(QStringLiteral("Dev"), QStringLiteral("ch"));
    QCOMPARE(linesSoFar(), readOf(QStringLiteral("Dev.ch")));
}

// Takes one channel through four reports and checks its cells after each. The comparison is
// numeric while the text stays as sent: "12.50" is shown unchanged and still matches the mode
// holding "12.5". The cell holding NO keeps its own colour whatever the current value is.
void TestDefs::valuesColourTheCells()
{
    Def *def = addDef(
        QStringLiteral("MotorA"), QStringLiteral("X"),
        {QStringLiteral("12.5"), QStringLiteral("3"), QStringLiteral("NO"), QStringLiteral("abc")});
    // Copies mode 1 into the to-be cell, which therefore holds 3: it differs from 12.50 and
    // matches once 3 is reported.
    def->setToBe(1);
    QCOMPARE(cellOf(def, ChannelTable::ToBeColumn)->text(), QStringLiteral("3"));
    connectStars();

    server->sendLine("MotorA.X>qv @GetValue 12.50");
    // The line travels through a real socket, so the test must let the event loop run until the
    // text changes. The colours are then read without another wait, since they are worked out from
    // the channel's state.
    QTRY_COMPARE(cellOf(def, ChannelTable::CurrentColumn)->text(), QStringLiteral("12.50"));
    QCOMPARE(cellOf(def, ChannelTable::CurrentColumn)->styleSheet(), kPlain);
    QCOMPARE(cellOf(def, ChannelTable::FirstModeColumn + 0)->styleSheet(), kEqual);
    QCOMPARE(cellOf(def, ChannelTable::FirstModeColumn + 1)->styleSheet(), kDifferent);
    QCOMPARE(cellOf(def, ChannelTable::FirstModeColumn + 2)->styleSheet(), kNotUse);
    QCOMPARE(cellOf(def, ChannelTable::FirstModeColumn + 2)->text(), QStringLiteral("Not Use"));
    QCOMPARE(cellOf(def, ChannelTable::FirstModeColumn + 3)->styleSheet(), kDifferent);
    QCOMPARE(cellOf(def, ChannelTable::ToBeColumn)->styleSheet(), kDifferent);

    server->sendLine("MotorA.X>qv _ChangedValue 3");
    QTRY_COMPARE(cellOf(def, ChannelTable::CurrentColumn)->text(), QStringLiteral("3"));
    QCOMPARE(cellOf(def, ChannelTable::FirstModeColumn + 0)->styleSheet(), kDifferent);
    QCOMPARE(cellOf(def, ChannelTable::FirstModeColumn + 1)->styleSheet(), kEqual);
    QCOMPARE(cellOf(def, ChannelTable::FirstModeColumn + 2)->styleSheet(), kNotUse);
    QCOMPARE(cellOf(def, ChannelTable::ToBeColumn)->styleSheet(), kEqual);

    // "nan" is not a finite number, so the mode holding 3, which matched a moment ago, must lose
    // its match.
    server->sendLine("MotorA.X>qv _ChangedValue nan");
    QTRY_COMPARE(cellOf(def, ChannelTable::CurrentColumn)->text(), QStringLiteral("nan"));
    QCOMPARE(cellOf(def, ChannelTable::FirstModeColumn + 1)->styleSheet(), kDifferent);

    // No value parameter: the current cell shows an empty, in-use text.
    server->sendLine("MotorA.X>qv _ChangedValue");
    QTRY_COMPARE(cellOf(def, ChannelTable::CurrentColumn)->text(), QString());
    QVERIFY(cellOf(def, ChannelTable::CurrentColumn)->inUseOf());
    QCOMPARE(cellOf(def, ChannelTable::FirstModeColumn + 3)->styleSheet(), kDifferent);
}

void TestDefs::onlyEqualFiniteNumbersMatch_data()
{
    QTest::addColumn<QString>("mode");    // the mode cell's text
    QTest::addColumn<QString>("current"); // what the device reports; "(none)": never read
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("matches");

    QTest::newRow("equal numbers") << "5"
                                   << "5.0" << kEqual << true;
    // Zero and minus zero compare equal as floating-point numbers, so the sign alone does not make
    // a cell different.
    QTest::newRow("zero and minus zero") << "0"
                                         << "-0" << kEqual << true;
    QTest::newRow("other number") << "5"
                                  << "5.01" << kDifferent << false;
    // Never read: the cell is not coloured, and the channel is not in the mode.
    QTest::newRow("zero, not read") << "0"
                                    << "(none)" << kPlain << false;
    QTest::newRow("zero, empty value") << "0"
                                       << "" << kDifferent << false;
    QTest::newRow("zero, a text") << "0"
                                  << "closed" << kDifferent << false;
    QTest::newRow("zero, NO reported") << "0"
                                       << "NO" << kDifferent << false;
    QTest::newRow("a text, zero") << "abc"
                                  << "0" << kDifferent << false;
    QTest::newRow("a text, the same text") << "abc"
                                           << "abc" << kDifferent << false;
    QTest::newRow("empty, empty") << ""
                                  << "" << kDifferent << false;
    QTest::newRow("nan, nan") << "nan"
                              << "nan" << kDifferent << false;
    QTest::newRow("inf, inf") << "inf"
                              << "inf" << kDifferent << false;
    // 1e400 lies beyond the range of a double, whose largest value is about 1.8e308. It is not a
    // finite number here and so does not match even the same text.
    QTest::newRow("out of range, itself") << "1e400"
                                          << "1e400" << kDifferent << false;
    QTest::newRow("out of range, zero") << "1e400"
                                        << "0" << kDifferent << false;
}

void TestDefs::onlyEqualFiniteNumbersMatch()
{
    QFETCH(QString, mode);
    QFETCH(QString, current);
    QFETCH(QString, style);
    QFETCH(bool, matches);

    // A second mode of 0 shows the channel was compared at all, and a third that a
    // new value is compared against the summary kept of the cells, not only on first sight.
    Def *def = addDef(QStringLiteral("Dev"), QStringLiteral("x"),
                      {mode, QStringLiteral("0"), QStringLiteral("7")});
    connectStars();
    // "(none)" is a marker for the test only and is not sent to the client; every other text, the
    // empty one included, is sent as a value.
    const bool read = current != QLatin1String("(none)");
    if (read) {
        // Starts from 7, which matches mode 2, before the row's own value is sent. None of the
        // rows reports 7, so the final check that mode 2 no longer matches proves that the old
        // result was replaced.
        server->sendLine(QStringLiteral("Dev.x>qv _ChangedValue 7").toLatin1());
        QTRY_COMPARE(cellOf(def, ChannelTable::CurrentColumn)->text(), QStringLiteral("7"));
        QVERIFY(def->matchesMode(2));
        server->sendLine(("Dev.x>qv _ChangedValue " + current).toLatin1());
        // Compares with the shown form rather than the raw text, because a reported NO appears in
        // the cell as "Not Use".
        QTRY_COMPARE(cellOf(def, ChannelTable::CurrentColumn)->text(), Def::shownTextOf(current));
    } else {
        linesSoFar();
    }
    QVERIFY(def->usedInMode(0));
    QCOMPARE(cellOf(def, ChannelTable::FirstModeColumn + 0)->styleSheet(), style);
    QCOMPARE(def->matchesMode(0), matches);
    QVERIFY(!def->matchesMode(2));
}

void TestDefs::otherSendersAndMessagesIgnored()
{
    Def *def = addDef(QStringLiteral("MotorA"), QStringLiteral("X"), {QStringLiteral("1")});
    connectStars();
    // All these lines go over one connection and keep their order, so when the 7 sent last is
    // shown, the ones before it have been handled.
    server->sendLine("MotorA.x>qv @GetValue 5");     // case differs
    server->sendLine("MotorA>qv @GetValue 5");       // the node, not the channel
    server->sendLine("MotorA.X>qv @SetValue 5");     // another reply
    server->sendLine("MotorA.X>qv _ChangedOther 5"); // another event
    server->sendLine("MotorA.X>qv GetValue 5");      // a command
    server->sendLine("MotorA.X>qv @GetValue 7");     // the one that counts, sent last
    QTRY_COMPARE(cellOf(def, ChannelTable::CurrentColumn)->text(), QStringLiteral("7"));
    QCOMPARE(cellOf(def, ChannelTable::FirstModeColumn + 0)->styleSheet(), kDifferent);
}

void TestDefs::busyHighlight_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("hiLight");
    QTest::addColumn<QString>("text");
    // Only the exact parameter "1" sets the highlight. "2", "busy" and "1.0" leave the channel
    // idle, so the parameter is not read as a number or as any non-zero value.
    QTest::newRow("1") << QByteArray("Dev>qv _ChangedIsBusy 1") << true << "4";
    QTest::newRow("0") << QByteArray("Dev>qv _ChangedIsBusy 0") << false << "4";
    QTest::newRow("2") << QByteArray("Dev>qv _ChangedIsBusy 2") << false << "4";
    QTest::newRow("word") << QByteArray("Dev>qv _ChangedIsBusy busy") << false << "4";
    QTest::newRow("1.0") << QByteArray("Dev>qv _ChangedIsBusy 1.0") << false << "4";
    // A value in the same read: the cell shows it in the colour of the last report.
    QTest::newRow("busy and a value")
        << QByteArray("Dev>qv _ChangedIsBusy 1\nDev>qv _ChangedValue 5") << true << "5";
    QTest::newRow("a value, busy and idle")
        << QByteArray("Dev>qv _ChangedValue 5\nDev>qv _ChangedIsBusy 1\nDev>qv _ChangedIsBusy 0")
        << false << "5";
}

void TestDefs::busyHighlight()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, hiLight);
    QFETCH(QString, text);
    Def *def = addDef(QStringLiteral("Dev"), QString());
    connectStars();
    server->sendLine("Dev>qv @GetValue 4");
    QTRY_COMPARE(cellOf(def, ChannelTable::CurrentColumn)->text(), QStringLiteral("4"));

    server->sendLine(lines);
    QTRY_COMPARE(cellOf(def, ChannelTable::CurrentColumn)->text(), text);
    // In the rows that send only a busy report the text is already "4", so the wait for the text
    // ends at once. It is this second wait that gives the busy line time to arrive.
    QTRY_COMPARE(def->isBusy(), hiLight);
    QCOMPARE(cellOf(def, ChannelTable::CurrentColumn)->styleSheet(), hiLight ? kHiLight : kPlain);
}

// Two channels of one driver show that the end of a move belongs to one address: Dev.m finishes,
// while Dev.n keeps its moving flag and sends no signal.
void TestDefs::movingFinishesOnce()
{
    Def *def = addDef(QStringLiteral("Dev"), QStringLiteral("m"));
    Def *other = addDef(QStringLiteral("Dev"), QStringLiteral("n"));
    QSignalSpy finished(def, &Def::finishMoving);
    QSignalSpy otherFinished(other, &Def::finishMoving);
    connectStars();

    // Idle: the busy event only changes the highlight.
    server->sendLine("Dev.m>qv _ChangedIsBusy 1");
    QTRY_VERIFY(def->isBusy());
    QCOMPARE(finished.count(), 0);

    // The channel is already busy when the next "1" arrives, so the move must end on the report
    // itself and not on a change of the busy state. That clears the flag, and the later "0"
    // therefore adds no second signal.
    def->moving = true;
    other->moving = true;
    server->sendLine("Dev.m>qv _ChangedIsBusy 1");
    QVERIFY(finished.wait());
    QVERIFY(!def->moving);
    QVERIFY(other->moving);

    server->sendLine("Dev.m>qv _ChangedIsBusy 0");
    QTRY_VERIFY(!def->isBusy());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(otherFinished.count(), 0);
}

// Channel a has modes 0 and 1, the second not in use, while b and c have mode 0 only. This covers
// a selection or capture that finds a value, finds "Not Use", or finds no such mode.
void TestDefs::selectAndCapture()
{
    Def *a = addDef(QStringLiteral("A"), QString(), {QStringLiteral("1"), QStringLiteral("NO")});
    Def *b = addDef(QStringLiteral("B"), QString(), {QStringLiteral("2")});

    defs->selectedMode(1); // b has one mode cell only: it ignores the number
    QCOMPARE(cellOf(a, ChannelTable::ToBeColumn)->text(), QStringLiteral("Not Use"));
    QVERIFY(!cellOf(a, ChannelTable::ToBeColumn)->inUseOf());
    QCOMPARE(cellOf(a, ChannelTable::ToBeColumn)->styleSheet(), kNotUse);
    QCOMPARE(cellOf(b, ChannelTable::ToBeColumn)->text(), QStringLiteral("--"));

    // The valid numbers for a are 0 and 1, so both of these lie just outside. The to-be cell must
    // keep what mode 1 put there.
    for (int outOfRange : {-1, 2}) {
        a->setToBe(outOfRange);
        QCOMPARE(cellOf(a, ChannelTable::ToBeColumn)->text(), QStringLiteral("Not Use"));
    }
    defs->selectedMode(0);
    QCOMPARE(cellOf(a, ChannelTable::ToBeColumn)->text(), QStringLiteral("1"));
    QCOMPARE(cellOf(a, ChannelTable::ToBeColumn)->styleSheet(), kDifferent); // "--" is no number
    QCOMPARE(cellOf(b, ChannelTable::ToBeColumn)->text(), QStringLiteral("2"));

    // Capturing before any value arrived leaves the cells as they were, and says which
    // channels it left, once for the capture.
    Def *c = addDef(QStringLiteral("C"), QString(), {QStringLiteral("4")});
    QSignalSpy left(defs, &Defs::captureLeft);
    defs->captureMode(0);
    QCOMPARE(cellOf(a, ChannelTable::FirstModeColumn + 0)->text(), QStringLiteral("1"));
    QVERIFY(!a->matchesMode(0));
    QCOMPARE(cellOf(b, ChannelTable::FirstModeColumn + 0)->text(), QStringLiteral("2"));
    QCOMPARE(left.count(), 1);
    QCOMPARE(left.at(0).at(0).toInt(), 0);
    // The lists hold "A", "B" and "C", not the name given to addDef()'s channels, which is "name"
    // for each of them. The second argument lists the channels never read, the third those whose
    // value is no number.
    QCOMPARE(left.at(0).at(1).toStringList(), QStringList({"A", "B", "C"}));
    QCOMPARE(left.at(0).at(2).toStringList(), QStringList());

    // A value that is no number is left too, named apart from the ones never read.
    a->typeInto(ChannelTable::CurrentColumn, QStringLiteral("9"));
    c->typeInto(ChannelTable::CurrentColumn, QStringLiteral("1e400"));
    defs->captureMode(0);
    QCOMPARE(cellOf(a, ChannelTable::FirstModeColumn + 0)->text(), QStringLiteral("9"));
    QCOMPARE(cellOf(a, ChannelTable::FirstModeColumn + 0)->styleSheet(), kEqual);
    QVERIFY(a->matchesMode(0));
    QCOMPARE(cellOf(c, ChannelTable::FirstModeColumn + 0)->text(), QStringLiteral("4"));
    QCOMPARE(left.count(), 2);
    QCOMPARE(left.at(1).at(1).toStringList(), QStringList({"B"}));
    QCOMPARE(left.at(1).at(2).toStringList(), QStringList({"C"}));

    a->typeInto(ChannelTable::CurrentColumn, QStringLiteral("8"));
    b->typeInto(ChannelTable::CurrentColumn, QStringLiteral("3"));
    c->typeInto(ChannelTable::CurrentColumn, QStringLiteral("5"));
    // A channel whose mode is not in use or does not exist counts as not taking part, rather than
    // as left behind, so the signal count stays at 2 even though nothing was captured.
    defs->captureMode(1); // a's mode 1 is not in use, b and c have no mode 1
    QCOMPARE(cellOf(a, ChannelTable::FirstModeColumn + 1)->text(), QStringLiteral("Not Use"));
    QVERIFY(!cellOf(a, ChannelTable::FirstModeColumn + 1)->inUseOf());
    for (int outOfRange : {-1, 2})
        QCOMPARE(a->captureMode(outOfRange), Def::Capture::NotUsed);
    QCOMPARE(cellOf(a, ChannelTable::FirstModeColumn + 0)->text(), QStringLiteral("9"));
    QCOMPARE(left.count(), 2); // nothing was left as it was
    // Now all three channels have a finite value and take it into mode 0. With nothing left behind
    // there is no signal, so the count is still 2.
    defs->captureMode(0);
    QCOMPARE(cellOf(a, ChannelTable::FirstModeColumn + 0)->text(), QStringLiteral("8"));
    QCOMPARE(cellOf(b, ChannelTable::FirstModeColumn + 0)->text(), QStringLiteral("3"));
    QCOMPARE(cellOf(c, ChannelTable::FirstModeColumn + 0)->text(), QStringLiteral("5"));
    QCOMPARE(left.count(), 2);
}

void TestDefs::editColoursAgainstCurrent()
{
    Def *def = addDef(QStringLiteral("A"), QString(),
                      {QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("NO")});
    const CellRef cell = cellOf(def, ChannelTable::FirstModeColumn + 0);
    QCOMPARE(cell->styleSheet(), kPlain); // not compared until something happens

    // Before any value, the current "--" is no number: nothing typed matches it.
    typeInto(cell, QStringLiteral("0"));
    QCOMPARE(cell->styleSheet(), kDifferent);
    QVERIFY(!def->matchesMode(0));
    // Here the mode text equals the current placeholder "--", yet the cell is coloured as
    // different: a match needs two numbers, not two equal texts.
    typeInto(cell, QStringLiteral("--"));
    QCOMPARE(cell->styleSheet(), kDifferent);
    QCOMPARE(cellOf(def, ChannelTable::FirstModeColumn + 1)->styleSheet(), kPlain); // only the edited cell

    // A finished edit passes the cell's value rule: a value typed over "Not Use"
    // brings the channel into the mode, and NO typed takes it out.
    const CellRef notUse = cellOf(def, ChannelTable::FirstModeColumn + 2);
    typeInto(notUse, QStringLiteral("7"));
    QVERIFY(notUse->inUseOf());
    QCOMPARE(notUse->text(), QStringLiteral("7"));
    QCOMPARE(notUse->styleSheet(), kDifferent);
    typeInto(notUse, QStringLiteral("NO"));
    QVERIFY(!notUse->inUseOf());
    QCOMPARE(notUse->text(), QStringLiteral("Not Use"));
    QCOMPARE(notUse->styleSheet(), kNotUse);

    // The to-be cell takes the match colours too; the current cell its own, and the
    // cells compared with it follow.
    typeInto(cellOf(def, ChannelTable::ToBeColumn), QStringLiteral("5"));
    QCOMPARE(cellOf(def, ChannelTable::ToBeColumn)->styleSheet(), kDifferent);
    typeInto(cellOf(def, ChannelTable::CurrentColumn), QStringLiteral("5"));
    QCOMPARE(cellOf(def, ChannelTable::CurrentColumn)->styleSheet(), kPlain);
    QCOMPARE(cellOf(def, ChannelTable::FirstModeColumn + 1)->styleSheet(), kEqual);
    QCOMPARE(cellOf(def, ChannelTable::ToBeColumn)->styleSheet(), kEqual);
    QCOMPARE(cell->styleSheet(), kDifferent); // "--" typed
}

void TestDefs::lastValueOfAReadOnce()
{
    // Inside one read (an UpdateBatch) the channel knows its newest value at once,
    // for the change and the match counts, and its cells take the last value and
    // busy state once, when the read is done.
    Def def(nullptr, QStringLiteral("1"), QStringLiteral("n"), QStringLiteral("g"),
            QStringLiteral("Dev"), QStringLiteral("x"));
    def.addModeVal(QStringLiteral("5"));
    def.addModeVal(QStringLiteral("7"));
    QSignalSpy matchInputs(&def, &Def::matchInputsChanged);
    // Hands a parsed line straight to the channel, without a client or a socket. parse() does not
    // supply the command id this path needs, so it is set by hand from the command's name.
    const auto event = [&def](const QString &line) {
        AMsg msg;
        QVERIFY(msg.parse(line));
        // As the Stars client names the command from its table.
        msg.cmdId = msg.cmd.contains(QStringLiteral("IsBusy")) ? CmdChangedIsBusy : CmdChangedValue;
        def.eventFromStars(msg);
    };
    {
        // The batch ends when this object is destroyed at the closing brace, so the scope decides
        // when the held-back signal is sent. The checks inside must run before that brace and
        // those on the signal count after it.
        const UpdateBatch read;
        event(QStringLiteral("Dev.x>kLindo _ChangedValue 5"));
        event(QStringLiteral("Dev.x>kLindo _ChangedIsBusy 1"));
        event(QStringLiteral("Dev.x>kLindo _ChangedValue 7"));
        QCOMPARE(def.currentText(), QStringLiteral("7"));
        QVERIFY(def.matchesMode(1));
        QVERIFY(!def.matchesMode(0));
        // The match inputs are told at the end of the read.
        QCOMPARE(matchInputs.count(), 0);
        // A passing NO is visible at once but is replaced by 7 in the same batch. Four values and
        // one busy report thus lead to one signal in total, and the final colours are those for 7.
        event(QStringLiteral("Dev.x>kLindo _ChangedValue NO"));
        QCOMPARE(def.currentText(), QStringLiteral("Not Use"));
        event(QStringLiteral("Dev.x>kLindo _ChangedValue 7"));
    }
    QCOMPARE(def.currentText(), QStringLiteral("7"));
    QVERIFY(def.isBusy());
    QCOMPARE(matchInputs.count(), 1);
    QCOMPARE(cellOf(&def, ChannelTable::FirstModeColumn + 1)->styleSheet(),
             QStringLiteral("background-color: rgb(211, 255, 241);"));
    QCOMPARE(cellOf(&def, ChannelTable::FirstModeColumn + 0)->styleSheet(),
             QStringLiteral("background-color: rgb(255, 251, 135);"));

    // Outside a read, at once.
    event(QStringLiteral("Dev.x>kLindo _ChangedIsBusy 0"));
    QVERIFY(!def.isBusy());
    // After the batch, the busy report adds nothing to the count and this value adds one, which
    // takes it from 1 to 2.
    event(QStringLiteral("Dev.x>kLindo _ChangedValue 5"));
    QCOMPARE(def.currentText(), QStringLiteral("5"));
    QCOMPARE(matchInputs.count(), 2);
}

void TestDefs::cellSetAnewIsComparedByTheNextValue_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("used");
    QTest::addColumn<bool>("matches");
    // After each, the value 7 arrives; mode 0 held 3 and the current value was 5.
    QTest::newRow("typed 7") << "typed 7" << kEqual << true << true;
    QTest::newRow("typed NO") << "typed NO" << kNotUse << false << false;
    QTest::newRow("captured 5") << "captured" << kDifferent << true << false;
}

void TestDefs::cellSetAnewIsComparedByTheNextValue()
{
    // A value compares with what the mode cells hold now, however they came to
    // hold it: typed, captured, set through the line edit, or gone.
    QFETCH(QString, action);
    Def def(nullptr, QStringLiteral("1"), QStringLiteral("n"), QStringLiteral("g"),
            QStringLiteral("Dev"), QStringLiteral("x"));
    def.addModeVal(QStringLiteral("3"));
    def.addModeVal(QStringLiteral("7"));
    // Feeds one value straight into the channel. There is no batch here, so each call takes effect
    // before it returns.
    const auto value = [&def](const QString &val) {
        AMsg msg;
        QVERIFY(msg.parse(QStringLiteral("Dev.x>kLindo _ChangedValue ") + val));
        msg.cmdId = CmdChangedValue;
        def.eventFromStars(msg);
    };
    value(QStringLiteral("5"));
    const CellRef cell = cellOf(&def, ChannelTable::FirstModeColumn + 0);
    QCOMPARE(cell->styleSheet(), kDifferent);
    QVERIFY(!def.matchesMode(0));

    // Dropping the six characters of "typed " leaves the text to enter, 7 or NO. In the other row
    // the current value 5 is captured, so mode 0 changes from 3 to 5 without any typing.
    if (action.startsWith(QStringLiteral("typed "))) {
        typeInto(cell, action.mid(6));
    } else if (action == QStringLiteral("captured")) {
        def.captureMode(0);
        QCOMPARE(cell->text(), QStringLiteral("5"));
    }
    // The new value must be compared with the cell as it is now. Typed 7 matches, the captured 5
    // differs, and NO stays out of use; a comparison with the old 3 would give a wrong result in
    // the first row.
    value(QStringLiteral("7"));

    QFETCH(QString, style);
    QFETCH(bool, used);
    QFETCH(bool, matches);
    if (!style.isEmpty())
        QCOMPARE(cellOf(&def, ChannelTable::FirstModeColumn + 0)->styleSheet(), style);
    QCOMPARE(def.usedInMode(0), used);
    QCOMPARE(def.matchesMode(0), matches);
    // The other cell follows the value throughout.
    QCOMPARE(cellOf(&def, ChannelTable::FirstModeColumn + 1)->styleSheet(), kEqual);
    QVERIFY(def.matchesMode(1));
}

// Supplies main() with the application object and event loop that the sockets and the signal waits
// depend on. The moc include after it is needed because the Q_OBJECT class is defined in this
// source file rather than in a header.
QTEST_MAIN(TestDefs)
#include "test_defs.moc"
