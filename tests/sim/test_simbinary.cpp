// The real stars-sim executable: its command line, and a whole conversation
// with it over loopback using the files in examples/, spoken by hand. It binds
// the probe port 6059, so the conversation runs only in the private namespace.

#include "sim/simulator.h"
#include "tests/support/starspeer.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>

#include <csignal>

namespace {

// Both constants are built from macros that the build has to define as string literals, since
// QStringLiteral takes no runtime string.
const QString kExe = QStringLiteral(STARS_SIM_EXE);
const QString kExamples = QStringLiteral(QUARVEL_TEST_DATA "/../../examples");

} // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data fills the
// table for the slot it is named after, which then runs once per row. The tests here share no
// state: each starts a QProcess of its own, whose destructor kills the child if a failed check
// returns early.
class TestSimBinary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void help();
    void badStart_data();
    void badStart();
    void conversation_data();
    void conversation();
};

void TestSimBinary::help()
{
    QProcess sim;
    sim.start(kExe, {QStringLiteral("--help")});
    // This is also false when the program could not be started, so a missing executable fails
    // here.
    QVERIFY(sim.waitForFinished(10000));
    // The exit code means something only after a normal exit, so the status is checked first.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    const QString out = QString::fromUtf8(sim.readAllStandardOutput());
    QVERIFY(out.startsWith(QStringLiteral("Usage: stars-sim [OPTION]...")));
    const QStringList options = {"--host",
                                 "--port",
                                 "--keys",
                                 "--challenge",
                                 "--modes",
                                 "--initial-mode",
                                 "--initial-value",
                                 "--move-time",
                                 "--steps",
                                 "--never-busy",
                                 "--slow-reply",
                                 "--drop-on-set",
                                 "--no-probe-answer",
                                 "--quiet",
                                 "--help",
                                 "--version"};
    // The line break and two spaces pin the option to the start of its own help line; a mention
    // inside another option's text does not count.
    for (const QString &option : options)
        QVERIFY2(out.contains(QStringLiteral("\n  ") + option), qPrintable(option));
}

// Each of these stops before anything listens.
void TestSimBinary::badStart_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    // Exit code 2 goes with a command line that cannot be parsed, 1 with a start that fails
    // afterwards.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2
                                    << "stars-sim: unknown option --bogus\nTry stars-sim --help.\n";
    QTest::newRow("missing key file")
        << QStringList{"--keys", "/nonexistent/k.key"} << 1
        << "stars-sim: cannot open key file /nonexistent/k.key: No such file or directory\n";
    // The key and mode files are the good examples, which leaves the channel address as the only
    // thing to complain about.
    QTest::newRow("unknown fault channel")
        << QStringList{"--keys",       kExamples + "/kLindo.key",
                       "--modes",      kExamples + "/modes.csv",
                       "--never-busy", "SlitDrv.Depth"}
        << 1 << "stars-sim: --never-busy SlitDrv.Depth: no simulated channel of that name\n";
}

void TestSimBinary::badStart()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QProcess sim;
    sim.start(kExe, args);
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), exitCode);
    // The whole of standard error is compared, so an extra warning line fails the row too.
    QCOMPARE(QString::fromUtf8(sim.readAllStandardError()), error);
}

void TestSimBinary::conversation_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestSimBinary::conversation()
{
    // An unset variable reads as empty and skips as well. The check comes before the process is
    // created, so nothing is bound outside the namespace.
    if (qgetenv("QUARVEL_ISOLATED") != "1")
        QSKIP("starts stars-sim, which binds UDP port 6059: run inside scripts/isolated");
    QFETCH(int, signal);

    QStringList keys;
    QString error;
    QVERIFY(Simulator::readKeyFile(kExamples + QStringLiteral("/kLindo.key"), keys, error));

    QProcess sim;
    sim.setWorkingDirectory(kExamples);
    // Port 0 lets the system pick a free port, which is then read from the output. The key and
    // mode files are found through the working directory set above.
    sim.start(kExe, {"--port", "0", "--keys", "kLindo.key", "--modes", "modes.csv",
                     "--initial-mode", "Standby", "--move-time", "60", "--steps", "2"});
    QVERIFY(sim.waitForStarted(10000));
    QByteArray out;
    // The line break at the end matters: output can arrive in pieces, and without it a port of
    // 40123 cut off after two digits would match as 40.
    const QRegularExpression listening(QStringLiteral("stars-sim listening on 127.0.0.1:(\\d+)\n"));
    QRegularExpressionMatch match;
    // Output is collected over several reads. The wait also ends when the child exits, so a failed
    // start is reported at once by the next check instead of after ten seconds.
    QVERIFY(QTest::qWaitFor(
        [&] {
            out += sim.readAllStandardOutput();
            match = listening.match(QString::fromUtf8(out));
            return match.hasMatch() || sim.state() == QProcess::NotRunning;
        },
        10000));
    QVERIFY2(match.hasMatch(), sim.readAllStandardError().constData());
    const quint16 port = match.captured(1).toUShort();

    // The probe is answered with the simulator's name and address.
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
    probe.writeDatagram("WhoWithMe", QHostAddress::LocalHost, kProbeAnswerPort);
    QVERIFY(QTest::qWaitFor([&] { return probe.hasPendingDatagrams(); }, 5000));
    QCOMPARE(probe.receiveDatagram().data(),
             QStringLiteral("stars-sim 127.0.0.1:%1").arg(port).toUtf8());

    // Key authentication with a random challenge.
    StarsPeer c;
    QVERIFY(c.open(port));
    QVERIFY(c.waitLines(1));
    bool isNumber = false;
    const int challenge = c.lines.first().toInt(&isNumber);
    QVERIFY(isNumber && challenge >= 0);
    // The challenge selects the key by its remainder: with 3 keys, challenge 7 gives 7 % 3 = 1,
    // the second line of the key file.
    c.send(QStringLiteral("kLindo ") + keys.at(challenge % keys.size()));
    QVERIFY(c.waitLines(2));
    QCOMPARE(c.lines.at(1), QStringLiteral("System>kLindo Ok:"));
    // Emptied so that the eight lines awaited below are only those that follow the login.
    c.lines.clear();

    // The subscription has to come before SetValue, or the change events would not be sent to this
    // client.
    c.send(QStringLiteral("kLindo>System flgon MirrorDrv.Pitch"));
    c.send(QStringLiteral("kLindo>System listnodes"));
    c.send(QStringLiteral("kLindo>MirrorDrv.Pitch GetValue"));
    c.send(QStringLiteral("kLindo>MirrorDrv.Pitch SetValue 2.5"));
    QVERIFY(c.waitLines(8));
    // Four replies and four events. The move from 0 to 2.5 in two steps passes 0 + 2.5 / 2 = 1.25,
    // and the busy flag encloses both values.
    QCOMPARE(c.lines, QStringList({"System>kLindo @flgon Ok:",
                                   "System>kLindo @listnodes ShutterDrv SlitDrv MirrorDrv "
                                   "FilterDrv kLindo",
                                   "MirrorDrv.Pitch>kLindo @GetValue 0",
                                   "MirrorDrv.Pitch>kLindo @SetValue Ok:",
                                   "MirrorDrv.Pitch>System _ChangedIsBusy 1",
                                   "MirrorDrv.Pitch>System _ChangedValue 1.25",
                                   "MirrorDrv.Pitch>System _ChangedValue 2.5",
                                   "MirrorDrv.Pitch>System _ChangedIsBusy 0"}));

    // A signal stops it cleanly, with the client still connected. Only a running child
    // is signalled: the pid of one that has gone is 0, which names the process group.
    QVERIFY(sim.state() == QProcess::Running && sim.processId() > 0);
    QCOMPARE(::kill(static_cast<pid_t>(sim.processId()), signal), 0);
    QVERIFY(sim.waitForFinished(10000));
    // A child ended by the default action of the signal would count as CrashExit, so this shows
    // that the program handled it.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);

    // Read after the exit, so that the closing line is included.
    out += sim.readAllStandardOutput();
    const QString log = QString::fromUtf8(out);
    QVERIFY2(!log.contains(keys.at(challenge % keys.size())), "the key reached the log");
    const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    // The peer is logged by connection number until it has logged in, then by its node name.
    for (const char *line :
         {"recv #1: kLindo <key hidden>", "recv kLindo: kLindo>System listnodes",
          "send kLindo: MirrorDrv.Pitch>System _ChangedIsBusy 0", "stars-sim stopped"}) {
        // The text is escaped because it holds characters with a meaning in patterns, such as the
        // dot. The line break rules out anything after it.
        const QRegularExpression logged(stamp + QRegularExpression::escape(QLatin1String(line)) +
                                        u'\n');
        QVERIFY2(logged.match(log).hasMatch(), line);
    }
}

// Gives the test a QCoreApplication, whose event loop the process and sockets use, without needing
// a display.
QTEST_GUILESS_MAIN(TestSimBinary)
#include "test_simbinary.moc"
