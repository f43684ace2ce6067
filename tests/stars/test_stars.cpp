// The Stars panel against an in-process server on loopback that plays the
// Stars side line by line.

#include "sim/relay.h"
#include "stars/connectstat.h"
#include "stars/stars.h"
#include "tests/fifounblocker.h"
#include "tests/support/starsserver.h"
#include "util/boundedfile.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <numeric>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Upper limit in milliseconds for a single wait. A wait ends as soon as its condition holds, so
// the length costs time only when a test is about to fail.
constexpr int kWait = 10000;
const QString kMe = QStringLiteral("me");
// What the panel answers to a Hello from a node called ping. drain() ends with that exchange, so
// in wire() this is the last answer reported and has to be set aside.
const QByteArray kPingAnswer = "me>ping @Hello Hello! I am me. Nice to meet you!\n";

// Every debug message of the process, to prove that a key never reaches it.
QStringList debugLines;
// The handler found at the start, put back by cleanupTestCase(). Messages are passed on to it,
// since QTest needs to see them itself for ignoreMessage() to match.
QtMessageHandler previousHandler = nullptr;
void recordDebug(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    debugLines.append(msg);
    if (previousHandler)
        previousHandler(type, context, msg);
}

// The first argument of a recorded log or report signal is its text. For log the second is the
// colour, which the tests read with at(1).
QString text(const QList<QVariant> &call)
{
    return call.at(0).toString();
}

// The path of the key file goes in for %1. The panel logs this line when it has sent a key and
// gets neither an acceptance nor an error line with a reason.
const QString kRefusedKey = QStringLiteral(
    "Stars closed the connection after the key: the key was probably refused (KEY_ON_STARS %1).");

// encodeName() gives the path in the encoding of the file system, which the system call needs;
// false if the FIFO could not be made, for one because the name is taken.
bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Looks at the name without opening it, since opening a FIFO can block. lstat() does not follow
// links, so a link put in its place would not pass.
bool isFifo(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

} // namespace

// One panel, one listening server that the test plays byte by byte, and spies on
// everything the panel reports.
class Link : public StarsServer
{
public:
    // The base class is built before the members, so the server already has its port when the form
    // is filled in. Nothing connects yet: tests can still change the form or the settings.
    Link()
    {
        stars.hostLE->setText(QStringLiteral("127.0.0.1"));
        stars.portLE->setText(QString::number(server.serverPort()));
        stars.nameOnStarsLE->setText(kMe);
        // Only a path: the file does not exist until writeKeys() is called, which the test of a
        // missing key file relies on.
        stars.keyFileLE->setText(dir.filePath(QStringLiteral("keys.key")));
        stars.setVerbose(true);
    }

    // The file is closed when f goes out of scope, so the keys are on disk when this returns. A
    // failed QVERIFY leaves only this function, not the test that called it.
    void writeKeys(const QByteArray &content)
    {
        QFile f(dir.filePath(QStringLiteral("keys.key")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Asks the panel to connect and takes the server's end.
    bool open()
    {
        stars.connectToStars();
        return accept();
    }

    // Authenticates with the single key k0.
    bool up()
    {
        writeKeys("k0\n");
        if (!open())
            return false;
        // Challenge and acceptance go out together, before the key has been seen. The panel has to
        // answer the first line before it judges the second.
        sendWhole("0\nSystem>me Ok:\n");
        // "me k0" and its line feed are 6 bytes. Reading them here leaves the stream empty, so
        // that a later drain() returns only what the test itself caused.
        if (!waitBytes(6) || peer->read(6) != "me k0\n")
            return false;
        // The key can arrive before the panel has handled the acceptance, so its own state is
        // waited for as well.
        return QTest::qWaitFor([&] { return stars.isConnected(); }, kWait);
    }

    QStringList logTexts() const
    {
        QStringList out;
        for (const auto &call : logSpy)
            out << text(call);
        return out;
    }

    // The order of the members matters: the spies need a finished panel and go first at the end,
    // then the panel, and last the directory that holds its key file.
    QTemporaryDir dir;
    Stars stars;
    QSignalSpy logSpy{&stars, &Stars::log};
    QSignalSpy vlogSpy{&stars, &Stars::vlog};
    QSignalSpy readySpy{&stars, &Stars::starsIsReady};
    QSignalSpy notReadySpy{&stars, &Stars::starsIsNotReady};
};

// Prefixes every text of the contexts it serves, to show which context asked.
class MarkingTranslator : public QTranslator
{
public:
    // The marks show which class asked for a text. A null string means no translation, so Qt shows
    // texts of other contexts as they are.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        const QString c = QString::fromLatin1(context);
        if (c == QLatin1String("Stars") || c == QLatin1String("StarsClient") ||
            c == QLatin1String("ConnectStat"))
            return u'[' + c + u']' + QString::fromUtf8(sourceText);
        return QString();
    }
    // A translator without a loaded file counts as empty, and Qt would take it for one with
    // nothing to offer; this says otherwise.
    bool isEmpty() const override { return false; }
};

// A test that needs a panel builds its own, so each can run alone. Shared are only the debug
// handler set by initTestCase() and the messages it collects in debugLines.
class TestStars : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls these two by name, one before the first test and the other after the last.
    void initTestCase();
    void cleanupTestCase();

    void form_data();
    void form();
    void frameAndLayout();
    void textContexts();

    void connectStatDisplay_data();
    void connectStatDisplay();
    void connectStatButton();

    void challengeAndAcceptanceInOneRead();
    void keySelection_data();
    void keySelection();
    void refusal_data();
    void refusal();
    void keyRefusedByRelay();
    void nameReadAtAcceptance();
    void partialLineWaits();
    void partialLineAtCloseIsDropped();
    void badKeyFile_data();
    void badKeyFile();

    void wire_data();
    void wire();
    void busyEventOnChangeOnly();
    void delivery_data();
    void delivery();
    void answersToTakers();
    void notReady_data();
    void notReady();
    void sendTrace();
    void verboseTraffic_data();
    void verboseTraffic();

    void buttonConnectsAndDisconnects();
    void reconnectDelay_data();
    void reconnectDelay();
    void reconnectSeconds_data();
    void reconnectSeconds();
    void retriesUntilTheServerComesBack();
    void disconnectClickStopsRetries();
    void newHostNeedsTwoClicks();
    void portTextRules();
    void socketErrorLoggedOnce();
    void remoteClose();
    void destructionClosesSocket();

    void badServerInput();
    void megabyteLine();
    void linesAroundLongOnesKeepTheirOrder();
    void awaitedLinesLeaveTheEventLoopItsTurn();
    void hundredThousandLines();
    void longHandlingLeavesTheEventLoopItsTurn();
    void answersKeepTheirOrderWhenThePeerStopsReading_data();
    void answersKeepTheirOrderWhenThePeerStopsReading();
    void deferredCommandsWaitBehindTheOtherLines();
    void deferredCommandsStayWithinTheirBound_data();
    void deferredCommandsStayWithinTheirBound();

    void historyRecordsChanges();
    void historyFile_data();
    void historyFile();
    void historyUnwritable_data();
    void historyUnwritable();
};

void TestStars::initTestCase()
{
    // Installed once QTest has set up its own handler, which therefore becomes the previous one
    // and still gets each message.
    previousHandler = qInstallMessageHandler(recordDebug);
}

void TestStars::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
}

// ---- the form ---------------------------------------------------------------

void TestStars::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("hPolicy");
    QTest::addColumn<int>("vPolicy");
    QTest::addColumn<int>("stretch");
    QTest::addColumn<QString>("initial");

    // Short names for the size policies, to keep a widget to one line in the table below.
    const int E = QSizePolicy::Expanding, F = QSizePolicy::Fixed, P = QSizePolicy::Preferred,
              M = QSizePolicy::Minimum;
    // Arguments in the order of the columns: class, grid row and column, horizontal and vertical
    // policy, horizontal stretch, and the text shown at the start.
    auto row = [](const char *name, const char *cls, int r, int c, int h, int v, int s,
                  const char *t) {
        QTest::newRow(name) << name << cls << r << c << h << v << s << t;
    };
    // Creation order, which is also the focus order.
    row("hostLE", "QLineEdit", 1, 3, E, F, 8, "localhost");
    row("L03", "QLabel", 0, 3, P, P, 0, "Host");
    row("L02", "QLabel", 0, 2, P, P, 0, "Key File Name");
    row("nameOnStarsLE", "QLineEdit", 1, 1, E, F, 4, "pMuldrex");
    row("keyFileLE", "QLineEdit", 1, 2, E, F, 4, "pMuldrex.key");
    row("L01", "QLabel", 0, 1, P, P, 0, "Name on Stares");
    row("L06", "QLabel", 0, 6, P, P, 0, "Status");
    row("connectB", "QPushButton", 1, 5, M, F, 2, "Connect");
    row("L04", "QLabel", 0, 4, P, P, 0, "Port");
    row("statusL", "QLabel", 1, 6, P, P, 2, "Disconnected");
    row("portLE", "QLineEdit", 1, 4, E, F, 2, "6057");
    row("L11", "QLabel", 1, 0, P, P, 1, "Stars:");
    row("L05", "QLabel", 0, 5, P, P, 0, "Action");
}

void TestStars::form()
{
    QFETCH(QString, name);
    QFETCH(QString, cls);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, hPolicy);
    QFETCH(int, vPolicy);
    QFETCH(int, stretch);
    QFETCH(QString, initial);

    Stars stars;
    // Widgets are looked up by object name, so a renamed widget fails here even when it looks the
    // same on the screen.
    auto *w = stars.findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), cls);
    auto *grid = stars.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    QVERIFY(grid);
    const int index = grid->indexOf(w);
    // indexOf() gives -1 for a widget that is not in the grid; asking for its position would then
    // leave r, c, rs and cs unset.
    QVERIFY(index >= 0);
    int r, c, rs, cs;
    grid->getItemPosition(index, &r, &c, &rs, &cs);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
    QCOMPARE(rs, 1);
    QCOMPARE(cs, 1);
    QCOMPARE(int(w->sizePolicy().horizontalPolicy()), hPolicy);
    QCOMPARE(int(w->sizePolicy().verticalPolicy()), vPolicy);
    QCOMPARE(w->sizePolicy().horizontalStretch(), stretch);
    QCOMPARE(w->sizePolicy().verticalStretch(), 0);
    // Labels, line edits and buttons all have a text property, so one line reads it without a cast
    // to the class.
    QCOMPARE(w->property("text").toString(), initial);
}

void TestStars::frameAndLayout()
{
    Stars stars;
    QCOMPARE(stars.objectName(), QStringLiteral("Stars"));
    QCOMPARE(stars.size(), QSize(591, 37));
    QCOMPARE(stars.frameShape(), QFrame::NoFrame);
    QCOMPARE(stars.frameShadow(), QFrame::Raised);
    QCOMPARE(stars.windowTitle(), QStringLiteral("Stars Settings"));
    auto *grid = qobject_cast<QGridLayout *>(stars.layout());
    QVERIFY(grid);
    QCOMPARE(grid->objectName(), QStringLiteral("gridLayout"));
    QCOMPARE(grid->horizontalSpacing(), 3);
    QCOMPARE(grid->verticalSpacing(), 3);
    QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
    // As many as there are rows in form_data(), so a widget added to the grid without a row there
    // is noticed.
    QCOMPARE(grid->count(), 13);
    QCOMPARE(stars.statusL->frameShape(), QFrame::StyledPanel);
    QCOMPARE(stars.statusL->frameShadow(), QFrame::Raised);
    // ConnectStat has taken over the status and the button.
    QCOMPARE(stars.statusL->styleSheet(), QStringLiteral("background-color: rgb(176, 192, 192);"));
    QCOMPARE(stars.connectB->styleSheet(), QStringLiteral("background-color: rgb(96, 255, 181);"));

    // Creation order, which is also the focus order.
    const QStringList order{"hostLE", "L03", "L02",      "nameOnStarsLE", "keyFileLE",
                            "L01",    "L06", "connectB", "L04",           "statusL",
                            "portLE", "L11", "L05"};
    QStringList created;
    // children() lists in the order of creation. The layout and other helpers are children too and
    // are passed over.
    for (const QObject *child : stars.children()) {
        if (child->isWidgetType())
            created << child->objectName();
    }
    QCOMPARE(created, order);
    QStringList chain;
    QWidget *w = stars.hostLE;
    // The focus chain holds every widget, labels included, and a new child joins at its end.
    // Thirteen steps from hostLE therefore give the creation order again.
    for (int i = 0; i < order.size(); ++i, w = w->nextInFocusChain())
        chain << w->objectName();
    QCOMPARE(chain, order);

    QVERIFY(!stars.isConnected());
    QVERIFY(!stars.busy());
}

void TestStars::textContexts()
{
    MarkingTranslator translator;
    // Has to be installed before the panel is built, because the texts are fetched while the form
    // is set up.
    QCoreApplication::installTranslator(&translator);
    {
        // The block ends the panel before the translator is removed, so no panel is left to react
        // to the change of language.
        Stars stars;
        QCOMPARE(stars.windowTitle(), QStringLiteral("[Stars]Stars Settings"));
        QCOMPARE(stars.hostLE->text(), QStringLiteral("[Stars]localhost"));
        QCOMPARE(stars.L01->text(), QStringLiteral("[Stars]Name on Stares"));
        QCOMPARE(stars.L11->text(), QStringLiteral("[Stars]Stars:"));
        // Once ConnectStat shows the state, its own context is used.
        QCOMPARE(stars.statusL->text(), QStringLiteral("[ConnectStat]Disconnected"));
        QCOMPARE(stars.connectB->text(), QStringLiteral("[ConnectStat]Connect"));
    }
    QCoreApplication::removeTranslator(&translator);
}

// ---- ConnectStat --------------------------------------------------------------

void TestStars::connectStatDisplay_data()
{
    // State numbers as ConnectStat uses them. The button names what a click will do, so in state 2
    // it says Disconnect while the label says Connected.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("labelStyle");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("buttonStyle");
    QTest::newRow("Disconnected") << 0 << "Disconnected"
                                  << "background-color: rgb(176, 192, 192);"
                                  << "Connect"
                                  << "background-color: rgb(96, 255, 181);";
    QTest::newRow("Connecting") << 1 << "Connecting"
                                << "background-color: rgb(255, 243, 162);"
                                << "Connecting"
                                << "background-color: rgb(240, 240, 240);";
    QTest::newRow("Connected") << 2 << "Connected"
                               << "background-color: rgb(211, 255, 241);"
                               << "Disconnect"
                               << "background-color: rgb(255, 255, 128);";
}

void TestStars::connectStatDisplay()
{
    QFETCH(int, state);
    QFETCH(QString, label);
    QFETCH(QString, labelStyle);
    QFETCH(QString, button);
    QFETCH(QString, buttonStyle);

    ConnectStat bare;
    QVERIFY(!bare.statusLabel && !bare.button);
    QCOMPARE(bare.state, int(ConnectStat::Disconnected));
    bare.setState(state); // no widgets yet: only stored
    QCOMPARE(bare.state, state);

    // Start texts that no state uses: had setState() left a widget alone, x or y would still be
    // there.
    QLabel l(QStringLiteral("x"));
    QPushButton b(QStringLiteral("y"));
    ConnectStat cs;
    cs.setWidgets(&l, &b);
    QCOMPARE(cs.statusLabel.data(), &l);
    // Only remembers the widgets as far as these lines check; the texts and colours are compared
    // after the setState() that follows.
    QCOMPARE(cs.button.data(), &b);
    cs.setState(state);
    QCOMPARE(cs.state, state);
    QCOMPARE(l.text(), label);
    QCOMPARE(l.styleSheet(), labelStyle);
    QCOMPARE(b.text(), button);
    QCOMPARE(b.styleSheet(), buttonStyle);

    // Any other value is stored and leaves the display alone.
    cs.setState(7);
    QCOMPARE(cs.state, 7);
    QCOMPARE(l.text(), label);
    QCOMPARE(b.styleSheet(), buttonStyle);
}

void TestStars::connectStatButton()
{
    QLabel l;
    QPushButton b;
    ConnectStat cs;
    cs.setWidgets(&l, &b);
    QSignalSpy ask(&cs, &ConnectStat::askConnect);
    QSignalSpy drop(&cs, &ConnectStat::askDisconnect);
    // Only state 0 asks for a connection. In state 1 a click gives up the attempt and in state 2
    // it ends the session, so three clicks make one askConnect and two askDisconnect.
    for (int state : {0, 1, 2}) {
        cs.setState(state);
        QTest::mouseClick(&b, Qt::LeftButton);
    }
    QCOMPARE(ask.count(), 1);
    QCOMPARE(drop.count(), 2);
}

// ---- connection and key -------------------------------------------------------

void TestStars::challengeAndAcceptanceInOneRead()
{
    Link k;
    // Two keys, so that the answer shows which one was picked: challenge 1 takes the second line,
    // k1.
    k.writeKeys("k0\nk1\n");
    QVERIFY(k.open());
    QSignalSpy events(&k.stars, &Stars::anyEvent);
    // A zero timer armed when the panel turns ready must not have run by the
    // time the third line arrives: all three lines come in the same receive call.
    bool loopRanBetween = false;
    bool eventSeen = false;
    // The timer can run only when control returns to the event loop. If the panel left the third
    // line for a later turn, the flag would be set before the event arrives.
    connect(&k.stars, &Stars::starsIsReady, this,
            [&] { QTimer::singleShot(0, this, [&] { loopRanBetween = true; }); });
    connect(&k.stars, &Stars::anyEvent, this, [&] {
        eventSeen = true;
        QVERIFY(!loopRanBetween);
    });
    k.sendWhole("1\nSystem>me Ok: welcome\ndev>me _ChangedValue 5\n");
    // wait() sees only signals sent after it starts, so the count is checked too, for an event
    // that came earlier.
    QVERIFY(events.wait(kWait) || events.count() == 1);
    QVERIFY(eventSeen);
    QCOMPARE(k.readySpy.count(), 1);
    QVERIFY(k.stars.isConnected());
    QCOMPARE(k.stars.statusL->text(), QStringLiteral("Connected"));
    QCOMPARE(k.stars.statusL->styleSheet(),
             QStringLiteral("background-color: rgb(211, 255, 241);"));
    QCOMPARE(k.stars.connectB->text(), QStringLiteral("Disconnect"));
    QCOMPARE(events.count(), 1);
    const AMsg m = events.at(0).at(0).value<AMsg>();
    QCOMPARE(m.cmd, QStringLiteral("ChangedValue"));
    // The parse leaves the id unset; the panel filled it in from its command table before it sent
    // the signal.
    QCOMPARE(m.cmdId, int(CmdChangedValue));

    QVERIFY(k.waitBytes(6));
    // The key is all that goes out: neither the acceptance nor the event draws an answer.
    QCOMPARE(k.peer->readAll(), QByteArray("me k1\n"));
    const QStringList logs = k.logTexts();
    // The path and the node name are logged in full, the key as eight asterisks whatever its
    // length.
    QCOMPARE(logs, QStringList({"opening key file [" + k.dir.filePath("keys.key") + "]",
                                "sending key [me][********]", "Connected To Stars"}));
    for (const auto &call : k.logSpy)
        QCOMPARE(call.at(1).value<QColor>(), QColor(Qt::black));
    QStringList vlogs;
    for (const auto &call : k.vlogSpy)
        vlogs << text(call);
    // The key is reported between the first and the second line received, although all three came
    // together: each line is finished before the next is looked at.
    QCOMPARE(vlogs, QStringList({"msg from stars[1]", "msg to stars[me ********]",
                                 "msg from stars[System>me Ok: welcome]",
                                 "msg from stars[dev>me _ChangedValue 5]"}));
}

void TestStars::keySelection_data()
{
    QTest::addColumn<QByteArray>("keyFile");
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<QByteArray>("sent");

    // Keys carry the word SECRET, which keySelection() later looks for in all that was logged.
    const QByteArray three = "SECRETk0\nSECRETk1\nSECRETk2\n";
    // The key is picked by the challenge modulo the number of keys: 7 mod 3 is 1. The line feed at
    // the end of the file does not count as a fourth key, which would make it 3.
    QTest::newRow("7 of three") << three << QByteArray("7\n") << QByteArray("me SECRETk1\n");
    QTest::newRow("0 selects the first")
        << three << QByteArray("0\n") << QByteArray("me SECRETk0\n");
    QTest::newRow("white space around")
        << three << QByteArray("  5 \r\n") << QByteArray("me SECRETk2\n");
    QTest::newRow("no number") << three << QByteArray("abc\n") << QByteArray("me SECRETk0\n");
    // The length is given because the bytes contain a null, where a plain C string would end. Text
    // that is no number counts as 0.
    QTest::newRow("binary challenge")
        << three << QByteArray("\xff\xfe\x00\x01\n", 5) << QByteArray("me SECRETk0\n");
    // Does not fit an int, so it counts as no number and takes the first key; wrapping it round
    // would pick by chance.
    QTest::newRow("beyond int") << three << QByteArray("99999999999\n")
                                << QByteArray("me SECRETk0\n");
    // The remainder is brought into the range 0 to 2, not stripped of its sign: -1 gives 2.
    // Dropping the sign would give 1.
    QTest::newRow("negative -1") << three << QByteArray("-1\n") << QByteArray("me SECRETk2\n");
    QTest::newRow("negative -3") << three << QByteArray("-3\n") << QByteArray("me SECRETk0\n");
    // The one int whose sign cannot be changed without overflow. -2147483648 mod 3 is -2, and
    // adding 3 gives 1.
    QTest::newRow("most negative int")
        << three << QByteArray("-2147483648\n") << QByteArray("me SECRETk1\n");
    QTest::newRow("one key, any challenge")
        << QByteArray("SECRETonly") << QByteArray("12345\n") << QByteArray("me SECRETonly\n");
    // Empty lines keep their place in the count, so challenge 1 takes the empty key; dropping the
    // line would send SECRETc.
    QTest::newRow("empty second line")
        << QByteArray("SECRETa\n\nSECRETc\n") << QByteArray("1\n") << QByteArray("me \n");
    // White space at the ends goes and each run inside becomes one space, tabs included.
    QTest::newRow("key simplified")
        << QByteArray("  SECRET  a \t b  \n") << QByteArray("0\n") << QByteArray("me SECRET a b\n");
    QTest::newRow("CRLF key file") << QByteArray("SECRETk0\r\nSECRETk1\r\n") << QByteArray("1\n")
                                   << QByteArray("me SECRETk1\n");
    // The file is read as UTF-8, where the last letter takes two bytes, and sent as Latin-1, where
    // it takes one.
    QTest::newRow("UTF-8 key goes out as Latin-1")
        << QByteArray("SECRETcaf\xc3\xa9\n") << QByteArray("0\n")
        << QByteArray("me SECRETcaf\xe9\n");

    // The bound of the key file is inclusive: exactly 1 MiB is read, to its last line.
    const QByteArray first = "SECRETk0\n";
    const QByteArray last = "SECRETlast\n";
    // Three lines: the first and last key take 9 and 11 bytes and one line feed is added, so the
    // filler is 21 bytes short of 1 MiB. Challenge 2 picks the last line, which is lost if the
    // file is cut even a little.
    const QByteArray mib =
        first + QByteArray(kMiB - first.size() - last.size() - 1, 'p') + '\n' + last;
    QTest::newRow("a key file of exactly 1 MiB")
        << mib << QByteArray("2\n") << QByteArray("me SECRETlast\n");
}

void TestStars::keySelection()
{
    QFETCH(QByteArray, keyFile);
    QFETCH(QByteArray, challenge);
    QFETCH(QByteArray, sent);

    // The list gathers messages of the whole process, so what earlier tests left is dropped first.
    debugLines.clear();
    Link k;
    k.writeKeys(keyFile);
    k.stars.setLogSendingMsg(true); // the key answer bypasses the sent-message trace
    QVERIFY(k.open());
    k.sendWhole(challenge);
    QVERIFY(k.waitBytes(sent.size()));
    // No acceptance is sent in this test, so the panel stays in this state and the checks below
    // cannot be overtaken.
    QTRY_COMPARE(k.stars.statusL->text(), QStringLiteral("Connecting"));
    QCOMPARE(k.peer->readAll(), sent);
    QCOMPARE(k.stars.connectB->text(), QStringLiteral("Connecting"));
    QVERIFY(!k.stars.isConnected());
    QCOMPARE(k.readySpy.count(), 0);
    QVERIFY(k.logTexts().contains("sending key [me][********]"));

    // No key, nor any part of one, in the log, the verbose log or the debug output.
    QStringList seen = k.logTexts() + debugLines;
    for (const auto &call : k.vlogSpy)
        seen << text(call);
    for (const QString &line : std::as_const(seen))
        QVERIFY2(!line.contains("SECRET"), qPrintable(line));
}

void TestStars::refusal_data()
{
    // Sent right behind the challenge, in the same write. Whatever it is, short of an acceptance
    // for this very node, the panel has to hang up.
    QTest::addColumn<QByteArray>("answer");
    // Empty: the line about the key.
    QTest::addColumn<QString>("refusal");
    // From a line that starts with Er:, with or without an address in front, the reason is shown
    // to the user as the server gave it.
    QTest::newRow("error line") << QByteArray("System>me Er: Bad key\n")
                                << QStringLiteral("Stars refused the connection: Bad key");
    QTest::newRow("name in use, CRLF")
        << QByteArray("System>me Er: Node name me is in use.\r\n")
        << QStringLiteral("Stars refused the connection: Node name me is in use.");
    QTest::newRow("bare error line")
        << QByteArray("Er: Too many nodes.\n")
        << QStringLiteral("Stars refused the connection: Too many nodes.");
    // No reason can be read from this line or the next three, so the panel falls back on its own
    // line about the key. Node name, letter case and colon must all match for an acceptance.
    QTest::newRow("acceptance for another node") << QByteArray("System>other Ok:\n") << QString();
    QTest::newRow("lower case") << QByteArray("system>me Ok:\n") << QString();
    QTest::newRow("no colon") << QByteArray("System>me Ok\n") << QString();
    QTest::newRow("a message line") << QByteArray("dev>me Hello\n") << QString();
}

// Neither kind of refusal is tried again: the operator has to mend the key or the name.
void TestStars::refusal()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, refusal);
    Link k;
    // With so short a wait a retry made against the rule would be scheduled while the test still
    // looks.
    k.stars.setReconnectSeconds(0.05);
    QSignalSpy scheduled(&k.stars, &Stars::reconnectScheduled);
    k.writeKeys("k0\n");
    QVERIFY(k.open());
    // Made before the answer is sent, since the panel may hang up as soon as it has read it.
    QSignalSpy peerGone(k.peer.get(), &QTcpSocket::disconnected);
    k.sendWhole("0\n" + answer);
    QVERIFY(peerGone.wait(kWait));
    QCOMPARE(k.peer->readAll(), QByteArray("me k0\n"));
    QTRY_COMPARE(k.notReadySpy.count(), 1);
    QCOMPARE(k.readySpy.count(), 0);
    QVERIFY(!k.stars.isConnected());
    QCOMPARE(k.stars.statusL->text(), QStringLiteral("Disconnected"));
    QCOMPARE(k.stars.connectB->text(), QStringLiteral("Connect"));
    // Once, though the panel hangs up and the connection then ends as well.
    QCOMPARE(
        k.logTexts(),
        QStringList({"opening key file [" + k.dir.filePath("keys.key") + "]",
                     "sending key [me][********]",
                     refusal.isEmpty() ? kRefusedKey.arg(k.dir.filePath("keys.key")) : refusal}));
    // Red marks a reason given by the server, black the panel's own guess about the key.
    QCOMPARE(k.logSpy.last().at(1).value<QColor>(),
             QColor(refusal.isEmpty() ? Qt::black : Qt::red));
    QVERIFY(!k.stars.reconnectPending());
    QCOMPARE(scheduled.count(), 0);
}

// The relay of sim/ answers a wrong key with an error line and closes: one line
// gives the relay's reason, through the Stars context, and never the key.
void TestStars::keyRefusedByRelay()
{
    Relay relay;
    relay.setKeys({QStringLiteral("SECRETright")});
    // Challenge 0 picks the first key whatever their number, so the outcome does not hang on
    // chance.
    relay.setFixedChallenge(0);
    QVERIFY(relay.listen(QHostAddress::LocalHost, 0));
    // Shows which texts are translated and by whom: the reason below carries the StarsClient mark,
    // the two lines about the key file carry none.
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // A failed check returns from the test at once; the guard still removes the translator, which
    // is a local object and must not stay installed.
    const auto removeTranslator =
        qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });

    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("wrong.key"));
    QFile file(keyFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("SECRETwrong\n");
    file.close();
    Stars stars;
    stars.hostLE->setText(QStringLiteral("127.0.0.1"));
    stars.portLE->setText(QString::number(relay.serverPort()));
    stars.nameOnStarsLE->setText(QStringLiteral("me"));
    stars.keyFileLE->setText(keyFile);
    stars.setVerbose(true);
    QSignalSpy logs(&stars, &Stars::log);
    QSignalSpy vlogs(&stars, &Stars::vlog);
    QSignalSpy notReady(&stars, &Stars::starsIsNotReady);

    QTest::mouseClick(stars.connectB, Qt::LeftButton);
    QVERIFY(notReady.wait(kWait));
    QTRY_COMPARE(stars.statusL->text(), QStringLiteral("[ConnectStat]Disconnected"));
    QStringList seen;
    for (const auto &call : logs)
        seen << text(call);
    // Exactly three lines: the closed connection that follows the relay's error line adds none of
    // its own.
    QCOMPARE(seen, QStringList({"opening key file [" + keyFile + "]", "sending key [me][********]",
                                "[StarsClient]Stars refused the connection: Key refused."}));
    for (const auto &call : vlogs)
        seen << text(call);
    for (const QString &line : std::as_const(seen))
        QVERIFY2(!line.contains("SECRET"), qPrintable(line));

    // With the right key the next attempt gets in, and says nothing of a refusal.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("SECRETright\n");
    file.close();
    logs.clear();
    QSignalSpy ready(&stars, &Stars::starsIsReady);
    // After a refusal the panel does not try again by itself, so it takes a click. The key file is
    // read anew at the next challenge, which picks up the mended key.
    QTest::mouseClick(stars.connectB, Qt::LeftButton);
    QVERIFY(ready.wait(kWait));
    QCOMPARE(text(logs.last()), QStringLiteral("Connected To Stars"));
    // Opening the file, sending the key, connected: no line is left over from the refusal.
    QCOMPARE(logs.count(), 3);
}

void TestStars::nameReadAtAcceptance()
{
    Link k;
    k.writeKeys("k0\n");
    QVERIFY(k.open());
    k.sendWhole("0\n");
    QVERIFY(k.waitBytes(6));
    QCOMPARE(k.peer->readAll(), QByteArray("me k0\n"));
    // Changed after the key went out under the old name. The acceptance is compared with what the
    // field holds when it arrives, so it has to name me2.
    k.stars.nameOnStarsLE->setText(QStringLiteral("me2"));
    k.sendWhole("System>me2 Ok:\n");
    QVERIFY(k.readySpy.wait(kWait));
    QVERIFY(k.stars.isConnected());
    // The new name is also the sender of the next message.
    k.stars.sendCmd(QString(), QStringLiteral("dev"), QStringLiteral("GetValue"));
    // Length of the line compared below, line feed included.
    QVERIFY(k.waitBytes(17));
    QCOMPARE(k.peer->readAll(), QByteArray("me2>dev GetValue\n"));
}

void TestStars::partialLineWaits()
{
    Link k;
    // Four keys tell the cases apart: 10 mod 4 is 2 and takes k2, while 1 or 0 alone would take k1
    // or k0.
    k.writeKeys("k0\nk1\nk2\nk3\n");
    QVERIFY(k.open());
    k.sendWhole("1");
    // There is no signal to wait for when nothing should happen, so the event loop gets some turns
    // in which a wrong answer could show.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(k.vlogSpy.count(), 0);
    // The TCP connection is open by now, but the display changes to Connecting only when a
    // challenge has been taken.
    QCOMPARE(k.stars.statusL->text(), QStringLiteral("Disconnected"));
    QCOMPARE(k.peer->bytesAvailable(), 0);
    // The two pieces make the challenge 10, not 1 and 0.
    k.sendWhole("0\n");
    QVERIFY(k.waitBytes(6));
    QCOMPARE(k.peer->readAll(), QByteArray("me k2\n"));
    // The challenge as one line and the masked answer; the lone 1 was never reported.
    QCOMPARE(k.vlogSpy.count(), 2);
    QCOMPARE(text(k.vlogSpy.at(0)), QStringLiteral("msg from stars[10]"));
}

void TestStars::partialLineAtCloseIsDropped()
{
    Link k;
    QVERIFY(k.up());
    QSignalSpy asks(&k.stars, &Stars::anyAsk);
    const int vlogs = k.vlogSpy.count();
    // No line feed: the text reaches the panel but is not yet a message.
    k.sendWhole("dev>me Foo 1");
    // The socket sends what it still holds before it closes, so the piece arrives ahead of the end
    // of the connection.
    k.peer->disconnectFromHost();
    QVERIFY(k.notReadySpy.wait(kWait));
    // A few more turns, in case the rest of the buffer were handled only after the loss had been
    // reported.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(asks.count(), 0);
    QCOMPARE(k.vlogSpy.count(), vlogs);
    QVERIFY(!k.stars.isConnected());
}

void TestStars::badKeyFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("logs");
    // The %1 stays in the expected lines until badKeyFile() knows the path and puts it in.
    const QString opening = QStringLiteral("opening key file [%1]");
    const QString cant = QStringLiteral("Can't open key file [%1]");
    const QString none = QStringLiteral("I have no key to exchange with Stars.");
    const QString notRegular = QStringLiteral("Reason: not a regular file");
    // A file that does not exist gets no line with a reason, unlike one that is there but refused.
    QTest::newRow("missing") << "missing" << QStringList{opening, cant, none};
    QTest::newRow("empty") << "empty" << QStringList{opening, none};
    QTest::newRow("a directory") << "directory" << QStringList{opening, cant, notRegular, none};
    QTest::newRow("a FIFO") << "fifo" << QStringList{opening, cant, notRegular, none};
    // Reading to its end would never finish, so it has to be turned down by its type before
    // anything is read.
    QTest::newRow("a device without end")
        << "/dev/zero" << QStringList{opening, cant, notRegular, none};
    QTest::newRow("2 MiB of keys")
        << "large" << QStringList{opening, cant, "Reason: larger than 1 MiB", none};
}

void TestStars::badKeyFile()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, logs);
    Link k;
    QString path = k.dir.filePath("keys.key");
    // Filled only for the FIFO. Should the panel block on opening it, this frees it, and fired()
    // tells the test so.
    std::optional<FifoUnblocker> unblocker;
    if (kind == QLatin1String("empty")) {
        k.writeKeys(QByteArray());
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(k.dir.path()).mkdir("keys.key"));
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(makeFifo(path));
        unblocker.emplace(path);
    } else if (kind == QLatin1String("large")) {
        QByteArray keys;
        // Well past the limit of 1 MiB, and full of usable keys, so that only the size can be the
        // reason for the refusal.
        while (keys.size() <= 2 * kMiB)
            keys += "SECRETkey-0123456789\n";
        k.writeKeys(keys);
    } else if (kind.startsWith(u'/')) {
        path = kind;
        k.stars.keyFileLE->setText(path);
    }
    QVERIFY(k.open());
    QSignalSpy peerGone(k.peer.get(), &QTcpSocket::disconnected);
    k.sendWhole("3\n");
    // The panel moves on to Connecting even without a key and waits for the server's next line.
    QTRY_COMPARE(k.stars.statusL->text(), QStringLiteral("Connecting"));
    for (QString &l : logs)
        l.replace(QStringLiteral("%1"), path);
    QCOMPARE(k.logTexts(), logs);
    for (const auto &call : k.logSpy)
        QCOMPARE(call.at(1).value<QColor>(), QColor(Qt::black));
    if (unblocker)
        QVERIFY2(!unblocker->fired(), "blocked on the FIFO");
    // The server's next line is no acceptance, so the panel hangs up, having sent
    // nothing, and without a word of a refused key: none was sent.
    k.sendWhole("System>me Er: no key\n");
    // Any line but an acceptance ends the attempt, also when there was no key to send.
    QVERIFY(peerGone.wait(kWait));
    QCOMPARE(k.peer->readAll(), QByteArray());
    QTRY_COMPARE(k.stars.statusL->text(), QStringLiteral("Disconnected"));
    // The server's reason is added to the earlier lines; the line about a refused key does not
    // appear.
    QCOMPARE(k.logTexts(), logs + QStringList("Stars refused the connection: no key"));
}

// ---- what goes on the wire ----------------------------------------------------

enum Op { OpCmd, OpCmdV, OpEvent, OpAns, OpOk, OpIncoming };
// Allows an Op as a column of test data.
Q_DECLARE_METATYPE(Op)

void TestStars::wire_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("report");

    // What args holds depends on the operation: sender channel, receiver and command here; for an
    // answer the command line answered and the text; for OpIncoming the line the server sends.
    // report is the text of the sending signal, left empty where an incoming row does not check
    // it.
    QTest::newRow("sendCmd") << OpCmd << QStringList{"", "dev.ch1", "GetValue"}
                             << QByteArray("me>dev.ch1 GetValue\n") << "me>dev.ch1 GetValue";
    // An empty channel sends as me alone; any other is joined to the name with a dot.
    QTest::newRow("sendCmd from a channel")
        << OpCmd << QStringList{"sub", "dev", "GetValue"} << QByteArray("me.sub>dev GetValue\n")
        << "me.sub>dev GetValue";
    QTest::newRow("sendCmd with parameters in the name")
        << OpCmd << QStringList{"", "dev.c", "SetValue 4"} << QByteArray("me>dev.c SetValue 4\n")
        << "me>dev.c SetValue 4";
    QTest::newRow("sendCmdV") << OpCmdV << QStringList{"", "dev", "SetValue", "3.5"}
                              << QByteArray("me>dev SetValue 3.5\n") << "me>dev SetValue 3.5";
    // No space is left behind for an empty value, unlike an empty answer, which keeps it.
    QTest::newRow("sendCmdV empty value") << OpCmdV << QStringList{"", "dev", "SetValue", ""}
                                          << QByteArray("me>dev SetValue\n") << "me>dev SetValue";
    // The first character exists in Latin-1 and goes out as one byte; the second does not and
    // becomes a question mark. The report still shows both as given.
    QTest::newRow("sendCmdV outside Latin-1")
        << OpCmdV << QStringList{"", "dev", "Set", QString::fromUtf8("\xc3\xbc\xe2\x82\xac")}
        << QByteArray("me>dev Set \xfc?\n") << QString::fromUtf8("me>dev Set \xc3\xbc\xe2\x82\xac");
    // Events are addressed to System, and the underscore is put in front by sendEvent(), so
    // callers pass the bare name.
    QTest::newRow("sendEvent") << OpEvent << QStringList{"", "ChangedIsBusy 1"}
                               << QByteArray("me>System _ChangedIsBusy 1\n")
                               << "me>System _ChangedIsBusy 1";
    QTest::newRow("sendEvent from a channel")
        << OpEvent << QStringList{"ch", "X"} << QByteArray("me.ch>System _X\n")
        << "me.ch>System _X";
    // Sender and receiver change places: the channel the command was sent to becomes the sender of
    // the answer.
    QTest::newRow("sendAns to a channel command")
        << OpAns << QStringList{"dev>me.sub IsBusy", "0"} << QByteArray("me.sub>dev @IsBusy 0\n")
        << "me.sub>dev @IsBusy 0";
    QTest::newRow("sendAns empty answer")
        << OpAns << QStringList{"dev.c>me IsBusy", ""} << QByteArray("me>dev.c @IsBusy \n")
        << "me>dev.c @IsBusy ";
    // The sender is taken from the command, not from the name in the form, even if that is another
    // node.
    QTest::newRow("sendAns names the addressed node")
        << OpAns << QStringList{"dev>other.x Get", "7"} << QByteArray("other.x>dev @Get 7\n")
        << "other.x>dev @Get 7";
    QTest::newRow("sendOk") << OpOk << QStringList{"dev.c>me SetX 1"}
                            << QByteArray("me>dev.c @SetX Ok:\n") << "me>dev.c @SetX Ok:";

    const QByteArray hello = " @Hello Hello! I am me. Nice to meet you!\n";
    QTest::newRow("Hello") << OpIncoming << QStringList{"dev>me Hello"}
                           << QByteArray("me>dev" + hello)
                           << QString::fromLatin1("me>dev" + hello.chopped(1));
    QTest::newRow("Hello to a channel")
        << OpIncoming << QStringList{"dev>me.x Hello"} << QByteArray("me.x>dev" + hello) << "";
    QTest::newRow("Hello from a channel, sender as received")
        << OpIncoming << QStringList{"dev.c>me Hello"} << QByteArray("me>dev.c" + hello) << "";
    // The answer goes to the sender as written, dot included, not to the full name that the parse
    // has shortened.
    QTest::newRow("Hello from a trailing dot")
        << OpIncoming << QStringList{"a.>me Hello"} << QByteArray("me>a." + hello) << "";
    QTest::newRow("Help")
        << OpIncoming << QStringList{"dev>me Help"}
        << QByteArray("me>dev @Help Commands : Hello Help IsBusy listnodes GetValue ChangedIsBusy "
                      "ChangedValue GetModeList GetMode GetChangeState PlanChange ChangeMode "
                      "StopChange\n")
        << "";
    QTest::newRow("Help ChangeMode")
        << OpIncoming << QStringList{"dev>me Help ChangeMode"}
        << QByteArray("me>dev @Help : Select a mode and start the change to it\n") << "";
    QTest::newRow("Help IsBusy") << OpIncoming << QStringList{"dev>me Help IsBusy"}
                                 << QByteArray("me>dev @Help : Answer if kLindo is busy\n") << "";
    QTest::newRow("Help Hello, more parameters ignored")
        << OpIncoming << QStringList{"dev>me Help Hello x y"}
        << QByteArray("me>dev @Help : Answer greeting message\n") << "";
    // This command has an empty help text; it still counts as found, so the answer is a bare colon
    // and not an error.
    QTest::newRow("Help listnodes") << OpIncoming << QStringList{"dev>me Help listnodes"}
                                    << QByteArray("me>dev @Help : \n") << "";
    QTest::newRow("Help Foo") << OpIncoming << QStringList{"dev>me Help Foo"}
                              << QByteArray("me>dev @Help Er: Command [Foo] not found.\n") << "";
    // The space at the end makes an empty first parameter, so this asks about a command without a
    // name and does not list them all.
    QTest::newRow("Help empty parameter")
        << OpIncoming << QStringList{"dev>me Help "}
        << QByteArray("me>dev @Help Er: Command [] not found.\n") << "";
    // The name comes from outside and is put into the answer once; a second pass over the text
    // would replace its %1 and %2.
    QTest::newRow("Help %1 is not a placeholder")
        << OpIncoming << QStringList{"dev>me Help %1%2"}
        << QByteArray("me>dev @Help Er: Command [%1%2] not found.\n") << "";
    QTest::newRow("IsBusy") << OpIncoming << QStringList{"dev>me IsBusy"}
                            << QByteArray("me>dev @IsBusy 0\n") << "me>dev @IsBusy 0";
    QTest::newRow("IsBusy to a channel") << OpIncoming << QStringList{"dev.c>me.sub IsBusy"}
                                         << QByteArray("me.sub>dev.c @IsBusy 0\n") << "";
    // Once the session is accepted a number is an ordinary line, here without an address, and must
    // not bring out a key.
    QTest::newRow("a challenge-like line is no challenge")
        << OpIncoming << QStringList{"5"} << QByteArray() << "";
}

void TestStars::wire()
{
    QFETCH(Op, op);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, report);

    if (op == OpCmd || op == OpCmdV) {
        // Unheard (no log of sent lines, no listener) a command is written as bytes
        // without its text: the same bytes.
        Link quiet;
        QVERIFY(quiet.up());
        if (op == OpCmd)
            quiet.stars.sendCmd(args[0], args[1], args[2]);
        else
            quiet.stars.sendCmdV(args[0], args[1], args[2], args[3]);
        // drain() asks with a ping and returns what arrived ahead of its answer, so it also
        // catches bytes too many.
        QCOMPARE(quiet.drain(kMe), bytes);
    }

    Link k;
    QVERIFY(k.up());
    // Without this the panel need not make the texts of its sending signals; the checks of report
    // depend on them.
    k.stars.setEmitEveryMessage(true);
    QSignalSpy asks(&k.stars, &Stars::sendingAskToStars);
    QSignalSpy events(&k.stars, &Stars::sendingEventToStars);
    QSignalSpy answers(&k.stars, &Stars::sendingAnsToStars);
    QSignalSpy *reporter = nullptr;
    AMsg command;
    switch (op) {
    case OpCmd:
        k.stars.sendCmd(args[0], args[1], args[2]);
        reporter = &asks;
        break;
    case OpCmdV:
        k.stars.sendCmdV(args[0], args[1], args[2], args[3]);
        reporter = &asks;
        break;
    case OpEvent:
        k.stars.sendEvent(args[0], args[1]);
        reporter = &events;
        break;
    case OpAns:
        // sendAns() and sendOk() need a parsed command, since they take both addresses and the
        // command name from it.
        QVERIFY(command.parse(args[0]));
        k.stars.sendAns(command, args[1]);
        reporter = &answers;
        break;
    case OpOk:
        QVERIFY(command.parse(args[0]));
        k.stars.sendOk(command);
        reporter = &answers;
        break;
    case OpIncoming:
        // Nothing is called on the panel here: the line has to travel through the socket, the
        // parse and the command table.
        k.sendWhole(args[0].toUtf8() + '\n');
        reporter = &answers;
        break;
    }
    QCOMPARE(k.drain(kMe), bytes);
    // The last report is the answer to the drain's ping.
    QCOMPARE(text(answers.last()), QString::fromLatin1(kPingAnswer.chopped(1)));
    // Taken out so that the counts below refer to the tested operation alone.
    answers.removeLast();
    if (op != OpIncoming) {
        QCOMPARE(reporter->count(), 1);
        QCOMPARE(text(reporter->at(0)), report);
        // One report in all three signals together: the right one, and none through the other two.
        QCOMPARE(asks.count() + events.count() + answers.count(), 1);
    } else {
        // A line that draws no answer must not be reported either.
        QCOMPARE(answers.count(), bytes.isEmpty() ? 0 : 1);
        if (!report.isEmpty())
            QCOMPARE(text(answers.at(0)), report);
    }
    QVERIFY(k.stars.isConnected());
}

void TestStars::busyEventOnChangeOnly()
{
    Link k;
    QVERIFY(k.up());
    k.stars.setBusy(true);
    k.stars.setBusy(true);
    QVERIFY(k.stars.busy());
    k.sendWhole("dev>me IsBusy\n");
    // The repeated setBusy(true) adds no second event. The command was sent after the change, so
    // its answer shows the new state.
    QCOMPARE(k.drain(kMe), QByteArray("me>System _ChangedIsBusy 1\nme>dev @IsBusy 1\n"));
    k.stars.setBusy(false);
    k.stars.setBusy(false);
    QVERIFY(!k.stars.busy());
    QCOMPARE(k.drain(kMe), QByteArray("me>System _ChangedIsBusy 0\n"));

    // A change made while not connected is stored but never announced.
    Stars alone;
    QSignalSpy events(&alone, &Stars::sendingEventToStars);
    alone.nameOnStarsLE->setText("me");
    alone.setBusy(true);
    QVERIFY(alone.busy());
    // The event is still reported, marked as not sent, so a listener sees what would have gone
    // out.
    QCOMPARE(events.count(), 1);
    QCOMPARE(text(events.at(0)), QStringLiteral("Stars is not ready (me>System _ChangedIsBusy 1)"));
}

void TestStars::delivery_data()
{
    QTest::addColumn<QByteArray>("line");
    // The kind decides which of the three signals is expected, and the other two must stay silent.
    QTest::addColumn<int>("kind"); // KindNone: no signal
    QTest::addColumn<int>("cmdId");
    // 8 is the id of a name that is not in the table. Names are compared with their letter case,
    // so help is not Help and is passed on as an unknown command.
    QTest::newRow("help in lower case") << QByteArray("dev>me help\n") << int(KindAsk) << 8;
    // Prefixes are gone before the lookup, so replies and events share the ids of the commands. A
    // reply named IsBusy is passed on and not answered.
    QTest::newRow("reply named IsBusy") << QByteArray("dev>me @IsBusy 1\n") << int(KindAns) << 2;
    QTest::newRow("reply to GetValue") << QByteArray("dev.c>me @GetValue 3\n") << int(KindAns) << 4;
    QTest::newRow("event ChangedValue")
        << QByteArray("dev>me _ChangedValue 5\n") << int(KindEvent) << 5;
    // Only a command gets the greeting; an event of the same name is delivered like any other.
    QTest::newRow("event named Hello") << QByteArray("dev>me _Hello\n") << int(KindEvent) << 0;
    QTest::newRow("command GetValue") << QByteArray("dev>me GetValue\n") << int(KindAsk) << 4;
    QTest::newRow("unknown command") << QByteArray("dev>me Foo 1\n") << int(KindAsk) << 8;
    QTest::newRow("reply named listnodes")
        << QByteArray("System>me @listnodes a b\n") << int(KindAns) << 3;
    // Lines that do not parse end here: no signal and no answer. The id is not looked at in these
    // rows.
    QTest::newRow("invalid, no address mark") << QByteArray("dev Hello\n") << int(KindNone) << 8;
    QTest::newRow("invalid, one item") << QByteArray("dev>me\n") << int(KindNone) << 8;
    QTest::newRow("invalid, empty line") << QByteArray("\n") << int(KindNone) << 8;
}

void TestStars::delivery()
{
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(int, cmdId);
    Link k;
    QVERIFY(k.up());
    QSignalSpy asks(&k.stars, &Stars::anyAsk);
    QSignalSpy events(&k.stars, &Stars::anyEvent);
    QSignalSpy answers(&k.stars, &Stars::anyAns);
    k.sendWhole(line);
    // Also serves as a marker: when it returns, the line sent before it has been handled and the
    // counts are final.
    QCOMPARE(k.drain(kMe), QByteArray()); // nothing is answered
    QCOMPARE(asks.count(), kind == KindAsk ? 1 : 0);
    QCOMPARE(events.count(), kind == KindEvent ? 1 : 0);
    QCOMPARE(answers.count(), kind == KindAns ? 1 : 0);
    for (QSignalSpy *spy : {&asks, &events, &answers}) {
        if (spy->count() == 1) {
            const AMsg m = spy->at(0).at(0).value<AMsg>();
            QVERIFY(m.valid);
            QCOMPARE(m.kind, kind);
            QCOMPARE(m.cmdId, cmdId);
            // line has the line feed taken off, hence the last byte is left out.
            QCOMPARE(m.line, QString::fromUtf8(line).chopped(1));
        }
    }
}

// Receivers that name the answers they take get only those that one of them takes;
// while a watcher asks for every message, every answer goes to all, and once it has
// stopped asking the others are dropped again. A receiver that has said nothing
// (a spy) changes nothing.
void TestStars::answersToTakers()
{
    Link k;
    QVERIFY(k.up());
    // Two bare objects stand for two receivers. A taker is known by its object, which is also the
    // context of its connection.
    QObject values;
    QObject nodes;
    QList<int> got;
    connect(&k.stars, &Stars::anyAns, &values, [&got](const AMsg &m) { got.append(m.cmdId); });
    connect(&k.stars, &Stars::anyAns, &nodes, [](const AMsg &) {});
    k.stars.takeOnlyAnswersTo(&values, {CmdGetValue});
    k.stars.takeOnlyAnswersTo(&nodes, {CmdListNodes});
    // Four replies, two of them to SetValue, which is not in the table and so comes as
    // CmdNotFound; neither taker wants that.
    const QByteArray lines = "dev>me @SetValue Ok:\n"
                             "dev>me @GetValue 1\n"
                             "dev>me @SetValue Er: Value is not a number.\n"
                             "System>me @listnodes a b\n";
    k.sendWhole(lines);
    // The first receiver named only GetValue but gets the list of nodes too: what one taker wants
    // goes to all who are connected, so a slot still has to check what it is given.
    QTRY_COMPARE(got, (QList<int>{CmdGetValue, CmdListNodes}));

    got.clear();
    {
        QSignalSpy quiet(&k.stars, &Stars::anyAns);
        k.sendWhole(lines);
        QTRY_COMPARE(got, (QList<int>{CmdGetValue, CmdListNodes}));
        // The spy is connected but has named nothing. It sees the two that pass and does not open
        // the way for the rest.
        QCOMPARE(quiet.count(), 2);
    }

    got.clear();
    {
        // Overrides the takers for as long as it is on, without changing what they have named.
        k.stars.setEmitEveryMessage(true);
        QSignalSpy spy(&k.stars, &Stars::anyAns);
        k.sendWhole(lines);
        QTRY_COMPARE(spy.count(), 4);
        // Third in the order sent, so the dropped replies come back in their place and with their
        // text whole.
        QCOMPARE(spy.at(2).at(0).value<AMsg>().line,
                 QStringLiteral("dev>me @SetValue Er: Value is not a number."));
        QCOMPARE(got, (QList<int>{CmdNotFound, CmdGetValue, CmdNotFound, CmdListNodes}));
        k.stars.setEmitEveryMessage(false);
    }

    got.clear();
    k.sendWhole(lines);
    QTRY_COMPARE(got, (QList<int>{CmdGetValue, CmdListNodes}));

    // A taker forgotten: what it took is dropped too, as long as another takes some.
    got.clear();
    k.stars.forgetAnswerTaker(&nodes);
    k.sendWhole(lines);
    QCOMPARE(k.drain(kMe), QByteArray()); // every line handled
    // Only the other taker's choice is left, and the list of nodes no longer passes.
    QCOMPARE(got, (QList<int>{CmdGetValue}));
    // With no taker left, all answers go to all.
    got.clear();
    k.stars.forgetAnswerTaker(&values);
    k.sendWhole(lines);
    // The filter works only while somebody has named something: no taker means no filter, not that
    // nothing is wanted.
    QTRY_COMPARE(got.size(), 4);
}

void TestStars::notReady_data()
{
    QTest::addColumn<bool>("connecting");
    QTest::newRow("Disconnected") << false;
    QTest::newRow("Connecting") << true;
}

void TestStars::notReady()
{
    QFETCH(bool, connecting);
    Link k;
    k.writeKeys("k0\n");
    // The later state is the trickier one: the socket is open and the key is sent, so a line
    // written now would reach the server ahead of its acceptance.
    if (connecting) {
        QVERIFY(k.open());
        k.sendWhole("0\n");
        QVERIFY(k.waitBytes(6));
        QCOMPARE(k.peer->readAll(), QByteArray("me k0\n"));
        QTRY_COMPARE(k.stars.statusL->text(), QStringLiteral("Connecting"));
    }
    QSignalSpy asks(&k.stars, &Stars::sendingAskToStars);
    QSignalSpy events(&k.stars, &Stars::sendingEventToStars);
    QSignalSpy answers(&k.stars, &Stars::sendingAnsToStars);
    // On, to show that a line that was not sent leaves no trace in the log.
    k.stars.setLogSendingMsg(true);
    const int logs = k.logSpy.count();
    AMsg command;
    QVERIFY(command.parse("dev>me.s IsBusy"));
    k.stars.sendCmd("", "dev", "GetValue");
    k.stars.sendCmdV("c", "dev", "SetValue", "1");
    k.stars.sendEvent("", "ChangedIsBusy 1");
    k.stars.sendAns(command, "0");
    k.stars.sendOk(command);
    // Counts as the second event below: the change is made and reported, but not sent.
    k.stars.setBusy(true);

    QCOMPARE(asks.count(), 2);
    QCOMPARE(text(asks.at(0)), QStringLiteral("Stars is not ready (me>dev GetValue)"));
    QCOMPARE(text(asks.at(1)), QStringLiteral("Stars is not ready (me.c>dev SetValue 1)"));
    QCOMPARE(events.count(), 2);
    QCOMPARE(text(events.at(0)), QStringLiteral("Stars is not ready (me>System _ChangedIsBusy 1)"));
    QCOMPARE(answers.count(), 2);
    QCOMPARE(text(answers.at(0)), QStringLiteral("Stars is not ready (me.s>dev @IsBusy 0)"));
    QCOMPARE(text(answers.at(1)), QStringLiteral("Stars is not ready (me.s>dev @IsBusy Ok:)"));
    QCOMPARE(k.logSpy.count(), logs);

    if (connecting) {
        // Nothing of the above reached the wire.
        k.sendWhole("System>me Ok:\n");
        QVERIFY(k.readySpy.wait(kWait));
        k.stars.setLogSendingMsg(false);
        // Nothing was kept back either: what was refused while waiting does not follow once the
        // panel is ready.
        QCOMPARE(k.drain(kMe), QByteArray());
    }
}

void TestStars::sendTrace()
{
    Link k;
    QVERIFY(k.up());
    const int logs = k.logSpy.count();
    k.stars.sendCmd("", "dev", "A");
    QCOMPARE(k.logSpy.count(), logs);
    k.stars.setLogSendingMsg(true);
    k.stars.sendCmd("", "dev", "B");
    // The trace applies from the next message on, so A is missing from the log though both went
    // out.
    QCOMPARE(k.logSpy.count(), logs + 1);
    QCOMPARE(text(k.logSpy.last()), QStringLiteral("---- Snd me>dev B"));
    QCOMPARE(k.logSpy.last().at(1).value<QColor>(), QColor(0, 200, 120));
    k.stars.setLogSendingMsg(false);
    QCOMPARE(k.drain(kMe), QByteArray("me>dev A\nme>dev B\n"));
}

void TestStars::verboseTraffic_data()
{
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<QStringList>("vlogs");
    QTest::newRow("off") << false << QStringList();
    // Begins with the challenge, because the setting is made before the connection. The last two
    // lines come from the ping of drain().
    QTest::newRow("on") << true
                        << QStringList(
                               {"msg from stars[0]", "msg to stars[me ********]",
                                "msg from stars[System>me Ok:]", "msg to stars[me>dev GetValue]",
                                "msg from stars[dev>me _ChangedValue 5]",
                                "msg from stars[ping>me Hello]",
                                "msg to stars[me>ping @Hello Hello! I am me. Nice to meet you!]"});
}

// Each line received and sent, the key masked; while off, with a receiver connected,
// nothing is formed for it.
void TestStars::verboseTraffic()
{
    QFETCH(bool, verbose);
    QFETCH(QStringList, vlogs);
    Link k;
    // Link turns this on for its panel, so the row for off has to undo it before connecting.
    k.stars.setVerbose(verbose);
    QVERIFY(k.up());
    k.sendWhole("dev>me _ChangedValue 5\n");
    k.stars.sendCmd(QString(), QStringLiteral("dev"), QStringLiteral("GetValue"));
    QCOMPARE(k.drain(kMe), QByteArray("me>dev GetValue\n"));
    QStringList seen;
    for (const auto &call : k.vlogSpy)
        seen << text(call);
    QCOMPARE(seen, vlogs);
}

// ---- opening and closing ------------------------------------------------------

void TestStars::buttonConnectsAndDisconnects()
{
    Link k;
    k.writeKeys("k0\n");
    QTest::mouseClick(k.stars.connectB, Qt::LeftButton);
    QVERIFY(k.accept());
    k.sendWhole("0\nSystem>me Ok:\n");
    QVERIFY(k.readySpy.wait(kWait));
    // Made before the click, because the server's end may learn of the close while the click is
    // still being handled.
    QSignalSpy peerGone(k.peer.get(), &QTcpSocket::disconnected);
    QTest::mouseClick(k.stars.connectB, Qt::LeftButton);
    QVERIFY(peerGone.wait(kWait));
    QTRY_COMPARE(k.notReadySpy.count(), 1);
    QCOMPARE(k.stars.statusL->text(), QStringLiteral("Disconnected"));
    QCOMPARE(k.stars.connectB->text(), QStringLiteral("Connect"));
    // The line about a failed connection has this text in it; a disconnect the user asked for must
    // not be logged as a failure.
    QVERIFY(!k.logTexts().join('\n').contains("Stars ["));
}

void TestStars::reconnectDelay_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("ms");
    // The wait doubles with each failure so far: 5 s, then 10 s, and after three failures 5 * 8 =
    // 40 s.
    QTest::newRow("first wait") << 5.0 << 0 << 5000;
    QTest::newRow("doubled") << 5.0 << 1 << 10000;
    QTest::newRow("doubled thrice") << 5.0 << 3 << 40000;
    // Four failures would make 80 s; the wait is held at 60 s.
    QTest::newRow("capped at a minute") << 5.0 << 4 << 60000;
    // Doubling a thousand times is far beyond any integer, so the limit must take effect before
    // the number overflows.
    QTest::newRow("capped long after") << 5.0 << 1000 << 60000;
    QTest::newRow("a fraction") << 0.2 << 2 << 800;
    // The limit holds back only the doubling. A user who sets 90 s gets 90 s, and no doubling on
    // top.
    QTest::newRow("longer than the cap stays") << 90.0 << 3 << 90000;
    // 0.1 ms would be cut to 0 and make attempts without a pause, so 1 ms is the least.
    QTest::newRow("below a millisecond") << 0.0001 << 0 << 1;
    // 1e15 ms does not fit the int that is returned; it is held at the largest value.
    QTest::newRow("beyond an int of ms") << 1e12 << 0 << INT_MAX;
}

void TestStars::reconnectDelay()
{
    QFETCH(double, seconds);
    QFETCH(int, failures);
    QFETCH(int, ms);
    QCOMPARE(Stars::reconnectDelayMs(seconds, failures), ms);
}

void TestStars::reconnectSeconds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("bad");
    QTest::newRow("whole") << "5" << 5.0 << false;
    QTest::newRow("decimals, spaces") << " 0.25 " << 0.25 << false;
    // Zero is a valid setting, not a mistake: no message and no fallback to 5.
    QTest::newRow("off") << "0" << 0.0 << false;
    QTest::newRow("no number") << "soon" << 5.0 << true;
    QTest::newRow("empty") << "" << 5.0 << true;
    QTest::newRow("negative") << "-1" << 5.0 << true;
    // A number to the converter but no usable wait, so it is turned down like plain text, as is
    // the next one.
    QTest::newRow("infinite") << "inf" << 5.0 << true;
    QTest::newRow("not a number") << "nan" << 5.0 << true;
    QTest::newRow("a unit") << "5s" << 5.0 << true;
}

void TestStars::reconnectSeconds()
{
    QFETCH(QString, text);
    QFETCH(double, seconds);
    QFETCH(bool, bad);
    // The message must come for a bad text, and the test fails if it does not. For a good one
    // nothing is announced.
    if (bad)
        QTest::ignoreMessage(
            QtDebugMsg,
            qPrintable("STARS_RECONNECT is no number of seconds, taken as 5 : " + text));
    QCOMPARE(Stars::reconnectSecondsOf(text), seconds);
}

namespace {

// The first argument of reconnectScheduled is the wait in milliseconds.
QList<int> delays(const QSignalSpy &scheduled)
{
    QList<int> out;
    for (const auto &call : scheduled)
        out << call.at(0).toInt();
    return out;
}

} // namespace

// A server that is not there at the start, comes, goes and comes back: one line for
// each absence, attempts in silence at doubling waits, and "again" for each return.
void TestStars::retriesUntilTheServerComesBack()
{
    Link k;
    k.writeKeys("k0\n");
    k.stars.setReconnectSeconds(0.2);
    QSignalSpy scheduled(&k.stars, &Stars::reconnectScheduled);
    // Kept now, since a closed server has no port to ask for and must later return on the same
    // one.
    const quint16 port = k.server.serverPort();
    const QString where = QStringLiteral("127.0.0.1:%1").arg(port);
    k.server.close();

    k.stars.connectToStars();
    // The third wait is announced after 200 + 400 ms of waiting, so this takes well under a
    // second.
    QTRY_VERIFY_WITH_TIMEOUT(scheduled.count() >= 3, kWait);
    // More waits may have been announced by now; only the first three are compared.
    QCOMPARE(delays(scheduled).mid(0, 3), QList<int>({200, 400, 800}));
    // Three failed attempts but one line: only the first failure of an absence is logged, with the
    // configured wait and not the doubled one.
    QCOMPARE(k.logTexts(), QStringList("Can't connect to Stars [" + where +
                                       "]: Connection refused; trying again every 0.2 s."));
    QCOMPARE(k.logSpy.at(0).at(1).value<QColor>(), QColor(Qt::red));
    QVERIFY(k.stars.reconnectPending());

    // Listens on the old port again and waits for the panel to come by itself; connectToStars() is
    // not called a second time.
    auto comeBack = [&] {
        if (!k.server.listen(QHostAddress::LocalHost, port) || !k.accept())
            return false;
        k.sendWhole("0\nSystem>me Ok:\n");
        return QTest::qWaitFor([&] { return k.stars.isConnected(); }, kWait);
    };
    QVERIFY(comeBack());
    // This wording is kept for a return after an absence; a connection made by a click says
    // Connected To Stars.
    QCOMPARE(k.logTexts().last(), QStringLiteral("Connected to Stars again."));
    QCOMPARE(k.readySpy.count(), 1);
    QVERIFY(!k.stars.reconnectPending());

    // Lost: the doubling starts afresh from the configured wait.
    k.logSpy.clear();
    scheduled.clear();
    // The listening server goes first. Otherwise the first retry would find it still there and no
    // second wait would be announced.
    k.server.close();
    k.peer->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(scheduled.count() >= 2, kWait);
    QCOMPARE(delays(scheduled).mid(0, 2), QList<int>({200, 400}));
    QCOMPARE(k.logTexts(),
             QStringList("Connection to Stars lost [" + where +
                         "]: The remote host closed the connection; trying again every 0.2 s."));
    QCOMPARE(k.logSpy.at(0).at(1).value<QColor>(), QColor(Qt::red));
    QVERIFY(comeBack());
    QCOMPARE(k.logTexts().last(), QStringLiteral("Connected to Stars again."));
    QCOMPARE(k.readySpy.count(), 2);
}

void TestStars::disconnectClickStopsRetries()
{
    Link k;
    // Short enough that a retry after the click would be scheduled before the checks below are
    // done.
    k.stars.setReconnectSeconds(0.05);
    QSignalSpy scheduled(&k.stars, &Stars::reconnectScheduled);
    QVERIFY(k.up());
    QSignalSpy peerGone(k.peer.get(), &QTcpSocket::disconnected);
    QTest::mouseClick(k.stars.connectB, Qt::LeftButton);
    // The close may have been seen before wait() starts, in which case only the count tells.
    QVERIFY(peerGone.wait(kWait) || peerGone.count() == 1);
    QTRY_COMPARE(k.notReadySpy.count(), 1);
    QVERIFY(!k.stars.reconnectPending());
    QCOMPARE(scheduled.count(), 0);
    QVERIFY(!k.logTexts().join('\n').contains("trying again"));

    // The next click that connects: a loss is tried again.
    QTest::mouseClick(k.stars.connectB, Qt::LeftButton);
    QVERIFY(k.accept());
    k.sendWhole("0\nSystem>me Ok:\n");
    QTRY_COMPARE_WITH_TIMEOUT(k.readySpy.count(), 2, kWait);
    // The ordinary wording: the disconnect before was wanted, so this is not a return after a
    // loss.
    QCOMPARE(k.logTexts().last(), QStringLiteral("Connected To Stars"));
    k.peer->disconnectFromHost();
    // The click that connects has switched the retries on again, so the same kind of loss now
    // schedules one.
    QTRY_COMPARE_WITH_TIMEOUT(scheduled.count(), 1, kWait);
    // The retry has reached the server, where it waits to be accepted.
    QTRY_VERIFY_WITH_TIMEOUT(k.server.hasPendingConnections(), kWait);
}

void TestStars::newHostNeedsTwoClicks()
{
    Link k;
    QVERIFY(k.up());
    QTcpServer second;
    QVERIFY(second.listen(QHostAddress::LocalHost, 0));
    // Typing a new port does not touch the running connection; the traffic that follows still goes
    // to the first server.
    k.stars.portLE->setText(QString::number(second.serverPort()));
    k.sendWhole("dev>me Foo\n");
    QCOMPARE(k.drain(kMe), QByteArray());
    QVERIFY(k.stars.isConnected());

    QCOMPARE(k.notReadySpy.count(), 0);
    // The first click disconnects, which may report before mouseClick returns.
    QTest::mouseClick(k.stars.connectB, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(k.notReadySpy.count(), 1, kWait);
    // The first click only ends the old session and does not go on to the new address by itself.
    QVERIFY(!second.hasPendingConnections());
    // The form is read when a connection is made, so this one goes to the second server.
    QTest::mouseClick(k.stars.connectB, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(second.hasPendingConnections(), kWait);
}

// The port is read as a decimal number whose low 16 bits are used.
void TestStars::portTextRules()
{
    for (const bool wrapped : {false, true}) {
        Link k;
        const int port = k.server.serverPort();
        // With 65536 added, a port such as 40000 becomes 105536, whose low 16 bits are 40000
        // again. In the other case the spaces around the number are ignored.
        k.stars.portLE->setText(wrapped ? QString::number(port + 65536)
                                        : u' ' + QString::number(port) + u' ');
        k.stars.connectToStars();
        QTRY_VERIFY_WITH_TIMEOUT(k.server.hasPendingConnections(), kWait);
    }
}

void TestStars::socketErrorLoggedOnce()
{
    Link k;
    quint16 port = 0;
    {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        port = gone.serverPort();
    }
    k.stars.portLE->setText(QString::number(port));
    k.stars.connectToStars();
    // No wait for retries was set, so there is one attempt, and the line does not speak of trying
    // again.
    QTRY_COMPARE_WITH_TIMEOUT(k.logSpy.count(), 1, kWait);
    QCOMPARE(text(k.logSpy.at(0)),
             QStringLiteral("Can't connect to Stars [127.0.0.1:%1]: Connection refused").arg(port));
    QCOMPARE(k.logSpy.at(0).at(1).value<QColor>(), QColor(Qt::red));
    // Time for a second report of the same failure, as when both the error and the end of the
    // connection were logged.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(k.logSpy.count(), 1);
    QCOMPARE(k.stars.statusL->text(), QStringLiteral("Disconnected"));

    // A port text that is no number gives port 0, which fails the same way.
    k.stars.portLE->setText(QStringLiteral("http"));
    k.stars.connectToStars();
    QTRY_COMPARE_WITH_TIMEOUT(k.logSpy.count(), 2, kWait);
    // Only the beginning is compared, since the reason for port 0 comes from the system.
    QVERIFY(
        text(k.logSpy.at(1)).startsWith(QStringLiteral("Can't connect to Stars [127.0.0.1:0]: ")));
}

void TestStars::remoteClose()
{
    Link k;
    k.writeKeys("k0\n");
    QVERIFY(k.open());
    k.sendWhole("0\n");
    QVERIFY(k.waitBytes(6));
    QCOMPARE(k.peer->readAll(), QByteArray("me k0\n"));
    // A server that hangs up instead of accepting: the key was probably refused.
    k.peer->disconnectFromHost();
    QVERIFY(k.notReadySpy.wait(kWait));
    QCOMPARE(k.logTexts(), QStringList({"opening key file [" + k.dir.filePath("keys.key") + "]",
                                        "sending key [me][********]",
                                        kRefusedKey.arg(k.dir.filePath("keys.key"))}));

    // The next first line is a challenge again; losing the session then is one line.
    k.stars.connectToStars();
    QVERIFY(k.accept());
    k.sendWhole("0\nSystem>me Ok:\n");
    QVERIFY(k.readySpy.wait(kWait));
    const int logs = k.logSpy.count();
    k.peer->disconnectFromHost();
    QVERIFY(k.notReadySpy.wait(kWait));
    QCOMPARE(k.notReadySpy.count(), 2);
    // The error and the close of the socket are two events but make a single line.
    QCOMPARE(k.logSpy.count(), logs + 1);
    QCOMPARE(text(k.logSpy.last()),
             QStringLiteral("Connection to Stars lost [127.0.0.1:%1]: %2")
                 .arg(QString::number(k.server.serverPort()),
                      QStringLiteral("The remote host closed the connection")));
    QCOMPARE(k.logSpy.last().at(1).value<QColor>(), QColor(Qt::red));
    QCOMPARE(k.stars.statusL->text(), QStringLiteral("Disconnected"));
}

void TestStars::destructionClosesSocket()
{
    // On the heap, so that the test can destroy the panel in the middle and look at what happens
    // next.
    auto k = std::make_unique<Link>();
    QVERIFY(k->up());
    QSignalSpy peerGone(k->peer.get(), &QTcpSocket::disconnected);
    // Moved out so that the server's end outlives the Link; the spy above keeps watching the same
    // socket.
    std::unique_ptr<QTcpSocket> peer = std::move(k->peer);
    QSignalSpy notReady(&k->stars, &Stars::starsIsNotReady);
    k.reset();
    // Proves that the destructor closes the connection for the other side too, at once or with the
    // next turns of the event loop.
    QVERIFY(peerGone.wait(kWait) || peerGone.count() == 1);
    // Nothing is reported from inside the destructor.
    QCOMPARE(notReady.count(), 0);
    // Carries out deletions put off with deleteLater() now, within this test, and not at some
    // later moment.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- bad input from the server ------------------------------------------------

void TestStars::badServerInput()
{
    Link k;
    QVERIFY(k.up());
    QSignalSpy asks(&k.stars, &Stars::anyAsk);
    QByteArray junk;
    junk += "no address mark here\n";
    // Five bytes with a null in front, so the length has to be given. It is a line without an
    // address.
    junk += QByteArray("\x00\x01\x02\x7f\n", 5);
    junk += "\xff\xfe\xfd bytes\n";
    junk += "dev>me Odd \xc3\x28 \xe2\x82 \xf0\x9f\n"; // invalid UTF-8 in a valid message
    // After the carriage returns are taken out nothing is left, so it counts as an empty line.
    junk += "\r\r\r\n";
    junk += "\"unclosed>quote Hello\n";
    QTest::ignoreMessage(QtDebugMsg, "In a line [\"unclosed>quote Hello] item is started from "
                                     "quote but not ended by quote");
    k.sendWhole(junk);
    QCOMPARE(k.drain(kMe), QByteArray());
    QVERIFY(k.stars.isConnected());
    // Of the six lines only Odd has an address and a command; bad bytes in its parameters do not
    // spoil it.
    QCOMPARE(asks.count(), 1);
    const AMsg m = asks.at(0).at(0).value<AMsg>();
    QCOMPARE(m.cmd, QStringLiteral("Odd"));
    QCOMPARE(m.params.size(), 3);
    // The first byte announces a second one that does not follow, so it alone is replaced and the
    // bracket is kept.
    QCOMPARE(m.params.at(0), QString(QChar::ReplacementCharacter) + u'(');
}

void TestStars::megabyteLine()
{
    Link k;
    QVERIFY(k.up());
    QSignalSpy asks(&k.stars, &Stars::anyAsk);
    QByteArray line = "dev>me Big";
    // The start has 10 bytes and each step adds 2, so the line ends at exactly 1048576 bytes with
    // (1048576 - 10) / 2 = 524283 parameters.
    while (line.size() < 1024 * 1024)
        line += " p";
    k.sendWhole(line + '\n');
    QCOMPARE(k.drain(kMe), QByteArray());
    QCOMPARE(asks.count(), 1);
    const AMsg m = asks.at(0).at(0).value<AMsg>();
    QCOMPARE(m.params.size(), (line.size() - 10) / 2);
    QVERIFY(k.stars.isConnected());
}

// Short lines are taken many at a time and a long one alone: in one write, lines
// of either kind come out whole and in the order sent.
void TestStars::linesAroundLongOnesKeepTheirOrder()
{
    Link k;
    QVERIFY(k.up());
    QSignalSpy asks(&k.stars, &Stars::anyAsk);
    QList<QByteArray> lines;
    // Lengths chosen to mix the two ways. The fifth line has 9 + 2 * 8186 = 16381 bytes, 16382
    // with its line feed, just below 16 KiB; the seventh is about 800 kB.
    for (const int params : {0, 3, 20000, 1, 16 * 1024 / 2 - 6, 0, 400000, 2}) {
        QByteArray line = "dev>me C" + QByteArray::number(lines.size());
        for (int p = 0; p < params; ++p)
            line += " p";
        lines.append(line);
    }
    k.sendWhole(lines.join('\n') + '\n');
    QTRY_COMPARE(asks.count(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const AMsg m = asks.at(i).at(0).value<AMsg>();
        // The number in the name is the place in the list, so a line that is late or missing shows
        // at once.
        QCOMPARE(m.cmd, QStringLiteral("C%1").arg(i));
        // Compared in full, since a line pieced together wrongly could still have the right name.
        QCOMPARE(m.line.toLatin1(), lines.at(i));
    }
    QCOMPARE(k.drain(kMe), QByteArray());
    QVERIFY(k.stars.isConnected());
}

// While replies are awaited, the lines that follow a read within a moment are
// taken in the same call, through the socket's own reads: none is lost or taken
// twice, and lines that keep coming still leave the event loop its turns.
void TestStars::awaitedLinesLeaveTheEventLoopItsTurn()
{
    Link k;
    QVERIFY(k.up());
    // The mode under test: without it the panel would not stay in the read to wait for more lines.
    k.stars.setAwaitingReplies(true);
    int events = 0;
    connect(&k.stars, &Stars::anyEvent, this, [&](const AMsg &) { ++events; });

    // From a thread of its own, so that the lines keep coming while the panel reads:
    // one every 20 us, each written whole, so that the next is always there within
    // the panel's wait and none piles up. The thread stops once the event loop has
    // had its turns, and after 5 s at the latest.
    const int fd = int(k.peer->socketDescriptor());
    // These four are shared between the two threads and therefore atomic; events and turns belong
    // to the main thread alone.
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<bool> timedOut{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        const QByteArray line = "dev>me _ChangedValue 1\n";
        QElapsedTimer clock;
        clock.start();
        while (!stop && clock.elapsed() < 5000) {
            // Spins instead of sleeping, because a sleep can take much longer than the 20 us
            // wanted and would leave gaps.
            const qint64 next = clock.nsecsElapsed() + 20000;
            while (clock.nsecsElapsed() < next) {
            }
            qsizetype at = 0;
            while (at < line.size()) {
                // Written to the descriptor directly, as a QTcpSocket must not be used from a
                // second thread. The flags make a full buffer return an error instead of blocking,
                // and a closed connection return one instead of raising a signal.
                const ssize_t n = ::send(fd, line.constData() + at, size_t(line.size() - at),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    at += n;
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                else
                    std::this_thread::yield();
            }
            ++written;
        }
        // Set before done, so that it is settled by the time the main thread has seen done and
        // joined.
        timedOut = !stop;
        done = true;
    });
    // A call posted anew at each turn of the event loop while the lines come, as a
    // repaint or a click is posted (a timer would wait: under a stream of reads Qt
    // runs timers only when nothing else is ready).
    int turns = 0;
    // Holds itself by reference, so that it can post itself again. It stops doing so once either
    // flag is set, and then no call to it is left in the queue.
    std::function<void()> turn = [&] {
        if (done || stop)
            return;
        // At least one event as well, so that turns taken before the first line arrived are not
        // enough.
        if (++turns >= 50 && events > 0)
            stop = true;
        QMetaObject::invokeMethod(this, turn, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(this, turn, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 3 * kWait);
    writer.join();
    QVERIFY2(!timedOut, "the event loop had its turns only once the lines stopped");
    // As many events as lines written: a smaller count means lines lost, a larger one lines taken
    // twice.
    QTRY_COMPARE_WITH_TIMEOUT(events, written.load(), kWait);
    QCOMPARE(k.drain(kMe), QByteArray());
    QVERIFY(k.stars.isConnected());
}

void TestStars::hundredThousandLines()
{
    constexpr int count = 100000;
    Link k;
    QVERIFY(k.up());
    int events = 0;
    QString last;
    // Counts in a slot and keeps only the last value; a spy would hold a hundred thousand
    // messages.
    connect(&k.stars, &Stars::anyEvent, this, [&](const AMsg &m) {
        ++events;
        last = m.val;
    });
    QByteArray flood;
    for (int i = 0; i < count; ++i)
        flood += "dev>me _ChangedValue " + QByteArray::number(i) + '\n';
    k.sendWhole(flood);
    QTRY_COMPARE_WITH_TIMEOUT(events, count, 60000);
    // Together with the count this shows that the last line sent was also the last one handled.
    QCOMPARE(last, QString::number(count - 1));
    QCOMPARE(k.drain(kMe), QByteArray());
    QVERIFY(k.stars.isConnected());
}

namespace {

// The descriptor of this process's TCP socket bound to the given local port.
int socketOnPort(quint16 port)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The entries are links named by descriptor number. Those of sockets point to no real file,
    // and QDir lists such links only with QDir::System.
    for (const QString &name : fds.entryList(QDir::System | QDir::Files)) {
        const int fd = name.toInt();
        sockaddr_in address{};
        socklen_t size = sizeof address;
        // Fails for descriptors that are not sockets, which are passed over. The port is kept in
        // network byte order and has to be converted.
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port)
            return fd;
    }
    return -1;
}

} // namespace

// Answers are written straight to the system while it takes them; once a peer that
// does not read has filled the connection, the rest waits in the socket's buffer.
// Nothing may be lost or overtaken on the way from one to the other.
// Lines that cost long to handle (a flood of costly commands) are taken in turns: once
// a read has handled lines for about 10 ms, what the event loop has waiting runs before
// the next line, and no line is lost or taken twice. Every 500th line here keeps its
// handler busy for 12 ms, as a costly command would, and posts a marker to the event
// loop; the line after it must find the marker run.
void TestStars::longHandlingLeavesTheEventLoopItsTurn()
{
    Link k;
    QVERIFY(k.up());
    constexpr int kLines = 3000;
    constexpr int kEvery = 500;
    QList<int> seen;
    int markersPosted = 0;
    int markersRun = 0;
    QList<int> markerLate; // lines after a costly one that came before its marker ran
    connect(&k.stars, &Stars::anyEvent, this, [&](const AMsg &m) {
        const int n = m.val.toInt();
        // Looks back from the current line: if the one before was costly, its marker must have run
        // by now. The check comes before n is added to seen.
        if (!seen.isEmpty() && seen.last() % kEvery == 0 && markersRun < markersPosted)
            markerLate.append(n);
        seen.append(n);
        if (n % kEvery != 0)
            return;
        QElapsedTimer busy;
        busy.start();
        // Spins on purpose: a wait that ran the event loop would let the marker through and prove
        // nothing.
        while (busy.nsecsElapsed() < 12'000'000) {
        }
        ++markersPosted;
        // Queued, so it runs only when the panel gives control back to the event loop.
        QMetaObject::invokeMethod(
            this, [&] { ++markersRun; }, Qt::QueuedConnection);
    });
    QByteArray lines;
    for (int i = 0; i < kLines; ++i)
        lines += "dev>me _ChangedValue " + QByteArray::number(i) + '\n';
    k.sendWhole(lines);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), kLines, 30000);
    QList<int> expected(kLines);
    std::iota(expected.begin(), expected.end(), 0);
    // Equal lists show the order, and that no line was lost or taken twice where the handling was
    // interrupted.
    QCOMPARE(seen, expected);
    // Holds the numbers of the lines that came too early, so a failure names them.
    QCOMPARE(markerLate, QList<int>());
    QCOMPARE(markersPosted, kLines / kEvery);
    QVERIFY(k.stars.isConnected());
}

void TestStars::answersKeepTheirOrderWhenThePeerStopsReading_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("nameBytes");
    // The answer goes back to the channel as it asked: a long one makes a long answer.
    QTest::addColumn<int>("channelBytes");
    // Short answers find the connection full; long ones are taken in part.
    QTest::newRow("short") << 10000 << 150 << 0;
    QTest::newRow("long") << 100 << 10 << 50000;
}

void TestStars::answersKeepTheirOrderWhenThePeerStopsReading()
{
    QFETCH(int, count);
    QFETCH(int, nameBytes);
    QFETCH(int, channelBytes);
    Link k;
    QVERIFY(k.up());
    // A small buffer on the panel's side, and a peer that takes little until told
    // otherwise: the connection fills long before the last answer.
    const int panelSide = socketOnPort(k.peer->peerPort());
    QVERIFY(panelSide >= 0);
    const int small = 4096;
    QCOMPARE(::setsockopt(panelSide, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    // The peer stops taking bytes once it holds this many, so the system's buffers fill up behind
    // it.
    k.peer->setReadBufferSize(small);
    QSignalSpy answers(&k.stars, &Stars::sendingAnsToStars);
    const QByteArray padding(nameBytes, 'x');
    // The channel is copied into the answer's address, so 50000 bytes here make each answer at
    // least as long.
    const QByteArray asker = channelBytes > 0 ? "peer." + QByteArray(channelBytes, 'c') : "peer";
    QByteArray asks;
    QByteArray expected;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QByteArray::number(i) + padding;
        // Help for an unknown command repeats the name in its answer, which gives each answer a
        // number and the length wanted.
        asks += asker + ">me Help " + name + '\n';
        expected += "me>" + asker + " @Help Er: Command [" + name + "] not found.\n";
    }
    k.peer->write(asks);
    // Counts answers made, not received: by now all are written or waiting in the panel's buffer,
    // while the peer has read next to nothing.
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), count, 60000);
    // Zero means no limit, so from here on the peer takes all that comes.
    k.peer->setReadBufferSize(0);
    QByteArray got;
    QVERIFY(QTest::qWaitFor(
        [&] {
            got += k.peer->readAll();
            return got.size() >= expected.size();
        },
        60000));
    QCOMPARE(got.size(), expected.size());
    // Not QCOMPARE, which would try to show the data when it fails; the long row runs to some 5
    // MB.
    QVERIFY(got == expected);
    QVERIFY(k.stars.isConnected());
}

namespace {

// Answers PlanChange as a read-only command that waits (setDeferrableCommands), and
// notes, in the order handled, each PlanChange by its number, each event by its value
// and each other command by its name.
struct Answerer : QObject
{
    explicit Answerer(Stars &stars) : client(stars.client())
    {
        // From here on PlanChange lines are queued and handed out later. The object given is the
        // one that answers for them.
        client->setDeferrableCommands(this, {QStringLiteral("PlanChange")});
        connect(client, &StarsClient::anyAsk, this, [this](const AMsg &m) {
            if (m.cmd == QLatin1String("PlanChange")) {
                plans.append(m.val.toInt());
                handled.append(u'P' + m.val);
                // Read while an answer is being made, so the largest value seen is the depth of
                // the queue at its fullest among these moments.
                maxLines = qMax(maxLines, client->deferredLines());
                maxBytes = qMax(maxBytes, client->deferredBytes());
                client->sendAns(m, QStringLiteral("Ok: ") + m.val);
            } else {
                handled.append(m.cmd);
            }
        });
        connect(client, &StarsClient::anyEvent, this,
                [this](const AMsg &m) { handled.append(u'E' + m.val); });
    }

    StarsClient *client;
    QStringList handled;
    QList<int> plans;
    qsizetype maxLines = 0;
    qsizetype maxBytes = 0;
};

// The numbers 0 to n - 1, which is what plans must hold when each command came once and in order.
QList<int> upTo(int n)
{
    QList<int> all(n);
    std::iota(all.begin(), all.end(), 0);
    return all;
}

} // namespace

// Events and a command that changes something, behind and between thousands of
// read-only commands that wait, are handled first and in their own order; the waiting
// commands are answered after them, in theirs, each to its sender.
void TestStars::deferredCommandsWaitBehindTheOtherLines()
{
    Link k;
    QVERIFY(k.up());
    Answerer answerer(k.stars);
    constexpr int kBlock = 2000;
    QByteArray lines;
    QByteArray expected;
    // Three senders take turns, so an answer sent to the wrong one shows in the bytes. The
    // expected answers are in the order of the commands, the other lines get none.
    const auto block = [&](int first) {
        for (int i = first; i < first + kBlock; ++i) {
            const QByteArray sender = "node" + QByteArray::number(i % 3);
            const QByteArray n = QByteArray::number(i);
            lines += sender + ">me PlanChange " + n + '\n';
            expected += "me>" + sender + " @PlanChange Ok: " + n + '\n';
        }
    };
    block(0);
    // Two events around a command that is not on the deferrable list: their order among themselves
    // must hold, even as they pass the waiting commands.
    lines += "dev>me _ChangedValue 1\nctl>me StopChange\ndev>me _ChangedValue 2\n";
    block(kBlock);
    lines += "dev>me _ChangedValue 3\n";
    k.sendWhole(lines);
    // The queue is answered a slice a millisecond: where each answer is slow (a
    // sanitized build, a busy machine) a slice is one answer, so allow for that.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.plans.size(), 2 * kBlock, 6 * kWait);
    QCOMPARE(answerer.plans, upTo(2 * kBlock));
    const QStringList others{QStringLiteral("E1"), QStringLiteral("StopChange"),
                             QStringLiteral("E2"), QStringLiteral("E3")};
    QStringList handledOthers = answerer.handled;
    handledOthers.removeIf([](const QString &h) { return h.startsWith(u'P'); });
    QCOMPARE(handledOthers, others);
    // The last line came ahead of most of the commands before it (they are answered a
    // slice at a time, the lines read as they come).
    QVERIFY2(answerer.handled.indexOf(QStringLiteral("E3")) < kBlock,
             qPrintable(QString::number(answerer.handled.indexOf(QStringLiteral("E3")))));
    QVERIFY(k.waitBytes(expected.size()));
    // Compares senders, numbers and order in one go, and shows that nothing else was sent.
    QCOMPARE(k.drain(kMe), expected);
    // The queue is empty at the end, so its count goes down as commands are answered.
    QCOMPARE(k.stars.client()->deferredLines(), 0);
    QVERIFY(k.stars.isConnected());
}

void TestStars::deferredCommandsStayWithinTheirBound_data()
{
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("maxBytes");
    // One limit is tight and the other out of reach in each row, so each is tested by itself.
    QTest::newRow("lines") << 16 << 1024 * 1024;
    // Some 25 bytes a line: about 12 lines.
    QTest::newRow("bytes") << 100000 << 300;
}

// A full queue stops the loop taking lines from the socket: it never holds more than
// its bound, and every command still gets its answer, in order.
void TestStars::deferredCommandsStayWithinTheirBound()
{
    QFETCH(int, maxLines);
    QFETCH(int, maxBytes);
    Link k;
    QVERIFY(k.up());
    Answerer answerer(k.stars);
    // Set before the first line is sent, since it has to hold from the start.
    k.stars.client()->setMaxDeferred(maxLines, maxBytes);
    constexpr int kCount = 3000;
    QByteArray lines;
    for (int i = 0; i < kCount; ++i)
        lines += "node>me PlanChange " + QByteArray::number(i) + '\n';
    // An ordinary event as the very last line. It could pass the waiting commands, but only after
    // it has been read from the socket.
    lines += "dev>me _ChangedValue end\n";
    k.sendWhole(lines);
    // Far more commands than the queue holds: if reading did not start again when room is made,
    // the count would stop short of this.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.plans.size(), kCount, 3 * kWait);
    QCOMPARE(answerer.plans, upTo(kCount));
    // Taken off the queue as it is answered: one line under the bound at most.
    QVERIFY2(answerer.maxLines < maxLines, qPrintable(QString::number(answerer.maxLines)));
    QVERIFY2(answerer.maxBytes <= maxBytes, qPrintable(QString::number(answerer.maxBytes)));
    // The event behind them came only once the queue had room for what was ahead.
    QVERIFY(answerer.handled.indexOf(QStringLiteral("Eend")) > kCount / 2);
    QVERIFY(k.stars.isConnected());
}

// ---- host history -------------------------------------------------------------

namespace {

// Makes a temporary directory the current one for the life of the object.
class InDir
{
public:
    // The panel uses the history by its bare name, so it is found in whatever directory is
    // current. Make this object before the panel.
    InDir() : old(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    // Goes back before the members are destroyed, so the directory is no longer the current one
    // when it is removed.
    ~InDir() { QDir::setCurrent(old); }
    QByteArray history() const
    {
        QFile f(dir.filePath("SSVHistory.dat"));
        // A text of its own for a missing file, to tell it from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    void writeHistory(const QByteArray &content) const
    {
        QFile f(dir.filePath("SSVHistory.dat"));
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }
    QTemporaryDir dir;
    QString old;
};

// setText() alone does not count as an edit. The Return key ends it as a user would and brings the
// panel to record the value.
void finishEdit(QLineEdit *edit, const QString &value)
{
    edit->setText(value);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Printed when the old records cannot be read, which is normal the first time, when there is no
// file yet.
const char *kNoHistory = "Can't open SSV_HISTORY file to get records SSVHistory.dat";

} // namespace

void TestStars::historyRecordsChanges()
{
    InDir in;
    Stars stars;
    // Expected once: after the first record the file exists and can be read.
    QTest::ignoreMessage(QtDebugMsg, kNoHistory);
    finishEdit(stars.hostLE, "host1");
    QCOMPARE(in.history(), QByteArray("A: host1\n"));
    // The same value as the last record of its kind adds nothing.
    finishEdit(stars.hostLE, "host1");
    QCOMPARE(in.history(), QByteArray("A: host1\n"));
    finishEdit(stars.portLE, "6000");
    finishEdit(stars.hostLE, "host1"); // the port line between does not count for hosts
    finishEdit(stars.hostLE, "host2");
    finishEdit(stars.hostLE, "host1");
    finishEdit(stars.portLE, "6000");
    finishEdit(stars.portLE, "7000");
    // host1 comes back after host2 because only the last host counts, not any earlier one. The
    // second 6000 equals the last port and is dropped.
    QCOMPARE(in.history(), QByteArray("A: host1\nP: 6000\nA: host2\nA: host1\nP: 7000\n"));
    QVERIFY(!stars.isConnected());
}

void TestStars::historyFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("port");
    QTest::addColumn<QString>("typed");
    // Whether a record is added; if not, the file must stay as it was, byte for byte.
    QTest::addColumn<bool>("appends");
    QTest::newRow("lower case a: counts") << QByteArray("a: host3\n") << false << "host3" << false;
    QTest::newRow("A: without a space is ignored")
        << QByteArray("A:host3\n") << false << "host3" << true;
    // The record reads back as my, so typing my is no change, while the next row's full my host is
    // taken for a new value each time.
    QTest::newRow("only the first word is read")
        << QByteArray("A: my host\n") << false << "my" << false;
    QTest::newRow("a host with a space appends again")
        << QByteArray("A: my host\n") << false << "my host" << true;
    QTest::newRow("last host wins") << QByteArray("A: x\nP: 1\nA: y\n") << false << "y" << false;
    QTest::newRow("earlier host appends") << QByteArray("A: x\nA: y\n") << false << "x" << true;
    // Without a record the last host counts as empty, which equals the empty text typed.
    QTest::newRow("empty host, no history") << QByteArray() << false << "" << false;
    QTest::newRow("empty host, history has one") << QByteArray("A: x\n") << false << "" << true;
    // Hosts and ports are kept apart: the later A: line does not hide the port before it.
    QTest::newRow("port compared with port lines")
        << QByteArray("P: 6057\nA: 6058\n") << true << "6057" << false;
    QTest::newRow("lower case p:") << QByteArray("p: 9\n") << true << "9" << false;
    // Lines of no known kind are skipped, spaces before the mark are allowed, and the null byte at
    // the end does no harm. The length is given because of that byte.
    QTest::newRow("CRLF and junk lines")
        << QByteArray("junk\r\n\r\nA: h\r\n  A:   h2   extra \r\n") + QByteArray("\x00\xff\n", 3)
        << false << "h2" << false;
    QTest::newRow("port not a host") << QByteArray("P: h\n") << false << "h" << true;
    QTest::newRow("unterminated last line") << QByteArray("A: x") << false << "y" << true;

    // Of a long history only the last MiB is read.
    QByteArray hosts;
    // Numbered hosts, each line different, until the file is three times as long as the part that
    // is read.
    for (int i = 0; hosts.size() < 3 * kMiB; ++i)
        hosts += "A: host" + QByteArray::number(i) + '\n';
    QTest::newRow("3 MiB, the last record counts") << "P: 6000\n" + hosts + "P: 7000\n"
                                                   << true << "7000" << false;
    // The same port is on record, but too far from the end to be seen, so it is written once more.
    QTest::newRow("3 MiB, a record before the last MiB is not read")
        << "P: 6000\n" + hosts << true << "6000" << true;
}

void TestStars::historyFile()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, port);
    QFETCH(QString, typed);
    QFETCH(bool, appends);
    InDir in;
    in.writeHistory(before);
    Stars stars;
    QLineEdit *edit = port ? stars.portLE : stars.hostLE;
    finishEdit(edit, typed);
    const QByteArray line = (port ? "P: " : "A: ") + typed.toUtf8() + '\n';
    // A record never joins a last line that lacks its line end.
    const QByteArray joint = before.isEmpty() || before.endsWith('\n') ? "" : "\n";
    // Compares the whole file, so a record added must be the only change, and old lines are
    // neither rewritten nor shortened.
    QCOMPARE(in.history(), appends ? before + joint + line : before);
}

void TestStars::historyUnwritable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a directory") << "directory";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a FIFO that someone reads") << "fifo with a reader";
}

// A history that is no regular file is neither read nor written, and nothing waits
// for the other end of a FIFO.
void TestStars::historyUnwritable()
{
    QFETCH(QString, kind);
    InDir in;
    const QString path = in.dir.filePath("SSVHistory.dat");
    std::optional<FifoUnblocker> unblocker;
    int reader = -1;
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(in.dir.path()).mkdir("SSVHistory.dat"));
    } else {
        QVERIFY(makeFifo(path));
        unblocker.emplace(path);
        if (kind == QLatin1String("fifo with a reader")) {
            // A non-blocking open for reading succeeds without a writer. With a reader in place,
            // opening for writing would succeed too, so only the check of the file type keeps the
            // record out.
            reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(reader >= 0);
        }
    }
    // Closes the descriptor on every way out, including a failed check.
    const auto closeReader = qScopeGuard([&] {
        if (reader >= 0)
            ::close(reader);
    });
    const char *notRegular = "Reason: not a regular file";
    Stars stars;
    // Four messages for one edit: reading the old records is refused with its reason, then writing
    // the new one.
    QTest::ignoreMessage(QtDebugMsg, kNoHistory);
    QTest::ignoreMessage(QtDebugMsg, notRegular);
    QTest::ignoreMessage(QtDebugMsg, "Can't open SSV_HISTORY file to record SSVHistory.dat");
    QTest::ignoreMessage(QtDebugMsg, notRegular);
    finishEdit(stars.hostLE, "host1");
    // Without readable records the last host counts as empty, so the empty text is no change: the
    // panel tries to read but not to write, and only two messages come.
    QTest::ignoreMessage(QtDebugMsg, kNoHistory);
    QTest::ignoreMessage(QtDebugMsg, notRegular);
    finishEdit(stars.hostLE, "");
    if (unblocker)
        QVERIFY2(!unblocker->fired(), "blocked on the FIFO");
    if (kind == QLatin1String("directory")) {
        QVERIFY(QFileInfo(path).isDir());
    } else {
        // The FIFO is still there and was not replaced by a regular file of the same name.
        QVERIFY(isFifo(path));
    }
    if (reader >= 0) {
        // Nothing was written into the pipe: the reader finds its end at once.
        char byte = 0;
        // 0 means the end: no data and no writer. Anything written would have given 1.
        QCOMPARE(::read(reader, &byte, 1), ssize_t(0));
    }
}

// The panel is a widget, so this needs the main function with a QApplication, unlike the test of
// the parser.
QTEST_MAIN(TestStars)
#include "test_stars.moc"
