// Another Stars node driving the window: ScanNode, a node of its own on the bundled
// relay, asks kLindo for its modes, plans, starts and stops a change, and hears the
// change state as the window's events. The channels are scripted device nodes that
// report only when the test says, so every state can be held and looked at. The pure
// parts (the quoting of mode names, the allow-list check) are checked on plain values.

#include "test_body_fixture.h"

#include "app/remotecontrol.h"
#include "util/lineutil.h"

using namespace fixture;

namespace {

const QString kScan = QStringLiteral("ScanNode");

// Mode names that go on the wire as they are, in quotes, and with doubled quotes
// (the mode file takes every item as written). DevA.1-5 form group A,
// DevB.1-2 group B; Low is where they all stand at 0.
const QByteArray kModes = "MODE_NAME,,,,,,Low,High,Beam off,Say \"hi\"\n"
                          "DEF_ID,ID,Name,Group,Driver,Ch,low,high,off,hi\n"
                          "DEF,1,a1,A,DevA,1,0,1,NO,3\n"
                          "DEF,2,a2,A,DevA,2,0,1,NO,NO\n"
                          "DEF,3,a3,A,DevA,3,0,1,NO,NO\n"
                          "DEF,4,a4,A,DevA,4,0,1,NO,NO\n"
                          "DEF,5,a5,A,DevA,5,0,1,NO,NO\n"
                          "DEF,6,b1,B,DevB,1,0,1,2,NO\n"
                          "DEF,7,b2,B,DevB,2,0,1,2,NO\n";
constexpr int kChannels = 7;

// A node that drives the window from outside: it hears kLindo's events and records
// every answer and event it receives, as full lines.
class ScanNode : public QObject
{
public:
    explicit ScanNode(quint16 port)
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { readLines(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    // Logs in and subscribes to kLindo's events.
    bool subscribe()
    {
        if (!QTest::qWaitFor([this] { return loggedIn; }))
            return false;
        return send(QStringLiteral("ScanNode>System flgon kLindo")) ==
               QStringLiteral("System>ScanNode @flgon Ok:");
    }

    // Sends the line and returns the answer to it, the empty text when none came.
    QString send(const QString &line)
    {
        const qsizetype before = answers.size();
        socket.write((line + u'\n').toLatin1());
        socket.flush();
        if (!QTest::qWaitFor([this, before] { return answers.size() > before; }))
            return QString();
        return answers.at(before);
    }

    QString ask(const QString &command) { return send("ScanNode>kLindo " + command); }

    // The change-state events heard so far, without "kLindo>System _ChangedChangeState ".
    QStringList changeStates() const
    {
        const QString head = QStringLiteral("kLindo>System _ChangedChangeState ");
        QStringList states;
        for (const QString &line : events) {
            if (line.startsWith(head))
                states.append(line.mid(head.size()));
        }
        return states;
    }

    QTcpSocket socket;
    bool loggedIn = false;
    QStringList answers;
    QStringList events;

private:
    void readLines()
    {
        while (socket.canReadLine()) {
            const QString line = QString::fromUtf8(socket.readLine()).chopped(1);
            if (!loggedIn) {
                if (line.startsWith(QStringLiteral("System>ScanNode Ok:")))
                    loggedIn = true;
                else
                    socket.write(
                        (kScan + u' ' + kKeys.at(line.toInt() % kKeys.size()) + u'\n').toLatin1());
                continue;
            }
            AMsg msg;
            if (!msg.parse(line))
                continue;
            if (msg.kind == KindAns)
                answers.append(line);
            else if (msg.kind == KindEvent)
                events.append(line);
        }
    }
};

// The window on kModes, DevA and DevB reading devA and devB on every channel, and
// ScanNode subscribed to the window's events.
struct Remote
{
    bool start(const QString &allowed, const QString &devA = "0", const QString &devB = "0")
    {
        for (const QString &node : {QStringLiteral("DevA"), QStringLiteral("DevB")}) {
            StarsPeer *device = rig.addDevice(node);
            // "--": the channels never answer, and show what a channel never read shows.
            const QString value = node == "DevA" ? devA : devB;
            for (int ch = 1; ch <= 5 && value != QLatin1String("--"); ++ch)
                device->setValue(node + u'.' + QString::number(ch), value);
        }
        scan = std::make_unique<ScanNode>(rig.relay->serverPort());
        if (!scan->subscribe())
            return false;
        if (!QTest::qWaitFor(
                [this] { return rig.devices[0]->loggedIn && rig.devices[1]->loggedIn; }))
            return false;
        rig.makeBody(rig.writeModes("remote.csv", kModes),
                     {{"REMOTE_CONTROL", allowed}, {"CHANGE_VERIFY_TIMEOUT", "3"}});
        rig.body->setBatchAddressesWanted(true);
        reported = std::make_unique<QSignalSpy>(rig.body.get(), &Body::batchReported);
        sentBatches = std::make_unique<QSignalSpy>(rig.body.get(), &Body::batchSent);
        return QTest::qWaitFor([this, &devA, &devB] {
            for (int r = 0; r < kChannels; ++r) {
                if (rig.value(2 + r, ChannelTable::CurrentColumn)->text() != (r < 5 ? devA : devB))
                    return false;
            }
            return true;
        });
    }

    // The operator selects the mode in this column of modes and clicks "Mode Change".
    void click(int mode = -1)
    {
        if (mode >= 0)
            QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn + mode), Qt::LeftButton);
        QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    }

    // Every channel of the batch sent last reports; waits until the window has seen it.
    bool reportBatch()
    {
        if (sentBatches->isEmpty())
            return false;
        const qsizetype before = reported->count();
        for (const QString &address : sentBatches->last().at(0).toStringList()) {
            StarsPeer *device = rig.devices[address.startsWith("DevA") ? 0 : 1].get();
            device->sendEvent(address, "ChangedIsBusy 0");
        }
        return QTest::qWaitFor([this, before] { return reported->count() > before; });
    }

    QString state() const { return changeStateName(rig.body->currentChangeState()); }

    Rig rig;
    std::unique_ptr<ScanNode> scan;
    std::unique_ptr<QSignalSpy> reported;
    std::unique_ptr<QSignalSpy> sentBatches;
};

QString answerLine(const QString &command, const QString &answer)
{
    return QStringLiteral("kLindo>ScanNode @%1 %2").arg(command.section(u' ', 0, 0), answer);
}

// DevA.1 and DevA.2 reading 0.4999, against Half's value of 0.5; extra rows and
// configuration entries added. Asked through ScanNode.
struct Tolerant
{
    bool start(const QByteArray &rows, const QList<QPair<QString, QString>> &extra = {})
    {
        StarsPeer *device = rig.addDevice(QStringLiteral("DevA"));
        for (const char *address : {"DevA.1", "DevA.2"})
            device->setValue(QString::fromLatin1(address), QStringLiteral("0.4999"));
        scan = std::make_unique<ScanNode>(rig.relay->serverPort());
        if (!scan->subscribe() || !QTest::qWaitFor([device] { return device->loggedIn; }))
            return false;
        const QByteArray file = "MODE_NAME,,,,,,Half,One\nDEF_ID,ID,Name,Group,Driver,Ch,h,o\n"
                                "DEF,1,a1,A,DevA,1,0.5,1\nDEF,2,a2,A,DevA,2,0.5,1\n" +
                                rows;
        rig.makeBody(rig.writeModes(QStringLiteral("tol.csv"), file), extra);
        return QTest::qWaitFor([this] {
            return rig.value(2, ChannelTable::CurrentColumn)->text() == "0.4999" &&
                   rig.value(3, ChannelTable::CurrentColumn)->text() == "0.4999";
        });
    }
    // Per channel: "1" where its Half cell is green, "0" where it differs.
    QString halfColours() const
    {
        QString colours;
        for (int row : {2, 3}) {
            const ChannelTable::Colour colour =
                rig.value(row, ChannelTable::FirstModeColumn)->colour();
            colours += colour == ChannelTable::Colour::Equal       ? u'1'
                       : colour == ChannelTable::Colour::Different ? u'0'
                                                                   : u'?';
        }
        return colours;
    }
    QString halfCount() const
    {
        return rig.body->findChild<QLabel *>(QStringLiteral("ModeMatch_0"))->text();
    }
    QString status() const
    {
        return rig.body->findChild<QLabel *>(QStringLiteral("ChangeStatus_"))->text();
    }

    Rig rig;
    std::unique_ptr<ScanNode> scan;
};

} // namespace

class TestRemoteControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quoting_data();
    void quoting();
    void parameterText_data();
    void parameterText();
    void allowedNodes_data();
    void allowedNodes();

    void answers_data();
    void answers();
    void keptPlanFollowsTheChannels();
    void longParameters_data();
    void longParameters();
    void events_data();
    void events();
    void remoteSendsWhatAClickSends_data();
    void remoteSendsWhatAClickSends();
    void matchesWithinTolerance_data();
    void matchesWithinTolerance();
    void typedTolerance();
};

void TestRemoteControl::quoting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("wire");

    QTest::newRow("plain") << "High"
                           << "High";
    QTest::newRow("space") << "Beam off"
                           << "\"Beam off\"";
    QTest::newRow("tab") << "a\tb"
                         << "\"a\tb\"";
    QTest::newRow("leading and trailing space") << " x "
                                                << "\" x \"";
    QTest::newRow("quote inside") << "Say \"hi\""
                                  << "\"Say \"\"hi\"\"\"";
    QTest::newRow("quote without white space") << "5\""
                                               << "\"5\"\"\"";
    QTest::newRow("only a quote") << "\""
                                  << "\"\"\"\"";
    QTest::newRow("empty") << ""
                           << "\"\"";
}

void TestRemoteControl::quoting()
{
    QFETCH(QString, name);
    QFETCH(QString, wire);
    QCOMPARE(quotedName(name), wire);
    // Read back as a parameter, with the separator and stray white space around it.
    QCOMPARE(unquotedName(wire), name);
    QCOMPARE(unquotedName(" " + wire + " \t"), name);
}

void TestRemoteControl::parameterText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");

    QTest::newRow("unquoted, white space inside kept") << " Beam  off"
                                                       << "Beam  off";
    QTest::newRow("unquoted, white space around dropped") << "  High \t"
                                                          << "High";
    QTest::newRow("quote in an unquoted name") << " a\"b"
                                               << "a\"b";
    QTest::newRow("quotes not closed: as written") << " \"Beam off"
                                                   << "\"Beam off";
    QTest::newRow("single quote inside: as written") << " \"a\"b\""
                                                     << "\"a\"b\"";
    QTest::newRow("lone quote: as written") << " \""
                                            << "\"";
    QTest::newRow("nothing") << ""
                             << "";
}

void TestRemoteControl::parameterText()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(unquotedName(text), name);
}

void TestRemoteControl::allowedNodes_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("empty list allows nobody") << ""
                                              << "ScanNode" << false;
    QTest::newRow("white space only") << " \t "
                                      << "ScanNode" << false;
    QTest::newRow("named") << "ScanNode"
                           << "ScanNode" << true;
    QTest::newRow("among others, any white space") << "Other\tScanNode\n  Third"
                                                   << "ScanNode" << true;
    QTest::newRow("last of several") << "Other Third ScanNode"
                                     << "ScanNode" << true;
    QTest::newRow("differs in case") << "ScanNode"
                                     << "scannode" << false;
    QTest::newRow("prefix of an allowed name") << "ScanNode"
                                               << "Scan" << false;
    QTest::newRow("allowed name is a prefix") << "Scan"
                                              << "ScanNode" << false;
    QTest::newRow("a channel of the node") << "ScanNode.x"
                                           << "ScanNode" << false;
    QTest::newRow("empty sender") << "ScanNode"
                                  << "" << false;
    QTest::newRow("empty sender, empty list") << ""
                                              << "" << false;
}

void TestRemoteControl::allowedNodes()
{
    QFETCH(QString, value);
    QFETCH(QString, node);
    QFETCH(bool, allowed);
    QCOMPARE(isAllowedNode(parseAllowedNodes(value), node), allowed);
}

void TestRemoteControl::answers_data()
{
    QTest::addColumn<QString>("allowed"); // REMOTE_CONTROL
    QTest::addColumn<QString>("reads");   // what the channels of DevA, DevB read
    QTest::addColumn<QString>("before");  // the change state the operator brings about
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("log"); // the log lines it adds
    QTest::addColumn<QString>("after");   // the change state it leaves

    const auto row = [](const char *name, const QString &allowed, const QString &reads,
                        const QString &before, const QString &command, const QString &answer,
                        const QStringList &log, const QString &after) {
        QTest::newRow(name) << allowed << reads << before << command << answer << log << after;
    };
    const QString idle = "Idle";
    const QString running = "Running";
    const QString stopRequested = "StopRequested";
    const QString nobody;
    const QString scan = "ScanNode";
    const QString zero = "0 0";
    const QStringList none;
    const QStringList changeModeHigh = {"ChangeMode High from ScanNode."};
    const QStringList changeRefused = {"ChangeMode refused for ScanNode: not in REMOTE_CONTROL."};
    const QString notAllowed = "Er: Not allowed for ScanNode.";

    // Read-only commands answer a node that REMOTE_CONTROL does not name.
    row("GetModeList", nobody, zero, idle, "GetModeList", R"(Low High "Beam off" "Say ""hi""")",
        none, idle);
    row("GetMode", nobody, zero, idle, "GetMode", "Low", none, idle);
    row("GetMode, quoted", nobody, "0 2", idle, "GetMode", R"("Beam off")", none, idle);
    row("GetMode, doubled quotes", nobody, "3 7", idle, "GetMode", R"("Say ""hi""")", none, idle);
    row("GetMode, none matches", nobody, "7 7", idle, "GetMode", "Er: No mode matches.", none,
        idle);
    // Low asks 0 of every channel: one never read, or reading a text, is not at 0.
    row("GetMode, channels not read", nobody, "0 --", idle, "GetMode", "Er: No mode matches.", none,
        idle);
    row("GetMode, channels reading a text", nobody, "0 abc", idle, "GetMode",
        "Er: No mode matches.", none, idle);
    row("GetChangeState, idle", nobody, zero, idle, "GetChangeState", idle, none, idle);
    row("GetChangeState, running", nobody, zero, running, "GetChangeState", running, none, running);
    row("GetChangeState, stop requested", nobody, zero, stopRequested, "GetChangeState",
        stopRequested, none, stopRequested);
    row("PlanChange", nobody, zero, idle, "PlanChange High", "7 channels in 3 batches", none, idle);
    row("PlanChange, quoted", nobody, zero, idle, R"(PlanChange "Beam off")",
        "2 channels in 1 batch", none, idle);
    row("PlanChange, white space unquoted", nobody, zero, idle, "PlanChange Beam off",
        "2 channels in 1 batch", none, idle);
    row("PlanChange, doubled quotes", nobody, zero, idle, R"(PlanChange "Say ""hi""")",
        "1 channel in 1 batch", none, idle);
    row("PlanChange, nothing to move", nobody, zero, idle, "PlanChange Low",
        "0 channels in 0 batches", none, idle);
    row("PlanChange, case differs", nobody, zero, idle, "PlanChange high",
        "Er: Mode [high] not found.", none, idle);
    row("PlanChange, no name", nobody, zero, idle, "PlanChange", "Er: Mode [] not found.", none,
        idle);

    row("ChangeMode", scan, zero, idle, "ChangeMode High", "Ok:", changeModeHigh, running);
    row("ChangeMode, allowed among others", "Other ScanNode", zero, idle, "ChangeMode High",
        "Ok:", changeModeHigh, running);
    row("ChangeMode, doubled quotes", scan, zero, idle, R"(ChangeMode "Say ""hi""")",
        "Ok:", {R"(ChangeMode "Say ""hi""" from ScanNode.)"}, running);
    row("ChangeMode, nothing to move", scan, zero, idle, "ChangeMode Low", "Ok: nothing to move",
        {"ChangeMode Low from ScanNode.",
         "Nothing to move: every channel in use is at its to-be value."},
        idle);
    row("ChangeMode, unknown mode", scan, zero, idle, "ChangeMode Nope",
        "Er: Mode [Nope] not found.", none, idle);
    row("ChangeMode, running", scan, zero, running, "ChangeMode Low",
        "Er: A mode change is running.", none, running);
    row("ChangeMode, stop requested", scan, zero, stopRequested, "ChangeMode Low",
        "Er: A mode change is running.", none, stopRequested);
    row("ChangeMode, nobody allowed", nobody, zero, idle, "ChangeMode High", notAllowed,
        changeRefused, idle);
    row("ChangeMode, another node allowed", "Other scannode", zero, idle, "ChangeMode High",
        notAllowed, changeRefused, idle);
    // The refusal comes before any other answer.
    row("ChangeMode, refused while running", nobody, zero, running, "ChangeMode Nope", notAllowed,
        changeRefused, running);

    row("StopChange", scan, zero, running, "StopChange", "Ok:", {"StopChange from ScanNode."},
        stopRequested);
    // A second request repeats the first; it does not abandon as a second click does.
    row("StopChange, stop requested", scan, zero, stopRequested, "StopChange", "Ok:", none,
        stopRequested);
    row("StopChange, idle", scan, zero, idle, "StopChange", "Er: No mode change is running.", none,
        idle);
    row("StopChange, nobody allowed", nobody, zero, running, "StopChange", notAllowed,
        {"StopChange refused for ScanNode: not in REMOTE_CONTROL."}, running);
}

void TestRemoteControl::answers()
{
    QFETCH(QString, allowed);
    QFETCH(QString, reads);
    QFETCH(QString, before);
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(QStringList, log);
    QFETCH(QString, after);

    Remote remote;
    QVERIFY(remote.start(allowed, reads.section(u' ', 0, 0), reads.section(u' ', 1, 1)));
    if (before != "Idle")
        remote.click(1); // High
    if (before == "StopRequested")
        remote.click();
    QCOMPARE(remote.state(), before);

    const qsizetype logBefore = remote.rig.logLines().size();
    QCOMPARE(remote.scan->ask(command), answerLine(command, answer));
    QCOMPARE(remote.rig.logLines().mid(logBefore), log);
    for (const QColor &colour : remote.rig.logColours().mid(logBefore))
        QCOMPARE(colour, QColor(Qt::black));
    QCOMPARE(remote.state(), after);
}

// The answers are kept between questions, and follow a value and a mode cell at once.
void TestRemoteControl::keptPlanFollowsTheChannels()
{
    Remote remote;
    QVERIFY(remote.start(QString()));
    const auto plan = [&remote] { return remote.scan->ask("PlanChange High"); };
    QCOMPARE(plan(), answerLine("PlanChange", "7 channels in 3 batches"));
    QCOMPARE(plan(), answerLine("PlanChange", "7 channels in 3 batches"));
    QCOMPARE(remote.scan->ask("GetMode"), answerLine("GetMode", "Low"));

    // DevA.1 arrives at its High value: one channel less to move, and no mode matches.
    remote.rig.devices[0]->sendEvent("DevA.1", "ChangedValue 1");
    QTRY_COMPARE(remote.rig.value(2, ChannelTable::CurrentColumn)->text(), QString("1"));
    QCOMPARE(plan(), answerLine("PlanChange", "6 channels in 2 batches"));
    QCOMPARE(remote.scan->ask("GetMode"), answerLine("GetMode", "Er: No mode matches."));

    // High's cell of DevB.2 typed as "Not Use".
    const Cell cell = remote.rig.value(2 + 6, ChannelTable::FirstModeColumn + 1);
    typeInto(cell, "NO");
    QCOMPARE(plan(), answerLine("PlanChange", "5 channels in 2 batches"));
}

void TestRemoteControl::longParameters_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("quoted");
    QTest::addColumn<QString>("answer"); // with X for the echoed part
    const QString mode = "Er: Mode [X] not found.";
    QTest::newRow("PlanChange") << "PlanChange" << false << mode;
    QTest::newRow("PlanChange, quoted") << "PlanChange" << true << mode;
    QTest::newRow("ChangeMode") << "ChangeMode" << false << mode;
    QTest::newRow("Help") << "Help" << false << "Er: Command [X] not found.";
    QTest::newRow("GetMode") << "GetMode" << false << "Low";
    QTest::newRow("GetModeList") << "GetModeList" << false << R"(Low High "Beam off" "Say ""hi""")";
    QTest::newRow("StopChange") << "StopChange" << false << "Er: No mode change is running.";
}

// A parameter that fills the relay's line: the answer repeats at most 200 characters
// of it, so the relay passes the answer on and keeps the window's connection.
void TestRemoteControl::longParameters()
{
    QFETCH(QString, command);
    QFETCH(bool, quoted);
    QFETCH(QString, answer);

    Remote remote;
    QVERIFY(remote.start(kScan));
    const QString head = "ScanNode>kLindo " + command + u' ';
    const qsizetype room = ::kMaxLineBytes - head.size() - (quoted ? 2 : 0);
    const QString parameter(room, u'x');
    const QString sent = head + (quoted ? u'"' + parameter + u'"' : parameter);
    QCOMPARE(sent.size(), ::kMaxLineBytes);

    const QString got = remote.scan->send(sent);
    QCOMPARE(got, answerLine(command,
                             QString(answer).replace(u'X', QString(kMaxEchoChars, u'x') + "...")));
    QVERIFY(got.size() < ::kMaxLineBytes);
    QVERIFY(remote.rig.body->starsPanel()->isConnected());
    QCOMPARE(remote.scan->ask("GetChangeState"), answerLine("GetChangeState", "Idle"));
    QCOMPARE(remote.state(), QString("Idle"));
}

void TestRemoteControl::events_data()
{
    // Steps: a command ScanNode sends, "select N" of a mode's button, "click" on "Mode
    // Change", or "report" of the batch sent last.
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("states");

    const QString scan = "ScanNode";

    QTest::newRow("completed, started remotely")
        << scan << QStringList{"ChangeMode High", "report", "report", "report"}
        << QStringList{"Running", "Idle completed"};
    // A change with nothing to move is no change: the state never leaves Idle.
    QTest::newRow("nothing to move") << scan << QStringList{"ChangeMode Low"} << QStringList();
    QTest::newRow("stopped remotely")
        << scan << QStringList{"ChangeMode High", "report", "StopChange", "StopChange", "report"}
        << QStringList{"Running", "StopRequested", "Idle stopped"};
    QTest::newRow("started by clicks, stopped remotely")
        << scan << QStringList{"select 2", "click", "StopChange", "report"}
        << QStringList{"Running", "StopRequested", "Idle stopped"};
    QTest::newRow("abandoned by clicks")
        << scan << QStringList{"ChangeMode High", "click", "click"}
        << QStringList{"Running", "StopRequested", "Idle abandoned"};
    // The devices report, but never get there: the outcome goes out quoted.
    QTest::newRow("not reached") << scan
                                 << QStringList{"hold", "ChangeMode High", "report", "report",
                                                "report"}
                                 << QStringList{"Running", "Idle \"not reached\""};
    // A device refuses its value: the change ends with that batch.
    QTest::newRow("refused") << scan << QStringList{"ChangeMode High", "refuse", "report"}
                             << QStringList{"Running", "Idle refused"};
    QTest::newRow("refused commands change nothing")
        << "Other" << QStringList{"select 1", "click",      "ChangeMode Low", "StopChange",
                                  "report",   "StopChange", "report",         "report"}
        << QStringList{"Running", "Idle completed"};
}

void TestRemoteControl::events()
{
    QFETCH(QString, allowed);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, states);

    Remote remote;
    QVERIFY(remote.start(allowed));
    for (const QString &step : steps) {
        if (step == "click")
            remote.click();
        else if (step.startsWith("select "))
            QTest::mouseClick(
                remote.rig.button(1, ChannelTable::FirstModeColumn + step.mid(7).toInt()),
                Qt::LeftButton);
        else if (step == "report")
            QVERIFY(remote.reportBatch());
        else if (step == "refuse") {
            const QString address = remote.sentBatches->last().at(0).toStringList().first();
            remote.rig.devices[address.startsWith("DevA") ? 0 : 1]->send(
                address + ">kLindo @SetValue Er: interlocked");
        } else if (step == "hold") {
            for (const auto &device : remote.rig.devices)
                device->takesSetValues = false;
        } else
            QVERIFY(!remote.scan->ask(step).isEmpty());
    }
    // The answer comes after every event the window sent before it.
    // The last batch's channels are checked for their values before the change ends.
    QTRY_COMPARE_WITH_TIMEOUT(remote.scan->ask("GetChangeState"),
                              answerLine("GetChangeState", "Idle"), 10000);
    QCOMPARE(remote.scan->changeStates(), states);
}

void TestRemoteControl::remoteSendsWhatAClickSends_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("High") << 1;
    QTest::newRow("Beam off") << 2;
    QTest::newRow("Say \"hi\"") << 3;
}

void TestRemoteControl::remoteSendsWhatAClickSends()
{
    QFETCH(int, mode);

    QStringList sent[2];
    QStringList received[2];
    for (int remotely = 0; remotely < 2; ++remotely) {
        Remote remote;
        QVERIFY(remote.start("ScanNode"));
        // Another mode selected before: the command selects its own.
        QTest::mouseClick(remote.rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
        if (remotely) {
            const QString name = remote.rig.body->modeNames().at(mode);
            QCOMPARE(remote.scan->ask("ChangeMode " + quotedName(name)),
                     answerLine("ChangeMode", "Ok:"));
        } else {
            remote.click(mode);
        }
        for (int batch = 0;
             batch < kChannels && remote.state() != "Idle" && !remote.rig.body->isVerifying();
             ++batch)
            QVERIFY(remote.reportBatch());
        QTRY_COMPARE(remote.state(), QStringLiteral("Idle"));
        sent[remotely] = remote.rig.sentSetValues();
        for (const auto &device : remote.rig.devices) {
            QVERIFY(device->roundTrip());
            received[remotely] += device->commands("SetValue");
        }
    }
    QVERIFY(!sent[0].isEmpty());
    QCOMPARE(sent[1], sent[0]);
    QCOMPARE(received[1], received[0]);
}

QTEST_MAIN(TestRemoteControl)
// A current of 0.4999 against Half's 0.5: a tolerance of 0.001, from a channel's
// TOLERANCE row or from MATCH_TOLERANCE, makes every "matches" of the window say so:
// the cell's colour, the count, the status line, GetMode, and PlanChange (already
// there); without one, or with a channel's own 0 over the default, they differ.
void TestRemoteControl::matchesWithinTolerance_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QString>("matchTolerance");
    QTest::addColumn<QString>("colours"); // per channel, see halfColours()
    QTest::addColumn<QString>("tolTexts");

    QTest::newRow("none") << QByteArray() << QString() << "00"
                          << "|";
    QTest::newRow("TOLERANCE rows")
        << QByteArray("TOLERANCE,,,,DevA,1,0.001\nTOLERANCE,,,,DevA,2,0.001\n") << QString() << "11"
        << "0.001|0.001";
    QTest::newRow("MATCH_TOLERANCE") << QByteArray() << "0.001"
                                     << "11"
                                     << "|";
    QTest::newRow("MATCH_TOLERANCE no number") << QByteArray() << "-0.001"
                                               << "00"
                                               << "|";
    QTest::newRow("a row of its own over the default")
        << QByteArray("TOLERANCE,,,,DevA,1,0\n") << "0.001"
        << "01"
        << "0|";
}

void TestRemoteControl::matchesWithinTolerance()
{
    QFETCH(QByteArray, rows);
    QFETCH(QString, matchTolerance);
    QFETCH(QString, colours);
    QFETCH(QString, tolTexts);

    Tolerant t;
    QList<QPair<QString, QString>> extra;
    if (!matchTolerance.isEmpty())
        extra.append({QStringLiteral("MATCH_TOLERANCE"), matchTolerance});
    QVERIFY(t.start(rows, extra));
    QCOMPARE(t.halfColours(), colours);
    const int matching = int(colours.count(u'1'));
    QTRY_COMPARE(t.halfCount(), QStringLiteral("%1 / 2").arg(matching));
    QTRY_VERIFY2(t.status().contains(matching == 2 ? QStringLiteral("In mode Half.")
                                                   : QStringLiteral("In no mode (closest: Half, "
                                                                    "%1 of 2).")
                                                         .arg(matching)),
                 qPrintable(t.status()));
    QCOMPARE(t.scan->ask("GetMode"),
             answerLine("GetMode", matching == 2 ? "Half" : "Er: No mode matches."));
    QCOMPARE(t.scan->ask("PlanChange Half"),
             answerLine("PlanChange", QStringLiteral("%1 channel%2 in %3 batch%4")
                                          .arg(2 - matching)
                                          .arg(2 - matching == 1 ? "" : "s")
                                          .arg(matching == 2 ? 0 : 1)
                                          .arg(matching == 2 ? "es" : "")));
    QCOMPARE(t.rig.value(2, ChannelTable::TolColumn)->text() + u'|' +
                 t.rig.value(3, ChannelTable::TolColumn)->text(),
             tolTexts);
    // A channel on the default says so where its own tolerance would show.
    const QModelIndex tol = t.rig.grid->table()->index(1, ChannelTable::TolColumn);
    QCOMPARE(tol.data(Qt::ToolTipRole).toString(),
             matchTolerance == "0.001"
                 ? QStringLiteral("no tolerance of its own: the default, 0.001")
                 : QString());
}

// A tolerance typed into the Tol cell: the row's colours and the count follow, the
// file is marked modified and a save writes the row; a text that is no tolerance is
// not taken, and clearing the cell brings back the exact comparison.
void TestRemoteControl::typedTolerance()
{
    Tolerant t;
    QVERIFY(t.start(QByteArray()));
    QCOMPARE(t.halfColours(), QStringLiteral("00"));
    QVERIFY(!t.rig.body->isWindowModified());
    const Cell tol = t.rig.value(2, ChannelTable::TolColumn);

    typeInto(tol, QStringLiteral("0.001"));
    QCOMPARE(tol->text(), QStringLiteral("0.001"));
    QCOMPARE(t.halfColours(), QStringLiteral("10"));
    QTRY_COMPARE(t.halfCount(), QStringLiteral("1 / 2"));
    QVERIFY(t.rig.body->isWindowModified());

    for (const char *refused : {"-1", "nan", "wide"}) {
        typeInto(tol, QString::fromLatin1(refused));
        QCOMPARE(tol->text(), QStringLiteral("0.001"));
    }
    QCOMPARE(t.halfColours(), QStringLiteral("10"));

    const QString saved = t.rig.path(QStringLiteral("saved.csv"));
    auto *save = fileDialog<SelectSaveFileDialog>(t.rig);
    QVERIFY(save);
    Q_EMIT save->fileSelected(saved);
    QVERIFY(readFile(saved).contains(
        "DEF,1,a1,A,DevA,1,0.5,1\nTOLERANCE,,,,DevA,1,0.001\nDEF,2,a2,A,DevA,2,0.5,1\n"));

    QLineEdit *edit = tol.edit();
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(tol->text(), QString());
    QCOMPARE(t.halfColours(), QStringLiteral("00"));
    QTRY_COMPARE(t.halfCount(), QStringLiteral("0 / 2"));
}

#include "test_remotecontrol.moc"
