// The run without a window. Its argument reading and its output lines are functions,
// checked on plain values; the whole run is the real quarvel binary, copied into a
// temporary directory with a configuration, the example mode file and key file, run
// with --plan and --apply against the real stars-sim on a free loopback port.
// Every run broadcasts the start-up probe to UDP port 6059, where the probe's own tests
// listen; naming that port here gives this test their lock (cmake/QuarvelTest.cmake).

#include "app/batch.h"
#include "app/changeplan.h"
#include "app/headless.h"
#include "tests/support/starspeer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// QStringLiteral takes a string literal, so the macros that the build passes in for these paths
// must expand to quoted strings. In kExamples the macro's text and the relative part join as
// adjacent literals, which works only as long as both are literals.
const QString kQuarvel = QStringLiteral(QUARVEL_EXE);
const QString kSim = QStringLiteral(STARS_SIM_EXE);
const QString kExamples = QStringLiteral(QUARVEL_TEST_DATA "/../../examples");
// Matches a stamp of 23 characters, such as "12/34/56 12:34:56.789: ". It is anchored at the start
// and takes in the final space, so cutting capturedLength() characters off a line leaves exactly
// the message.
const QRegularExpression
    kLogStamp(QStringLiteral("^\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}: "));
// The line main() writes once the probe has been sent.
const QRegularExpression kProbeLine(QStringLiteral("(^|\n)main( |\n)"));
// The upper bound for a whole run and for a text to appear. It has to exceed the longest --timeout
// of a run that is meant to use its time (20 s here), and to stay below the 600 s of
// lostConnectionEndsTheChange, which counts on this wait giving up first.
constexpr int kProcessWaitMs = 30000;

// The example mode file from its Standby values on, as --plan High shows it.
const QStringList kPlanStandbyToHigh = {
    "batch 1 (Shutter): 1 ShutterDrv 0 -> 1",
    "batch 2 (Slit): 2 SlitDrv.Width 0.1 -> 1.2",
    "batch 3 (Mirror): 4 MirrorDrv.Pitch 0 -> 3.75, 6 MirrorDrv.Yaw 0 -> 0.5, "
    "7 MirrorDrv.Height 10 -> 14, 8 MirrorDrv.Bend1 0 -> 200",
    "batch 4 (Mirror): 9 MirrorDrv.Bend2 0 -> 200",
    "batch 5 (Filter): 10 FilterDrv.Wheel 1 -> 3, 11 FilterDrv.Atten 0 -> 5",
    "skipped (Slit): 3 SlitDrv.Height: Not Use",
    "skipped (Mirror): 5 MirrorDrv.Roll: Not Use",
    "9 channels in 5 batches"};

// What one run left behind. The initial values describe a run that did not end: not finished, and
// an exit code of -1, which no test expects, so a result that was never filled in cannot pass for
// a real one.
struct Run
{
    // True if the program ended by itself within the wait. The tests check it before the exit
    // code, because a program that had to be stopped may still exit with a code of its own.
    bool finished = false;
    int exitCode = -1;
    QStringList out;
    // Kept as one text, unlike out: the checks look for fragments in it, and kProbeLine needs the
    // line feeds to tell where a line begins.
    QString err;
    // From just before the start to the end of the wait; the time that stopping a stuck program
    // takes is not in it.
    qint64 elapsedMs = 0;
};

// Blank lines are dropped, so the line feed that ends the output adds no empty last item and
// last() is the last line with text: "a\n\nb\n" gives "a" and "b". A comparison of the result
// therefore says nothing about blank lines in the output.
QStringList linesOf(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes).split(u'\n', Qt::SkipEmptyParts);
}

// Ends a process and waits until it is gone, at most about 10 s: 5 s after the polite request, 5 s
// more after the kill. It does nothing for a process that has ended or was never started, so the
// tests call it without asking, and before their checks where they can, as a failing QVERIFY
// leaves the test function at once. Output already written can still be read afterwards.
void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// A plain answer rather than a skip in here, because QSKIP returns from the function it stands in:
// each test has to skip for itself. An unset variable reads as empty and so counts as not
// isolated.
bool isolated()
{
    return qgetenv("QUARVEL_ISOLATED") == "1";
}

// Only a running child is signalled: the pid of one that has gone is 0, which would
// name this process's whole group.
bool signalChild(QProcess &process, int signal)
{
    // A process that is still starting is refused as well, so callers wait for waitForStarted()
    // first.
    if (process.state() != QProcess::Running || process.processId() <= 0)
        return false;
    // A result of 0 says that the signal was delivered to the process, not that the program has
    // acted on it. Whoever needs the effect has to wait for output or for the end of the process.
    return ::kill(pid_t(process.processId()), signal) == 0;
}

// Reads the process's standard stream into *into until it holds text, or the process ends.
bool waitForText(QProcess &process, QProcess::ProcessChannel channel, QByteArray *into,
                 const QByteArray &text)
{
    // The result of this wait decides nothing, as it is also true when the process ended without
    // writing the text. What counts is the search in the collected bytes at the end.
    [[maybe_unused]] const bool seen = QTest::qWaitFor(
        [&] {
            // readAll() takes from the current read channel alone. The other stream stays
            // buffered, so a test can follow standard error here and still get the whole of
            // standard output later.
            process.setReadChannel(channel);
            *into += process.readAll();
            // The end of the process ends the wait too; otherwise a program that fails early would
            // cost the full 30 s before the test reports it.
            return into->contains(text) || process.state() == QProcess::NotRunning;
        },
        kProcessWaitMs);
    // One more read for bytes that came in after the last look, also when the wait ran out of
    // time. Everything read is appended to *into and gone from the process, so callers that want
    // the complete stream go on appending to the same array.
    process.setReadChannel(channel);
    *into += process.readAll();
    return into->contains(text);
}

// True only for an end through an exit code. A process killed by a signal reports CrashExit, and
// its exit code then means nothing, so the signal tests check this before they compare the code.
bool finishedNormally(QProcess &process)
{
    // waitForFinished() says false for a process that has finished already.
    return (process.state() == QProcess::NotRunning || process.waitForFinished(kProcessWaitMs)) &&
           process.exitStatus() == QProcess::NormalExit;
}

// The SetValue lines the simulator's log shows it received from kLindo.
qsizetype setValuesReceived(const QByteArray &simLog)
{
    // Both fragments must stand in the same line, and the comparison adds 1 or 0: "recv kLindo:
    // kLindo>SlitDrv.Width SetValue 1.2" counts, the same line with GetValue does not. The caller
    // has to pass the whole log since the start of the run, as an earlier read would have taken
    // lines away.
    qsizetype count = 0;
    for (const QString &line : linesOf(simLog))
        count += line.contains(QLatin1String("recv kLindo: kLindo>")) &&
                 line.contains(QLatin1String(" SetValue "));
    return count;
}

// The addresses the simulator's log shows kLindo sent a SetValue to, in order.
QStringList setValueTargets(const QByteArray &simLog)
{
    // Static, so the pattern is compiled once for all calls. The address ends at the first space:
    // "recv kLindo: kLindo>SlitDrv.Width SetValue 1.2" yields "SlitDrv.Width".
    static const QRegularExpression sent(QStringLiteral("recv kLindo: kLindo>(\\S+) SetValue "));
    QStringList targets;
    for (const QString &line : linesOf(simLog)) {
        const QRegularExpressionMatch match = sent.match(line);
        if (match.hasMatch())
            targets.append(match.captured(1));
    }
    // In the order of the log and with repetitions kept, so a value sent twice or out of turn
    // makes the comparison with the expected list fail.
    return targets;
}

} // namespace

// The tests of plain functions call them directly. Those of whole runs keep one order: start a
// simulator, write its port into the configuration, then start the program, since the port is
// known only once the simulator listens. Every data row of such a test gets a new simulator that
// begins at Standby, so rows do not depend on each other although they share the directory.
class TestHeadless : public QObject
{
    Q_OBJECT

private:
    // Holds the copied program and the files it is to find. After initTestCase() only config.cfg
    // is written by the tests, anew for each run's simulator; the mode files and the key stay as
    // they were laid out. The directory goes away with the test object.
    QTemporaryDir dir;
    // Set by initTestCase(), which Qt Test runs before the first test. The name stays the same
    // afterwards.
    QString exe;

    // Replaces the whole configuration, so nothing of the row before survives. The extra lines go
    // at the end and must each bring their own line feed, for example "Modes_File ghost.csv\n".
    // False means that the file could not be opened or took fewer bytes than given.
    bool writeConfig(quint16 port, const QByteArray &extra = {})
    {
        // Local on purpose: the file is flushed and closed when the function returns, hence before
        // a caller can start the program that reads it.
        QFile cfg(dir.filePath("config.cfg"));
        if (!cfg.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return false;
        const QByteArray text = "STARS_IP 127.0.0.1\nSTARS_PORT " + QByteArray::number(port) +
                                "\nKEY_ON_STARS kLindo.key\nlang English\n" + extra;
        return cfg.write(text) == text.size();
    }

    // Starts the simulator from Standby in the temporary directory; its port, or 0.
    static quint16 startSim(QProcess &sim, const QString &workDir, const QStringList &extra)
    {
        // The key and mode files are given by bare names, so the simulator has to run in the
        // directory that holds them.
        sim.setWorkingDirectory(workDir);
        // Port 0 lets the system pick a free port, which keeps runs from colliding but means that
        // the number has to be read from the simulator's output. Starting in Standby is what makes
        // the "from" values in the expected plans hold, such as 0.1 for SlitDrv.Width.
        sim.start(kSim, QStringList{"--port", "0", "--keys", "kLindo.key", "--modes", "modes.csv",
                                    "--initial-mode", "Standby", "--move-time", "0",
                                    "--no-probe-answer"} +
                            extra);
        if (!sim.waitForStarted(10000))
            return 0;
        // The line feed belongs to the pattern: if the output arrives in two pieces, "...:40" and
        // "123\n", the first piece must not match as port 40.
        const QRegularExpression listening(
            QStringLiteral("stars-sim listening on 127\\.0\\.0\\.1:(\\d+)\n"));
        // Collected over several reads, since one read may bring part of the line. These bytes are
        // taken from the process, so a later read of the log begins after them.
        QByteArray out;
        QRegularExpressionMatch match;
        // Also ends when the simulator has gone, for instance after refusing an option; that is
        // why the match is asked for once more below.
        const bool done = QTest::qWaitFor(
            [&] {
                out += sim.readAllStandardOutput();
                match = listening.match(QString::fromUtf8(out));
                return match.hasMatch() || sim.state() == QProcess::NotRunning;
            },
            10000);
        // 0 can stand for failure because no server listens on port 0, and toUShort() gives 0 as
        // well for a number that is too large for a port.
        return done && match.hasMatch() ? match.captured(1).toUShort() : 0;
    }

    // Without QT_QPA_PLATFORM, unless env says otherwise: the run needs no platform.
    static QProcessEnvironment withoutPlatform()
    {
        // A copy of this process's environment. Changing it affects the children that get it, not
        // the test itself, so a caller can remove or add variables freely before passing it on.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    // Starts the program and returns without waiting. A test that acts during the run uses this
    // and has to call waitForStarted() before it sends a signal; one that needs just the result
    // uses runQuarvel().
    void startQuarvel(QProcess &program, const QStringList &args,
                      const QProcessEnvironment &env = withoutPlatform())
    {
        program.setProcessEnvironment(env);
        // Deliberately not the directory that holds the files. The rows name config.cfg, other.csv
        // and others without a path, and they pass only if the program finds them beside itself
        // and not in the working directory.
        program.setWorkingDirectory(QDir::tempPath());
        program.start(exe, args);
    }

    // Runs the program to its end and collects everything. The order matters: the time is taken
    // before a stuck program is stopped, and the exit code and both streams are read after the
    // process has gone, when they are final.
    Run runQuarvel(const QStringList &args, const QProcessEnvironment &env = withoutPlatform())
    {
        Run run;
        QProcess program;
        QElapsedTimer clock;
        clock.start();
        startQuarvel(program, args, env);
        // Blocks this thread without running its event loop. The simulator does not mind, being a
        // process of its own, but a StarsPeer living in this process could not answer meanwhile;
        // such a test needs startQuarvel() and waits that process events.
        run.finished = program.waitForFinished(kProcessWaitMs);
        run.elapsedMs = clock.elapsed();
        stopProcess(program);
        // A crash gives -1. A program ended by stopProcess() can still get a code here, as it
        // handles SIGTERM and exits normally with 1; run.finished tells that case apart.
        run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        run.out = linesOf(program.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(program.readAllStandardError());
        return run;
    }

private Q_SLOTS:
    // Lays out the directory once for all tests. If a check fails here, Qt Test runs none of the
    // test functions, so they can take the program and its files for granted.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        exe = dir.filePath("quarvel");
        // The copy is what lets the test put its own configuration beside the program without
        // touching the build directory.
        QVERIFY(QFile::copy(kQuarvel, exe));
        // The copy has to be executable by its owner whatever permissions the built file had.
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char *name : {"modes.csv", "kLindo.key"})
            QVERIFY(QFile::copy(kExamples + u'/' + QLatin1String(name), dir.filePath(name)));
        // The example with one more channel, on a node that the simulator does not serve.
        QFile modes(dir.filePath("modes.csv"));
        QVERIFY(modes.open(QIODevice::ReadOnly));
        QFile ghost(dir.filePath("ghost.csv"));
        QVERIFY(ghost.open(QIODevice::WriteOnly));
        // Read once; the variants below are all made from this text, so they follow when the
        // example changes.
        const QByteArray example = modes.readAll();
        // The new line relies on the example ending in a line feed, as it would otherwise continue
        // the last channel's line. Its last three values are those of Standby, Low and High: 0, 0
        // and 1. That gives Standby 12 channels instead of 11, and High a channel that has
        // somewhere to go but never gets a value.
        QVERIFY(ghost.write(example + "DEF,12,Ghost,Ghost,GhostDrv,X,0,0,1\n") > 0);
        // The example with one of High's values changed, and with High taken out.
        QByteArray changed = example;
        // Just the third value changes, so Standby and Low still agree between the two files while
        // High differs by 1.9 - 1.2 = 0.7. If the example's line is edited, the replacement finds
        // nothing, the files are equal and the compare-file row that expects a difference fails.
        changed.replace("SlitDrv,Width,0.1,0.5,1.2", "SlitDrv,Width,0.1,0.5,1.9");
        QFile other(dir.filePath("other.csv"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        QVERIFY(other.write(changed) == changed.size());
        QByteArray twoModes = example;
        // High goes from the heading alone; the channels' lines keep their third value, which then
        // has no mode name above it.
        twoModes.replace("MODE_NAME,,,,,,Standby,Low,High", "MODE_NAME,,,,,,Standby,Low");
        QFile two(dir.filePath("twomodes.csv"));
        QVERIFY(two.open(QIODevice::WriteOnly));
        QVERIFY(two.write(twoModes) == twoModes.size());
    }

    // The command travels as an int so that a mismatch is printed as a number. In the rows marked
    // bad, the command, mode and timeout are fillers: parseArgs() stops after seeing the error and
    // does not compare them.
    void parseArgs_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<double>("timeout");
        QTest::addColumn<bool>("bad");

        const int none = int(HeadlessCommand::None);
        const int plan = int(HeadlessCommand::Plan);
        const int apply = int(HeadlessCommand::Apply);
        const double byDefault = kDefaultHeadlessTimeout;
        QTest::newRow("window") << QStringList{"q", "-c", "a.cfg", "-e"} << none << "" << byDefault
                                << false;
        QTest::newRow("plan") << QStringList{"q", "--plan", "High"} << plan << "High" << byDefault
                              << false;
        QTest::newRow("apply among other options")
            << QStringList{"q", "-c", "a.cfg", "--apply", "Low power", "-d", "/data"} << apply
            << "Low power" << byDefault << false;
        QTest::newRow("timeout") << QStringList{"q", "--timeout", "2.5", "--apply", "Low"} << apply
                                 << "Low" << 2.5 << false;
        // A leading dash does not by itself make an option: "-1" is taken as the mode, while the
        // row "option for mode" shows "--timeout" refused in the same place.
        QTest::newRow("a numeric mode name")
            << QStringList{"q", "--plan", "-1"} << plan << "-1" << byDefault << false;
        QTest::newRow("values after =") << QStringList{"q", "--timeout=2.5", "--apply=Low power"}
                                        << apply << "Low power" << 2.5 << false;
        QTest::newRow("a mode after = may look like an option")
            << QStringList{"q", "--plan=--x", "-e"} << plan << "--x" << byDefault << false;
        // The argument is divided at its first "=" and the rest is the value: "--plan=a=b" gives
        // the option --plan and the mode "a=b".
        QTest::newRow("a mode after = keeps its own =")
            << QStringList{"q", "--plan=a=b"} << plan << "a=b" << byDefault << false;
        // The first item is the program's name and is passed over even if it reads "--plan"; if it
        // counted, this would be two commands and an error.
        QTest::newRow("program name is no option")
            << QStringList{"--plan", "--apply", "Low"} << apply << "Low" << byDefault << false;

        QTest::newRow("plan and apply") << QStringList{"q", "--plan", "High", "--apply", "Low"}
                                        << none << "" << byDefault << true;
        // Giving the same command with the same mode twice is an error too, not a harmless
        // repetition.
        QTest::newRow("plan twice") << QStringList{"q", "--plan", "High", "--plan", "High"} << none
                                    << "" << byDefault << true;
        QTest::newRow("missing mode")
            << QStringList{"q", "--plan"} << none << "" << byDefault << true;
        QTest::newRow("option for mode")
            << QStringList{"q", "--apply", "--timeout", "3"} << none << "" << byDefault << true;
        QTest::newRow("empty mode")
            << QStringList{"q", "--apply", ""} << none << "" << byDefault << true;
        QTest::newRow("timeout not a number")
            << QStringList{"q", "--plan", "High", "--timeout", "soon"} << none << "" << byDefault
            << true;
        // 0, like -3 and 1e9 in the rows below, is a well-formed number, so these rows check the
        // permitted range and not the reading of the number.
        QTest::newRow("timeout 0") << QStringList{"q", "--plan", "High", "--timeout", "0"} << none
                                   << "" << byDefault << true;
        QTest::newRow("timeout negative") << QStringList{"q", "--plan", "High", "--timeout", "-3"}
                                          << none << "" << byDefault << true;
        QTest::newRow("timeout infinite") << QStringList{"q", "--plan", "High", "--timeout", "inf"}
                                          << none << "" << byDefault << true;
        QTest::newRow("timeout too long") << QStringList{"q", "--plan", "High", "--timeout", "1e9"}
                                          << none << "" << byDefault << true;
        QTest::newRow("timeout without value")
            << QStringList{"q", "--plan", "High", "--timeout"} << none << "" << byDefault << true;
        // An empty value after "=" is an error. The following argument is not taken in its place,
        // so a slip in a script cannot turn into a run with a mode that was not meant.
        QTest::newRow("empty mode after =")
            << QStringList{"q", "--plan=", "High"} << none << "" << byDefault << true;
        QTest::newRow("empty timeout after =")
            << QStringList{"q", "--plan", "High", "--timeout=", "5"} << none << "" << byDefault
            << true;
        QTest::newRow("plan twice, once after =")
            << QStringList{"q", "--plan=High", "--apply", "Low"} << none << "" << byDefault << true;
        QTest::newRow("timeout alone")
            << QStringList{"q", "--timeout", "5"} << none << "" << byDefault << true;
        QTest::newRow("compare") << QStringList{"q", "--compare", "High", "--timeout", "3"}
                                 << int(HeadlessCommand::Compare) << "High" << 3.0 << false;
        // The mode stays empty for this command, as the file name is not a mode.
        QTest::newRow("compare-file")
            << QStringList{"q", "--compare-file=other.csv"} << int(HeadlessCommand::CompareFile)
            << "" << byDefault << false;
        QTest::newRow("compare and plan") << QStringList{"q", "--compare", "High", "--plan", "High"}
                                          << none << "" << byDefault << true;
        QTest::newRow("compare-file without a file")
            << QStringList{"q", "--compare-file"} << none << "" << byDefault << true;
        // Two files need no Stars to wait for.
        QTest::newRow("compare-file with a timeout")
            << QStringList{"q", "--compare-file", "o.csv", "--timeout", "3"} << none << ""
            << byDefault << true;
    }

    void parseArgs()
    {
        QFETCH(QStringList, args);
        QFETCH(int, command);
        QFETCH(QString, mode);
        QFETCH(double, timeout);
        QFETCH(bool, bad);
        const HeadlessArgs parsed = parseHeadlessArgs(args);
        // Checked in both directions: a bad row must bring an error text and a good one must not.
        QCOMPARE(!parsed.error.isEmpty(), bad);
        if (bad)
            return;
        QCOMPARE(int(parsed.command), command);
        QCOMPARE(parsed.mode, mode);
        QCOMPARE(parsed.timeoutSeconds, timeout);
    }

    void parseChannelChoice_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("only");
        QTest::addColumn<QStringList>("skip");
        QTest::addColumn<QString>("error");
        const QStringList none;
        QTest::newRow("only") << QStringList{"q", "--apply", "High", "--only", "2,7"}
                              << QStringList{"2", "7"} << none << "";
        // The text after "=" is " 4 ,,X9". It is split at the commas, the spaces around an item go
        // and empty items are dropped, which leaves "4" and "X9".
        QTest::newRow("skip after =, spaces and empty items")
            << QStringList{"q", "--skip= 4 ,,X9", "--plan", "High"} << none
            << QStringList{"4", "X9"} << "";
        QTest::newRow("both") << QStringList{"q", "--apply", "High", "--only", "2", "--skip", "3"}
                              << none << none << "give one of --only and --skip, once";
        QTest::newRow("only twice")
            << QStringList{"q", "--apply", "High", "--only", "2", "--only", "3"} << none << none
            << "give one of --only and --skip, once";
        // A lone comma leaves no ID once the empty items are dropped. That is an error and not an
        // empty choice, which would otherwise be a run that moves nothing without saying why.
        QTest::newRow("no IDs") << QStringList{"q", "--apply", "High", "--only", ","} << none
                                << none << "--only needs channel IDs, as ID,ID,...";
        QTest::newRow("without a run") << QStringList{"q", "--skip", "2"} << none << none
                                       << "--only and --skip go with --plan or --apply";
    }

    void parseChannelChoice()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, only);
        QFETCH(QStringList, skip);
        QFETCH(QString, error);
        const HeadlessArgs parsed = parseHeadlessArgs(args);
        // Compared for the good rows as well, whose expected text is empty. The lists are looked
        // at only after that, since they mean nothing next to an error.
        QCOMPARE(parsed.error, error);
        if (!error.isEmpty())
            return;
        QCOMPARE(parsed.onlyIds, only);
        QCOMPARE(parsed.skipIds, skip);
    }

    // IDs that several channels share tick all of them; unknown IDs are named once each.
    void ticksForIds()
    {
        // One entry per channel in table order. Two channels share the ID 2 and the fourth has
        // none; the result has a tick for each position, not for each ID.
        const QStringList channels = {"1", "2", "2", "", "3"};
        QStringList unknown;
        // The leading :: is needed: this test function has the same name as the function it checks
        // and would hide it. The same goes for planLines() and outcomeLine() below.
        QCOMPARE(::ticksForIds(channels, {"2", "X9", "X9"}, true, &unknown),
                 QList<bool>({false, true, true, false, false}));
        QCOMPARE(unknown, QStringList{"X9"});
        // Emptied so that the last check speaks of the second call alone.
        unknown.clear();
        // With false the named channels are the ones left out: 1 and 3 lose their tick and the
        // rest keep it. A channel without an ID cannot be named, so it stays ticked here, while it
        // was unticked in the first call.
        QCOMPARE(::ticksForIds(channels, {"3", "1"}, false, &unknown),
                 QList<bool>({false, true, true, true, false}));
        QVERIFY(unknown.isEmpty());
    }

    // The plan's lines follow the batches and skips that planChange forms.
    void planLines()
    {
        // Must stay parallel to rows below: entry i of both lists is the same channel. Mind the
        // order of the last two values, which is to-be then current here and current then to-be in
        // rows, so "1", "0" here belongs to "0", "1" there.
        const QList<BatchChannel> channels = {{"A", true, "1", "0"},   {"A", true, "2", "0"},
                                              {"A", false, "NO", "0"}, {"B", true, "5", "5"},
                                              {"B", true, "7", "--"},  {"B", true, "x", "1"},
                                              {"B", true, "3", "1"}};
        const QList<PlanRow> rows = {
            {"A", "1", "x", "M.x", "0", "1"},       {"A", "", "y", "M.y", "0", "2"},
            {"A", "3", "z", "M.z", "0", "Not Use"}, {"B", "4", "n", "N", "5", "5"},
            {"B", "5", "a", "P.a", "--", "7"},      {"B", "6", "b", "P.b", "1", "x"},
            {"B", "7", "c", "P.c", "1", "3"}};
        // With at most one channel to a batch, the two movable channels of group A form batches 1
        // and 2, and the single one of B becomes batch 3. The other four channels each show a
        // different reason for a skip, so 3 of the 7 are counted as moved.
        const ChangePlan plan = planChange(channels, 1);
        QCOMPARE(::planLines(plan, rows),
                 QStringList({"batch 1 (A): 1 M.x 0 -> 1", "batch 2 (A): M.y 0 -> 2",
                              "batch 3 (B): 7 P.c 1 -> 3", "skipped (A): 3 M.z: Not Use",
                              "skipped (B): 4 N: already there", "skipped (B): 5 P.a: not read yet",
                              "skipped (B): 6 P.b: not a number", "3 channels in 3 batches"}));

        // Without the limit of one, both channels of A share a batch. The second has no ID, and
        // its entry begins directly with the address.
        const ChangePlan together = planChange(channels);
        QCOMPARE(::planLines(together, rows).first(),
                 QString("batch 1 (A): 1 M.x 0 -> 1, M.y 0 -> 2"));
        QCOMPARE(::planLines(ChangePlan(), {}), QStringList{"0 channels in 0 batches"});
    }

    void outcomeLine_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("batches");
        QTest::addColumn<QStringList>("unreported");
        QTest::addColumn<QString>("line");
        QTest::newRow("completed")
            << "completed" << 9 << 5 << QStringList() << "completed: 9 channels in 5 batches";
        // Channels and batches take their singular or plural separately from their own counts; 0
        // takes the plural, as the next row shows.
        QTest::newRow("one of each")
            << "stopped" << 1 << 1 << QStringList() << "stopped: 1 channel in 1 batch";
        QTest::newRow("nothing") << "completed" << 0 << 0 << QStringList()
                                 << "completed: 0 channels in 0 batches";
        QTest::newRow("abandoned") << "abandoned" << 4 << 2 << QStringList{"M.x", "M.y"}
                                   << "abandoned: 4 channels in 2 batches; no report from M.x, M.y";
    }

    void outcomeLine()
    {
        QFETCH(QString, outcome);
        QFETCH(int, channels);
        QFETCH(int, batches);
        QFETCH(QStringList, unreported);
        QFETCH(QString, line);
        QCOMPARE(::outcomeLine(outcome, channels, batches, unreported), line);
    }

    // Answered before anything starts, so it needs no namespace.
    void helpListsTheOptions()
    {
        QProcess program;
        // Started directly and not through startQuarvel(), in the environment and working
        // directory of the test: the answer needs neither a configuration nor a server.
        program.start(exe, {"--help"});
        QVERIFY(program.waitForFinished(kProcessWaitMs));
        QCOMPARE(program.exitCode(), 0);
        const QString help = QString::fromUtf8(program.readAllStandardOutput());
        // Each option text begins with a line feed and the indentation, so it matches where the
        // option is listed and not where another paragraph mentions it. The placeholder after the
        // name keeps "--compare MODE" from being satisfied by the line of --compare-file.
        for (const char *text :
             {"\n  --plan MODE ", "\n  --apply MODE ", "\n  --timeout SECONDS ",
              "\n  --compare MODE ", "\n  --compare-file FILE ", "\n  --only ID,ID,... ",
              "\n  --skip ID,ID,... ", "\n  REMOTE_CONTROL ", "Exit status"})
            QVERIFY2(help.contains(QLatin1String(text)), text);
    }

    // Both rows must give the same plan, whichever way the values are written. The second also
    // names the configuration explicitly, by its bare name.
    void planPrintsTheBatches_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("values as arguments") << QStringList{"--plan", "High", "--timeout", "20"};
        QTest::newRow("values after =")
            << QStringList{"--plan=High", "--timeout=20", "-c=config.cfg"};
    }

    void planPrintsTheBatches()
    {
        QFETCH(QStringList, args);
        if (!isolated())
            QSKIP("starts quarvel, which broadcasts a UDP probe: run it through scripts/isolated");
        QProcess sim;
        const quint16 port = startSim(sim, dir.path(), {});
        QVERIFY(port != 0);
        QVERIFY(writeConfig(port));

        const Run run = runQuarvel(args);
        // Stopped before the first check on the run, so that a failure does not leave the
        // simulator behind.
        stopProcess(sim);
        QVERIFY2(run.finished, qPrintable(run.err));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, kPlanStandbyToHigh);
        // The log goes to standard error, stamped, from its first line on.
        const QStringList err = run.err.split(u'\n', Qt::SkipEmptyParts);
        QStringList stamped;
        // Lines without a stamp are passed over, as libraries write to standard error as well. The
        // first stamped line must still be the program's opening message, so nothing of the log
        // may have gone elsewhere before it.
        for (const QString &line : err) {
            const QRegularExpressionMatch stamp = kLogStamp.match(line);
            if (stamp.hasMatch())
                stamped.append(line.mid(stamp.capturedLength()));
        }
        QVERIFY2(!stamped.isEmpty() && stamped.first() == "Starting Quarvel", qPrintable(run.err));
        QVERIFY2(stamped.contains("Connected To Stars"), qPrintable(run.err));
    }

    // Three runs against one simulator, which is why it is stopped only after the last: the values
    // the first run sets live in the simulator, and the other two check what the program makes of
    // them.
    void applyMovesTheDevices()
    {
        if (!isolated())
            QSKIP("starts quarvel, which broadcasts a UDP probe: run it through scripts/isolated");
        QProcess sim;
        const quint16 port = startSim(sim, dir.path(), {});
        QVERIFY(port != 0);
        QVERIFY(writeConfig(port));

        const Run run = runQuarvel({"--apply", "High"});
        QVERIFY2(run.finished, qPrintable(run.err));
        QCOMPARE(run.exitCode, 0);
        // The complete output in order: one line to open, a "sent" and a "reported" line for each
        // of the 5 batches, and one for the outcome, 12 in all. A batch must be reported before
        // the next is sent.
        QCOMPARE(run.out,
                 QStringList({"applying High: 9 channels in 5 batches", "batch 1 sent: ShutterDrv",
                              "batch 1 reported", "batch 2 sent: SlitDrv.Width", "batch 2 reported",
                              "batch 3 sent: MirrorDrv.Pitch, MirrorDrv.Yaw, MirrorDrv.Height, "
                              "MirrorDrv.Bend1",
                              "batch 3 reported", "batch 4 sent: MirrorDrv.Bend2",
                              "batch 4 reported", "batch 5 sent: FilterDrv.Wheel, FilterDrv.Atten",
                              "batch 5 reported", "completed: 9 channels in 5 batches"}));

        // The devices now stand at High: nothing is left to move.
        const Run after = runQuarvel({"--plan", "High"});
        QVERIFY2(after.finished, qPrintable(after.err));
        QCOMPARE(after.exitCode, 0);
        // One line for each of the 11 channels, 9 already there and 2 not in use, and the line of
        // totals. Checking the size first also makes the indexing below valid.
        QCOMPARE(after.out.size(), 12);
        QCOMPARE(after.out.last(), QString("0 channels in 0 batches"));
        for (int i = 0; i < 11; ++i) {
            const QString &line = after.out.at(i);
            QVERIFY2(line.startsWith("skipped ") &&
                         (line.endsWith(": already there") || line.endsWith(": Not Use")),
                     qPrintable(line));
        }

        // And a change with nothing to move is none, and no failure.
        const Run again = runQuarvel({"--apply", "High"});
        stopProcess(sim);
        QVERIFY2(again.finished, qPrintable(again.err));
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.out,
                 QStringList({"applying High: 0 channels in 0 batches",
                              "Nothing to move: every channel in use is at its to-be value."}));
    }

    // The ticks also change how batches form. In the full plan Mirror's five movable channels take
    // two batches, four and one. Skipping 6, 1, 10 and 11 leaves one Slit channel and four Mirror
    // channels, which fit into one batch each: 5 channels in 2 batches.
    void channelChoice_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("simOptions");
        QTest::addColumn<QByteArray>("configExtra");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("outHas");
        QTest::addColumn<QString>("errHas");
        QTest::addColumn<QStringList>("sent"); // the SetValues' addresses, in order

        const QStringList none;
        // Batches are numbered after the choice: Mirror is batch 2 here though it is batch 3 in
        // the full plan. The channels left out still appear, as skipped.
        QTest::newRow("plan, only")
            << QStringList{"--plan", "High", "--only", "2,7"} << none << QByteArray() << 0
            << QStringList{"batch 1 (Slit): 2 SlitDrv.Width 0.1 -> 1.2",
                           "batch 2 (Mirror): 7 MirrorDrv.Height 10 -> 14",
                           "skipped (Shutter): 1 ShutterDrv: not selected",
                           "skipped (Slit): 3 SlitDrv.Height: not selected",
                           "skipped (Filter): 11 FilterDrv.Atten: not selected",
                           "2 channels in 2 batches"}
            << "" << none;
        // Of the 9 movable channels 5 are skipped, which leaves 1, 2, 10 and 11 in three groups.
        // Channel 5 is not named and keeps its own reason, Not Use.
        QTest::newRow("plan, skip")
            << QStringList{"--plan=High", "--skip=4,6,7,8,9"} << none << QByteArray() << 0
            << QStringList{"skipped (Mirror): 4 MirrorDrv.Pitch: not selected",
                           "skipped (Mirror): 5 MirrorDrv.Roll: Not Use", "4 channels in 3 batches"}
            << "" << none;
        QTest::newRow("apply, only")
            << QStringList{"--apply", "High", "--only", "2,7"} << none << QByteArray() << 0
            << QStringList{"applying High: 2 channels in 2 batches",
                           "completed: 2 channels in 2 batches"}
            << "" << QStringList{"SlitDrv.Width", "MirrorDrv.Height"};
        // The unticked yaw stays at 0 where High wants 0.5: the change is complete.
        QTest::newRow("apply, skip: verification leaves the unticked alone")
            << QStringList{"--apply", "High", "--skip", "6,1,10,11", "--timeout", "5"} << none
            << QByteArray("CHANGE_VERIFY_TIMEOUT 3\n") << 0
            << QStringList{"completed: 5 channels in 2 batches"} << ""
            << QStringList{"SlitDrv.Width", "MirrorDrv.Pitch", "MirrorDrv.Height",
                           "MirrorDrv.Bend1", "MirrorDrv.Bend2"};
        // The counterpart of the row above: a ticked yaw that stays at 0.25 instead of 0.5 does
        // count against the change, so the exit status is 1 even though its batch was sent.
        QTest::newRow("apply, only: a ticked channel stops short")
            << QStringList{"--apply", "High", "--only", "6", "--timeout", "5"}
            << QStringList{"--stop-short", "MirrorDrv.Yaw=0.25"}
            << QByteArray("CHANGE_VERIFY_TIMEOUT 3\n") << 1
            << QStringList{"not reached: 1 channel in 1 batch"} << ""
            << QStringList{"MirrorDrv.Yaw"};
        // One unknown ID spoils the whole choice. Channel 2 exists, but it is not moved either, as
        // the empty list of sent addresses checks.
        QTest::newRow("an unknown ID")
            << QStringList{"--apply", "High", "--only", "2,X9"} << none << QByteArray() << 2 << none
            << "quarvel: No channel has the ID X9." << none;
        QTest::newRow("only and skip")
            << QStringList{"--apply", "High", "--only", "2", "--skip", "3"} << none << QByteArray()
            << 2 << none << "quarvel: give one of --only and --skip, once" << none;
    }

    // --only and --skip tick channels for the real run: what the plan shows, what is
    // sent and what the verification waits for follow the ticks.
    void channelChoice()
    {
        if (!isolated())
            QSKIP("starts quarvel, which broadcasts a UDP probe: run it through scripts/isolated");
        QFETCH(QStringList, args);
        QFETCH(QStringList, simOptions);
        QFETCH(QByteArray, configExtra);
        QFETCH(int, exitCode);
        QFETCH(QStringList, outHas);
        QFETCH(QString, errHas);
        QFETCH(QStringList, sent);

        QProcess sim;
        const quint16 port = startSim(sim, dir.path(), simOptions);
        QVERIFY(port != 0);
        QVERIFY(writeConfig(port, configExtra));
        const Run run = runQuarvel(args);
        // The relay's log is read to the line of quarvel's leaving, where it joined.
        QByteArray simLog;
        // A run refused for its arguments never reaches the relay, and waiting for it to leave
        // would then last the full 30 s.
        const bool joined = run.err.contains(QLatin1String("Connected To Stars"));
        // The end of quarvel does not mean that the simulator's log has arrived here. Without
        // waiting for the closing line, the list of addresses could be cut short and the
        // comparison would fail now and then.
        const bool left = QTest::qWaitFor(
            [&] {
                simLog += sim.readAllStandardOutput();
                return !joined || simLog.contains(" close kLindo") ||
                       sim.state() == QProcess::NotRunning;
            },
            kProcessWaitMs);
        const QStringList targets = setValueTargets(simLog);
        stopProcess(sim);
        QVERIFY2(left, simLog.constData());
        QVERIFY2(run.finished, qPrintable(run.err));
        QCOMPARE(run.exitCode, exitCode);
        for (const QString &line : outHas)
            QVERIFY2(run.out.contains(line), qPrintable(run.out.join(u'\n')));
        QVERIFY2(run.err.contains(errHas), qPrintable(run.err));
        // The whole list in order, so it shows both that the chosen channels were sent and that no
        // other was.
        QCOMPARE(targets, sent);
        if (exitCode == 2)
            QVERIFY(run.out.isEmpty());
    }

    // The same unusable platform is asked for in the two ways Qt accepts, by environment variable
    // and by command-line option, each with a plan and with a change.
    void runsWithoutPlatform_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("platform");
        QTest::newRow("plan, QT_QPA_PLATFORM") << QStringList{"--plan", "High"} << "nosuchplatform";
        QTest::newRow("apply, QT_QPA_PLATFORM")
            << QStringList{"--apply", "High"} << "nosuchplatform";
        QTest::newRow("plan, -platform")
            << QStringList{"-platform", "nosuchplatform", "--plan", "High"} << "";
        QTest::newRow("apply, -platform and -style")
            << QStringList{"--apply", "High", "-platform", "nosuchplatform", "-style", "none"}
            << "";
    }

    // A platform that does not exist, and no display: a run without a window never
    // looks for a platform plugin, so it neither fails nor warns.
    void runsWithoutPlatform()
    {
        if (!isolated())
            QSKIP("starts quarvel, which broadcasts a UDP probe: run it through scripts/isolated");
        QFETCH(QStringList, args);
        QFETCH(QString, platform);
        QProcess sim;
        const quint16 port = startSim(sim, dir.path(), {});
        QVERIFY(port != 0);
        QVERIFY(writeConfig(port));

        QProcessEnvironment env = withoutPlatform();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The rows that use the option leave the variable out, so each row tests one way alone.
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        const Run run = runQuarvel(args, env);
        // Read before the simulator is stopped, though what it has written would remain readable
        // after that too.
        const qsizetype sent = setValuesReceived(sim.readAllStandardOutput());
        stopProcess(sim);
        QVERIFY2(run.finished, qPrintable(run.err));
        QCOMPARE(run.exitCode, 0);
        // A message from Qt about a missing platform plugin would contain this word, so its
        // absence shows that none was looked for. The check after it makes sure that the run
        // really got as far as the relay.
        QVERIFY2(!run.err.contains(QLatin1String("platform")), qPrintable(run.err));
        QVERIFY2(run.err.contains(QLatin1String("Connected To Stars")), qPrintable(run.err));
        if (args.contains(QLatin1String("--plan"))) {
            QCOMPARE(run.out, kPlanStandbyToHigh);
            QCOMPARE(sent, 0);
        } else {
            QCOMPARE(run.out.first(), QString("applying High: 9 channels in 5 batches"));
            QCOMPARE(run.out.last(), QString("completed: 9 channels in 5 batches"));
            QCOMPARE(run.out.size(), 12);
        }
    }

    // The rows fix the meaning of the exit status. 0: the plan was shown, the change is complete,
    // or the comparison found no difference. 1: the change did not get all the way or something
    // differs. 2: the run could not do its work, for a wrong argument, an unknown mode, an
    // unreadable file or no connection. startsUp is false just for errors in the arguments
    // themselves.
    void exitStatus_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withSim");
        QTest::addColumn<QStringList>("simOptions");
        QTest::addColumn<QByteArray>("configExtra");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("startsUp");
        QTest::addColumn<QStringList>("outHas");
        QTest::addColumn<QString>("errHas");

        const QStringList none;
        QTest::newRow("plan and apply")
            << QStringList{"--plan", "High", "--apply", "Low"} << false << none << QByteArray() << 2
            << false << none
            << "quarvel: give one of --plan, --apply, --compare and --compare-file, once";
        QTest::newRow("missing mode")
            << QStringList{"-e", "--apply"} << false << none << QByteArray() << 2 << false << none
            << "quarvel: --apply needs a MODE";
        QTest::newRow("bad timeout")
            << QStringList{"--plan", "High", "--timeout", "x"} << false << none << QByteArray() << 2
            << false << none << "quarvel: --timeout needs a number of seconds";
        // Mode names are compared with their case: "high" is not High. The row has no server, so
        // the name must be refused without a connection.
        QTest::newRow("unknown mode")
            << QStringList{"--plan", "high"} << false << none << QByteArray() << 2 << true << none
            << "quarvel: no mode named \"high\"; the modes are: Standby, Low, High";
        QTest::newRow("unreadable mode file")
            << QStringList{"--apply", "High"} << false << none
            << QByteArray("Modes_File none.csv\n") << 2 << true << none
            << "quarvel: no modes loaded from the mode file";
        QTest::newRow("unreadable configuration")
            << QStringList{"-c", "none.cfg", "--apply", "High"} << false << none << QByteArray()
            << 2 << true << none << "Can't read config file none.cfg";
        // The short timeout bounds this row's duration, which exitStatus() measures.
        QTest::newRow("no server")
            << QStringList{"--plan", "High", "--timeout", "2"} << false << none << QByteArray() << 2
            << true << none << "quarvel: no connection to Stars within 2 s";
        // The reply takes 5 s and the run waits 1 s. The plan is still printed, with status 0, but
        // without this channel: 9 - 1 = 8, and as it was the only movable one of Slit, 4 batches
        // instead of 5.
        QTest::newRow("a value that comes too late")
            << QStringList{"--plan", "High", "--timeout", "1"} << true
            << QStringList{"--slow-reply", "SlitDrv.Width:5000"} << QByteArray() << 0 << true
            << QStringList{"skipped (Slit): 2 SlitDrv.Width: not read yet",
                           "8 channels in 4 batches"}
            << "quarvel: no value within 1 s from SlitDrv.Width; they are not moved";
        // The outcome counts what was reported: batches 1 and 2 with one channel each. The four
        // channels of batch 3 were sent but are not counted, and batch 4 is not sent any more.
        QTest::newRow("a channel never reports")
            << QStringList{"--apply", "High", "--timeout", "2"} << true
            << QStringList{"--never-busy", "MirrorDrv.Yaw"} << QByteArray() << 1 << true
            << QStringList{"batch 2 reported",
                           "batch 3 sent: MirrorDrv.Pitch, MirrorDrv.Yaw, MirrorDrv.Height, "
                           "MirrorDrv.Bend1",
                           "batch 3 timed out after 2 s: no report from MirrorDrv.Yaw",
                           "abandoned: 2 channels in 2 batches; no report from MirrorDrv.Yaw"}
            << "Mode change abandoned: no report from MirrorDrv.Yaw.";
        // Every batch reports, but the machine is not in the mode: no exit 0.
        QTest::newRow("a device stops short")
            << QStringList{"--apply", "High", "--timeout", "5"} << true
            << QStringList{"--stop-short", "MirrorDrv.Yaw=0.25"}
            << QByteArray("CHANGE_VERIFY_TIMEOUT 3\n") << 1 << true
            << QStringList{"batch 5 reported", "not reached: 9 channels in 5 batches"}
            << "Mode change not reached: MirrorDrv.Yaw at 0.25 (to be 0.5).";
        // The change stops at the batch of the refused value.
        QTest::newRow("a device refuses its value")
            << QStringList{"--apply", "High", "--timeout", "5"} << true
            << QStringList{"--refuse", "SlitDrv.Width=Er: out of range."} << QByteArray() << 1
            << true
            << QStringList{"batch 2 sent: SlitDrv.Width", "batch 2 reported",
                           "refused: 2 channels in 2 batches"}
            << "SlitDrv.Width refused 1.2: Er: out of range.";
        // The simulator starts in Standby.
        QTest::newRow("compare, all match")
            << QStringList{"--compare", "Standby", "--timeout", "5"} << true << none << QByteArray()
            << 0 << true
            << QStringList{"Standby against the machine: 11 of 11 channels match, 0 differ."} << "";
        // Δ is the second value minus the first: 0.1 - 1.2 = -1.1. The largest is chosen by size
        // regardless of sign, hence -200, and Bend1 is named although Bend2 is just as far off.
        // Channels that High does not use are not counted, so there are 9 and not 11.
        QTest::newRow("compare, differing")
            << QStringList{"--compare", "High", "--timeout", "5"} << true << none << QByteArray()
            << 1 << true
            << QStringList{"SlitDrv.Width: 1.2 / 0.1, Δ -1.1, differs",
                           "High against the machine: 0 of 9 channels match, 9 differ, largest Δ "
                           "-200 at MirrorDrv.Bend1."}
            << "";
        QTest::newRow("compare, unknown mode")
            << QStringList{"--compare", "high", "--timeout", "5"} << true << none << QByteArray()
            << 2 << true << none << "quarvel: no mode named \"high\"";
        QTest::newRow("compare-file, the same file")
            << QStringList{"--compare-file", "modes.csv"} << false << none << QByteArray() << 0
            << true
            << QStringList{"Standby of modes.csv against modes.csv: 11 of 11 channels match, 0 "
                           "differ.",
                           "High of modes.csv against modes.csv: 9 of 9 channels match, 0 differ."}
            << "";
        // The difference is again the second minus the first, 1.9 - 1.2 = 0.7. Every mode gets its
        // own summary line, and one differing mode is enough for status 1.
        QTest::newRow("compare-file, a value differs")
            << QStringList{"--compare-file", "other.csv"} << false << none << QByteArray() << 1
            << true
            << QStringList{"SlitDrv.Width: 1.2 / 1.9, Δ 0.7, differs",
                           "Low of modes.csv against other.csv: 10 of 10 channels match, 0 differ.",
                           "High of modes.csv against other.csv: 8 of 9 channels match, 1 differs, "
                           "largest Δ 0.7 at SlitDrv.Width."}
            << "";
        // The channel has a value in the first file and none in the second, so the place after the
        // slash stays empty. It counts as differing and in the total: 11 of 12.
        QTest::newRow("compare-file, a channel only in one")
            << QStringList{"--compare-file", "modes.csv"} << false << none
            << QByteArray("Modes_File ghost.csv\n") << 1 << true
            << QStringList{"GhostDrv.X: 0 / , only in ghost.csv",
                           "Standby of ghost.csv against modes.csv: 11 of 12 channels match, 1 "
                           "differs."}
            << "";
        QTest::newRow("compare-file, a mode only in one")
            << QStringList{"--compare-file", "twomodes.csv"} << false << none << QByteArray() << 1
            << true << QStringList{"Mode High is only in modes.csv."} << "";
        QTest::newRow("compare-file, unreadable other file")
            << QStringList{"--compare-file", "none.csv"} << false << none << QByteArray() << 2
            << true << none << "quarvel: cannot read the mode file none.csv";
        QTest::newRow("compare-file, unreadable mode file")
            << QStringList{"--compare-file", "modes.csv"} << false << none
            << QByteArray("Modes_File none.csv\n") << 2 << true << none
            << "quarvel: no modes loaded from the mode file";
        QTest::newRow("compare-file without a file")
            << QStringList{"--compare-file"} << false << none << QByteArray() << 2 << false << none
            << "quarvel: --compare-file needs a FILE";
        // The 9 known channels move and report as usual. The tenth has never given a value, so it
        // was not sent, but the final verification still finds it missing and the change does not
        // count as reached.
        QTest::newRow("a channel of a node Stars does not list")
            << QStringList{"--apply", "High", "--timeout", "5"} << true << none
            << QByteArray("Modes_File ghost.csv\nCHANGE_VERIFY_TIMEOUT 3\n") << 1 << true
            << QStringList{"batch 5 reported", "not reached: 9 channels in 5 batches"}
            << "Mode change not reached: GhostDrv.X not read yet.";
        // Here every other channel is already at its value, yet the status is 1: for one channel
        // nobody can tell, so the machine is not known to be in the mode.
        QTest::newRow("nothing to move, but a channel cannot be sent")
            << QStringList{"--apply", "Standby", "--timeout", "5"} << true << none
            << QByteArray("Modes_File ghost.csv\n") << 1 << true
            << QStringList{"Nothing to move: 1 channel cannot be sent (not read yet: GhostDrv.X)."}
            << "";
    }

    void exitStatus()
    {
        if (!isolated())
            QSKIP("starts quarvel, which broadcasts a UDP probe: run it through scripts/isolated");
        QFETCH(QStringList, args);
        QFETCH(bool, withSim);
        QFETCH(QStringList, simOptions);
        QFETCH(QByteArray, configExtra);
        QFETCH(int, exitCode);
        QFETCH(bool, startsUp);
        QFETCH(QStringList, outHas);
        QFETCH(QString, errHas);

        QProcess sim;
        quint16 port = 0;
        if (withSim) {
            port = startSim(sim, dir.path(), simOptions);
            QVERIFY(port != 0);
        } else {
            // A port that nothing listens on any more.
            QTcpServer closed;
            // Listening for a moment yields a port that is free; the server closes at the end of
            // this block, before the program starts, so a connection to that port is refused.
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            port = closed.serverPort();
        }
        QVERIFY(writeConfig(port, configExtra));

        const Run run = runQuarvel(args);
        stopProcess(sim);
        QVERIFY2(run.finished, qPrintable(run.err));
        QCOMPARE(run.exitCode, exitCode);
        for (const QString &line : outHas)
            QVERIFY2(run.out.contains(line), qPrintable(run.out.join(u'\n')));
        QVERIFY2(run.err.contains(errHas), qPrintable(run.err));
        // Checked both ways: a run with valid arguments must have written the probe's line, and a
        // run with wrong ones must not have.
        QCOMPARE(run.err.contains(kProbeLine), startsUp);
        // Bad usage is told before the probe, the window or any connection.
        if (!startsUp)
            QVERIFY2(!run.err.contains("Starting Quarvel"), qPrintable(run.err));
        if (QTest::currentDataTag() == QLatin1String("no server")) {
            // The lower bound shows that the run kept trying for its 2 s, with 100 ms of
            // tolerance. The upper one leaves room for a slow machine and still shows that the
            // given timeout was used.
            QVERIFY2(run.elapsedMs >= 1900, qPrintable(QString::number(run.elapsedMs)));
            QVERIFY2(run.elapsedMs < 10000, qPrintable(QString::number(run.elapsedMs)));
        }
    }

    // One signal lets the batch under way finish, so batches 1 and 2 count: 2 channels in 2
    // batches. A second one gives up waiting for batch 2, so batch 1 alone counts and the
    // outstanding channel is named.
    void signalDuringApply_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("SIGTERM stops") << int(SIGTERM) << 1 << "stopped: 2 channels in 2 batches";
        QTest::newRow("SIGINT stops") << int(SIGINT) << 1 << "stopped: 2 channels in 2 batches";
        QTest::newRow("SIGHUP stops") << int(SIGHUP) << 1 << "stopped: 2 channels in 2 batches";
        QTest::newRow("SIGQUIT stops") << int(SIGQUIT) << 1 << "stopped: 2 channels in 2 batches";
        QTest::newRow("a second signal abandons")
            << int(SIGTERM) << 2 << "abandoned: 1 channel in 1 batch; no report from SlitDrv.Width";
    }

    // The second batch is held up by a slow device, so the signal comes while it waits.
    void signalDuringApply()
    {
        if (!isolated())
            QSKIP("starts quarvel, which broadcasts a UDP probe: run it through scripts/isolated");
        QFETCH(int, signal);
        QFETCH(int, count);
        QFETCH(QString, outcome);

        QProcess sim;
        const quint16 port = startSim(sim, dir.path(), {"--slow-reply", "SlitDrv.Width:1500"});
        QVERIFY(port != 0);
        QVERIFY(writeConfig(port));

        QProcess program;
        startQuarvel(program, {"--apply", "High"});
        QVERIFY(program.waitForStarted(10000));
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += program.readAllStandardOutput();
                // The line is awaited with its line feed, so it is complete. By then the program
                // is inside batch 2, which the slow reply holds open for 1.5 s.
                return out.contains("batch 2 sent: SlitDrv.Width\n") ||
                       program.state() == QProcess::NotRunning;
            },
            kProcessWaitMs));
        QVERIFY2(out.contains("batch 2 sent"), out.constData());
        // Signals of one kind that are pending together arrive as one: the second is sent
        // once the first has been taken.
        for (int i = 0; i < count; ++i) {
            QVERIFY(signalChild(program, signal));
            // The text that proves this signal was taken. Both begin with a line feed, so they
            // match at the start of a line and not within one.
            const QByteArray taken = i == 0 ? "\nstopping after" : "\nabandoned";
            QVERIFY(QTest::qWaitFor(
                [&] {
                    out += program.readAllStandardOutput();
                    return out.contains(taken) || program.state() == QProcess::NotRunning;
                },
                kProcessWaitMs));
        }
        // waitForFinished() says false for a process that has already finished, as this
        // one may have while the loop above waited for its last line.
        const bool finished =
            program.state() == QProcess::NotRunning || program.waitForFinished(kProcessWaitMs);
        stopProcess(program);
        stopProcess(sim);
        // Appends what came after the last look, so that the outcome line is in out even if it
        // arrived with the end of the process.
        out += program.readAllStandardOutput();
        QVERIFY2(finished, out.constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);

        const QStringList lines = linesOf(out);
        QCOMPARE(lines.last(), outcome);
        QVERIFY2(!out.contains("batch 3 sent"), out.constData());
        // After one signal the batch under way must still report; after two it must not, as the
        // run no longer waits for it.
        QCOMPARE(lines.contains("batch 2 reported"), count == 1);
    }

    void signalAtStart_data()
    {
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
        QTest::newRow("SIGHUP") << QList<int>{SIGHUP};
        QTest::newRow("SIGQUIT") << QList<int>{SIGQUIT};
        QList<int> burst;
        // The kinds alternate because equal signals that are pending merge into one. 20 signals in
        // quick succession also arrive while the first is being dealt with.
        for (int i = 0; i < 5; ++i)
            burst << SIGINT << SIGTERM << SIGHUP << SIGQUIT;
        QTest::newRow("a burst of every kind") << burst;
    }

    // Sent once main() has made its first line, before the window object and the
    // connection: the run ends as interrupted, not killed by the signal.
    void signalAtStart()
    {
        if (!isolated())
            QSKIP("starts quarvel, which broadcasts a UDP probe: run it through scripts/isolated");
        QFETCH(QList<int>, sent);
        QProcess sim;
        const quint16 port = startSim(sim, dir.path(), {"--slow-reply", "SlitDrv.Width:3000"});
        QVERIFY(port != 0);
        QVERIFY(writeConfig(port));

        QProcess program;
        startQuarvel(program, {"--apply", "High"});
        QVERIFY(program.waitForStarted(10000));
        QByteArray err;
        // The program's first sign of life on standard error. Signals sent before it could come
        // before the handlers are in place and would kill the process.
        QVERIFY2(waitForText(program, QProcess::StandardError, &err, "main "), err.constData());
        for (int signal : std::as_const(sent))
            QVERIFY(signalChild(program, signal));
        // This is the point of the test: an unhandled signal would also end the process, but as a
        // crash and not with an exit code.
        const bool finished = finishedNormally(program);
        stopProcess(program);
        stopProcess(sim);
        const QByteArray out = program.readAllStandardOutput();
        QVERIFY2(finished, out.constData());
        QCOMPARE(program.exitCode(), 1);
        // A single line even after the burst, and no outcome line, since no change had begun.
        QCOMPARE(linesOf(out), QStringList{"interrupted"});
        // The log stays readable after the simulator has ended. No value may have been sent,
        // although the signals came during a run that was to apply a mode.
        QCOMPARE(setValuesReceived(sim.readAllStandardOutput()), 0);
    }

    // The relay goes away while a batch waits for a report that never comes: the run
    // ends at once, long before its timeout.
    void lostConnectionEndsTheChange()
    {
        if (!isolated())
            QSKIP("starts quarvel, which broadcasts a UDP probe: run it through scripts/isolated");
        QProcess sim;
        const quint16 port = startSim(sim, dir.path(), {"--never-busy", "MirrorDrv.Yaw"});
        QVERIFY(port != 0);
        QVERIFY(writeConfig(port));

        QProcess program;
        // Beyond the wait below: a run that waits out its timeout fails it.
        startQuarvel(program, {"--apply", "High", "--timeout", "600"});
        QVERIFY(program.waitForStarted(10000));
        QByteArray out;
        // Batch 3 contains the channel that never reports, so the run is now certain to be
        // waiting.
        QVERIFY2(waitForText(program, QProcess::StandardOutput, &out, "batch 3 sent"),
                 out.constData());
        // Here stopping the simulator is the event under test and not the tidying up: it takes the
        // relay's connections with it.
        stopProcess(sim);
        const bool finished = finishedNormally(program);
        stopProcess(program);
        out += program.readAllStandardOutput();
        QVERIFY2(finished, out.constData());
        QCOMPARE(program.exitCode(), 1);
        const QStringList lines = linesOf(out);
        // Batches 1 and 2 were reported before the loss; batch 3 was sent but not reported and
        // does not count. Only the beginning is compared, as more may follow it.
        QVERIFY2(lines.last().startsWith("not connected: 2 channels in 2 batches"),
                 out.constData());
        QVERIFY2(!out.contains("timed out"), out.constData());
    }

    void remoteChangeIsRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("plan") << "--plan";
        QTest::newRow("apply") << "--apply";
    }

    // While the run waits for a slow value, a node that REMOTE_CONTROL allows asks for
    // another mode: refused, and only what the command line asks for is sent.
    void remoteChangeIsRefused()
    {
        if (!isolated())
            QSKIP("starts quarvel, which broadcasts a UDP probe: run it through scripts/isolated");
        QFETCH(QString, command);
        QProcess sim;
        // The run cannot form its plan before the value arrives, which gives the other node 1.5 s
        // to log in and make its requests.
        const quint16 port = startSim(sim, dir.path(), {"--slow-reply", "SlitDrv.Width:1500"});
        QVERIFY(port != 0);
        // The node is allowed by name, so a refusal can come only from the run being one without a
        // window and not from a missing permission.
        QVERIFY(writeConfig(port, "REMOTE_CONTROL Tester\n"));

        QProcess program;
        startQuarvel(program, {command, "High"});
        QVERIFY(program.waitForStarted(10000));
        QByteArray err;
        // kLindo has to be on the relay before anything is sent to it, as the relay could not
        // deliver the messages otherwise.
        QVERIFY2(waitForText(program, QProcess::StandardError, &err, "Connected To Stars"),
                 err.constData());

        QFile keyFile(dir.filePath("kLindo.key"));
        QVERIFY(keyFile.open(QIODevice::ReadOnly | QIODevice::Text));
        // Read as the relay reads it: a line each, the last line feed ending no key.
        QStringList keys;
        // simplified() also removes a carriage return or stray spaces. Each line has to become
        // exactly the key the relay holds, as the peer proves itself with one of them.
        QTextStream keyLines(&keyFile);
        while (!keyLines.atEnd())
            keys.append(keyLines.readLine().simplified());
        StarsPeer tester(QStringLiteral("Tester"), keys);
        QVERIFY(tester.login(port));
        tester.send("Tester>kLindo ChangeMode Low");
        tester.send("Tester>kLindo StopChange");
        // The answer Idle to this question confirms that the refused requests left nothing
        // started. It also shows that asking for the state is still permitted in such a run.
        tester.send("Tester>kLindo GetChangeState");
        // The peer lives in this process, so this wait has to process its events for the replies
        // to arrive. All three are awaited before the comparison, which checks their order too.
        QVERIFY(tester.waitLines(3));
        QCOMPARE(tester.lines,
                 QStringList({"kLindo>Tester @ChangeMode Er: Not allowed during a headless run.",
                              "kLindo>Tester @StopChange Er: Not allowed during a headless run.",
                              "kLindo>Tester @GetChangeState Idle"}));

        const bool finished = finishedNormally(program);
        stopProcess(program);
        stopProcess(sim);
        const QStringList out = linesOf(program.readAllStandardOutput());
        // Added to the part that waitForText() has already taken from the stream, so the search
        // below covers the whole log.
        err += program.readAllStandardError();
        QVERIFY2(finished, qPrintable(out.join(u'\n')));
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(err.contains("ChangeMode refused for Tester: a run without a window."),
                 err.constData());
        const qsizetype sent = setValuesReceived(sim.readAllStandardOutput());
        if (command == QLatin1String("--plan")) {
            QCOMPARE(out, kPlanStandbyToHigh);
            QCOMPARE(sent, 0);
        } else {
            QCOMPARE(out.first(), QString("applying High: 9 channels in 5 batches"));
            QCOMPARE(out.last(), QString("completed: 9 channels in 5 batches"));
            // Exactly the 9 channels of High: a change to Low let through by mistake would add to
            // the number.
            QCOMPARE(sent, 9);
        }
    }
};

// Gives the test an event loop for its processes and sockets without a GUI application, so it
// needs no display or platform plugin itself.
QTEST_GUILESS_MAIN(TestHeadless)
#include "test_headless.moc"
