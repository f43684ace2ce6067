// The simulator's pure parts: its command line, its reading of mode and key
// files, and the set-up of device nodes from the example files.

#include "modes/modesfile.h"
#include "sim/relay.h"
#include "sim/simmodes.h"
#include "sim/simnode.h"
#include "sim/simoptions.h"
#include "sim/simulator.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The fixture holds deliberately odd rows (a short one, a duplicate, unusable names), while the
// example files are expected to load without a warning.
const QString kModes = QStringLiteral(QUARVEL_TEST_DATA "/sim/modes.csv");
const QString kExamples = QStringLiteral(QUARVEL_TEST_DATA "/../../examples");

} // namespace

// The tests go from the parser, through the readers of mode and key files, to a Simulator started
// inside this process. Those that start one ask for port 0 and switch the probe answer off, so
// they need no fixed port and can run beside other programs.
class TestSimOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void everyOption();
    void badOptions_data();
    void badOptions();
    void usageNamesEveryOption();
    void readModes();
    void readModesMissingFile();
    void findMode_data();
    void findMode();
    void skippedRowsAreReported();
    void keyFile_data();
    void keyFile();
    void keyProblemsStopTheStart_data();
    void keyProblemsStopTheStart();
    void examplesMakeDevices();
    void exampleModesAreWriterOutput();
};

void TestSimOptions::defaults()
{
    // An empty command line is valid and leaves the defaults of SimOptions standing.
    SimOptions options;
    QString error;
    QVERIFY(parseSimArgs({}, options, error));
    QCOMPARE(options.host, QStringLiteral("127.0.0.1"));
    // QCOMPARE wants the same type on both sides, hence the cast.
    QCOMPARE(options.port, quint16(6057));
    QCOMPARE(options.keysFile, QStringLiteral("kLindo.key"));
    // The option itself accepts only 0 or more, so -1 cannot be typed and is free to mean that no
    // challenge was given.
    QCOMPARE(options.challenge, -1);
    QVERIFY(options.modesFile.isEmpty());
    QCOMPARE(options.moveTimeMs, 1000);
    QCOMPARE(options.steps, 5);
    QVERIFY(options.probeAnswer);
    QVERIFY(!options.quiet);
    QCOMPARE(options.floodRate, 0);
}

void TestSimOptions::everyOption()
{
    // The values differ from the defaults checked above, so an option that was parsed but not
    // stored would show. The -2.5 after --initial-value also proves that a leading dash does not
    // turn a value into an option.
    const QStringList args = {"--host",
                              "0.0.0.0",
                              "--port",
                              "0",
                              "--keys",
                              "k.key",
                              "--challenge",
                              "12",
                              "--modes",
                              "m.csv",
                              "--initial-mode",
                              "High",
                              "--initial-value",
                              "-2.5",
                              "--move-time",
                              "0",
                              "--steps",
                              "3",
                              "--never-busy",
                              "A.x",
                              "--never-busy",
                              "B",
                              "--slow-reply",
                              "A.y:250",
                              "--slow-reply",
                              "C:d.e:40",
                              "--drop-on-set",
                              "A.z",
                              "--flood",
                              "12000",
                              "--stop-short",
                              "A.x=0.49",
                              "--stop-short",
                              "B=-3e2",
                              "--stay-busy",
                              "A.y",
                              "--stay-busy",
                              "C",
                              "--no-probe-answer",
                              "--quiet"};
    SimOptions options;
    QString error;
    QVERIFY2(parseSimArgs(args, options, error), qPrintable(error));
    QCOMPARE(options.host, QStringLiteral("0.0.0.0"));
    QCOMPARE(options.port, quint16(0));
    QCOMPARE(options.keysFile, QStringLiteral("k.key"));
    QCOMPARE(options.challenge, 12);
    QCOMPARE(options.modesFile, QStringLiteral("m.csv"));
    QCOMPARE(options.initialMode, QStringLiteral("High"));
    QCOMPARE(options.initialValue, QStringLiteral("-2.5"));
    // Zero is accepted as a move time, whereas --steps has to be at least 1.
    QCOMPARE(options.moveTimeMs, 0);
    QCOMPARE(options.steps, 3);
    // An option given twice adds to the list in the order typed; it does not replace the earlier
    // address.
    QCOMPARE(options.neverBusy, QStringList({"A.x", "B"}));
    QCOMPARE(options.slowReplyMs.size(), 2);
    QCOMPARE(options.slowReplyMs.value("A.y"), 250);
    // The split is at the last colon, since an address may hold colons itself: C:d.e:40 becomes
    // address C:d.e and delay 40.
    QCOMPARE(options.slowReplyMs.value("C:d.e"), 40);
    QCOMPARE(options.dropOnSet, QStringList({"A.z"}));
    QCOMPARE(options.floodRate, 12000);
    QCOMPARE(options.stopShort.size(), 2);
    // The number is checked but kept as text, so -3e2 stays as typed and is not turned into -300.
    QCOMPARE(options.stopShort.value("A.x"), QStringLiteral("0.49"));
    QCOMPARE(options.stopShort.value("B"), QStringLiteral("-3e2"));
    QCOMPARE(options.stayBusy, QStringList({"A.y", "C"}));
    QVERIFY(!options.probeAnswer);
    QVERIFY(options.quiet);
}

// The error column holds the complete message, so a change of wording in the parser has to be made
// here too.
void TestSimOptions::badOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown") << QStringList{"--bogus"} << "unknown option --bogus";
    // There are no positional arguments; a word without dashes is refused like an unknown option.
    QTest::newRow("bare word") << QStringList{"6057"} << "unknown option 6057";
    QTest::newRow("missing value") << QStringList{"--port"} << "option --port needs a value";
    // Cut down to 16 bits, 70000 would become 70000 - 65536 = 4464, a valid port, so the range has
    // to be checked before the value is narrowed.
    QTest::newRow("port too big") << QStringList{"--port", "70000"}
                                  << "--port needs a number from 0 to 65535, not 70000";
    // The -1 is taken as the value of --port and fails on its range, not as an unknown option.
    QTest::newRow("port negative")
        << QStringList{"--port", "-1"} << "--port needs a number from 0 to 65535, not -1";
    QTest::newRow("challenge negative")
        << QStringList{"--challenge", "-3"} << "--challenge needs a number of 0 or more, not -3";
    QTest::newRow("move time word")
        << QStringList{"--move-time", "soon"} << "--move-time needs milliseconds, not soon";
    QTest::newRow("no steps") << QStringList{"--steps", "0"}
                              << "--steps needs a number of 1 or more, not 0";
    // The next three rows break ADDR:MS in turn: no colon, nothing before it, and a delay that is
    // not a number.
    QTest::newRow("slow reply without delay")
        << QStringList{"--slow-reply", "A.x"} << "--slow-reply needs ADDR:MS, not A.x";
    QTest::newRow("slow reply without address")
        << QStringList{"--slow-reply", ":5"} << "--slow-reply needs ADDR:MS, not :5";
    QTest::newRow("slow reply word delay")
        << QStringList{"--slow-reply", "A:x"} << "--slow-reply needs ADDR:MS, not A:x";
    QTest::newRow("stop short without value")
        << QStringList{"--stop-short", "A.x"}
        << "--stop-short needs ADDR=VALUE, VALUE a number, not A.x";
    QTest::newRow("stop short without address")
        << QStringList{"--stop-short", "=1"}
        << "--stop-short needs ADDR=VALUE, VALUE a number, not =1";
    QTest::newRow("stop short empty value")
        << QStringList{"--stop-short", "A.x="}
        << "--stop-short needs ADDR=VALUE, VALUE a number, not A.x=";
    QTest::newRow("stop short word value")
        << QStringList{"--stop-short", "A.x=far"}
        << "--stop-short needs ADDR=VALUE, VALUE a number, not A.x=far";
    QTest::newRow("stop short infinite value")
        << QStringList{"--stop-short", "A.x=inf"}
        << "--stop-short needs ADDR=VALUE, VALUE a number, not A.x=inf";
    QTest::newRow("stay busy without address")
        << QStringList{"--stay-busy"} << "option --stay-busy needs a value";
    // This row and the next lie just outside the bounds. The default of 0 means no flood, but it
    // cannot be asked for by typing it.
    QTest::newRow("flood of none")
        << QStringList{"--flood", "0"} << "--flood needs events per second from 1 to 100000, not 0";
    QTest::newRow("flood beyond the bound")
        << QStringList{"--flood", "100001"}
        << "--flood needs events per second from 1 to 100000, not 100001";
}

void TestSimOptions::badOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    SimOptions options;
    QString got;
    QVERIFY(!parseSimArgs(args, options, got));
    QCOMPARE(got, error);
}

void TestSimOptions::usageNamesEveryOption()
{
    // The placeholder is searched for along with the option, so the usage text also has to name
    // the kind of value, as in --port PORT.
    const QString usage = simUsage();
    for (const char *option :
         {"--host HOST", "--port PORT", "--keys FILE", "--challenge N", "--modes FILE",
          "--initial-mode K", "--initial-value V", "--move-time MS", "--steps N",
          "--never-busy ADDR", "--slow-reply ADDR:MS", "--drop-on-set ADDR",
          "--stop-short ADDR=VALUE", "--stay-busy ADDR", "--flood RATE", "--no-probe-answer",
          "--quiet", "--help", "--version"})
        QVERIFY2(usage.contains(QLatin1String(option)), option);
}

void TestSimOptions::readModes()
{
    SimModes modes;
    QString error;
    QVERIFY(readSimModes(kModes, modes, error));
    // Names and IDs are parallel lists: index 0 is Low with ID L, index 1 is High with ID H. The
    // values of a row follow the same order.
    QCOMPARE(modes.modeNames, QStringList({"Low", "High"}));
    QCOMPARE(modes.modeIds, QStringList({"L", "H"}));

    // Rows are flattened to driver|channel|values so that one comparison covers them.
    // FilterDrv||2/3 is a row with an empty channel name, and Stage|e|/6 has no value for the
    // first mode.
    QStringList addresses;
    for (const SimChannelRow &row : modes.rows)
        addresses.append(row.driver + u'|' + row.ch + u'|' + row.values.join(u'/'));
    // The short row is left out; the rest come in file order, checks of the
    // names being the simulator's business.
    QCOMPARE(addresses,
             QStringList({"SlitDrv|Width|0.5/1.2", "SlitDrv|Height|0.5/NO", "FilterDrv||2/3",
                          "Lamp|Power|10/20", "Bad.Drv|X|1/2", "Lamp|Two words|1/2",
                          "SlitDrv|Width|9/9", "Stage|c.d|4/5", "Stage|e|/6"}));
}

void TestSimOptions::readModesMissingFile()
{
    SimModes modes;
    QString error;
    QVERIFY(!readSimModes(QStringLiteral("/nonexistent/modes.csv"), modes, error));
    // Only the beginning is compared, because the rest of the message is the system's reason.
    QVERIFY2(error.startsWith(QStringLiteral("cannot open mode file /nonexistent/modes.csv")),
             qPrintable(error));
}

void TestSimOptions::findMode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    // Numbers are indexes counted from 0, so 1 means High.
    QTest::newRow("number") << "1" << 1;
    // The file has two modes, which makes 2 the first index past the end.
    QTest::newRow("number out of range") << "2" << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("name") << "Low" << 0;
    QTest::newRow("ID") << "H" << 1;
    // Names are matched with their case, so low does not find Low.
    QTest::newRow("case differs") << "low" << -1;
    QTest::newRow("unknown") << "Mid" << -1;
}

void TestSimOptions::findMode()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    SimModes modes;
    QString error;
    QVERIFY(readSimModes(kModes, modes, error));
    QCOMPARE(findSimMode(modes, text), mode);
}

void TestSimOptions::skippedRowsAreReported()
{
    SimOptions options;
    options.port = 0;
    // Keys are handed over directly, so this test needs no key file.
    options.keys = {QStringLiteral("k")};
    options.modesFile = kModes;
    options.probeAnswer = false;
    Simulator sim(options);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // Unusable or repeated rows do not stop the start; they are left out and reported in file
    // order.
    QCOMPARE(sim.warnings(),
             QStringList({"channel [Bad.Drv.X] skipped: not usable as a Stars name",
                          "channel [Lamp.Two words] skipped: not usable as a Stars name",
                          "channel [SlitDrv.Width] listed twice; the first row counts"}));
    // Bad.Drv had no other row and so gets no node, while Lamp keeps its place through its Power
    // row.
    QCOMPARE(sim.relay()->nodeNames(), QStringList({"SlitDrv", "FilterDrv", "Lamp", "Stage"}));
    // A dot is allowed in a channel name, as c.d shows, but not in a driver name, as Bad.Drv
    // shows.
    QCOMPARE(sim.node("Stage")->channelNames(), QStringList({"c.d", "e"}));
    // This is a list of one empty name, not an empty list: the row without a channel name still
    // makes a channel.
    QCOMPARE(sim.node("FilterDrv")->channelNames(), QStringList({""}));
}

void TestSimOptions::keyFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("keys");
    // The final line end closes the last key and does not add an empty one; the next row gives the
    // same keys without it.
    QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList({"a", "b"});
    QTest::newRow("CRLF, no final line end") << QByteArray("a\r\nb") << QStringList({"a", "b"});
    QTest::newRow("spaces simplified")
        << QByteArray("  x   y \n\tz\n") << QStringList({"x y", "z"});
    // The position of a key counts, since the challenge picks it by index. Dropping the empty line
    // would move c from index 2 to 1, and a peer with the same file would then use a different
    // key.
    QTest::newRow("empty line kept") << QByteArray("a\n\nc\n") << QStringList({"a", "", "c"});
    QTest::newRow("UTF-8") << QByteArray("schl\xc3\xbcssel\n") << QStringList({"schlüssel"});
}

void TestSimOptions::keyFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, keys);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("k.key")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing flushes the content, which readKeyFile then reads through a handle of its own.
    file.close();
    QStringList got;
    QString error;
    QVERIFY(Simulator::readKeyFile(file.fileName(), got, error));
    QCOMPARE(got, keys);
}

void TestSimOptions::keyProblemsStopTheStart_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("error");
    // The error column holds only the words before the file name, as the path is not known until
    // the temporary directory exists.
    QTest::newRow("missing") << QByteArray() << false << "cannot open key file ";
    QTest::newRow("empty") << QByteArray() << true << "key file ";
    // Empty lines are kept as keys when others have text, but a file with nothing else counts as
    // holding no key.
    QTest::newRow("blank lines only") << QByteArray("\n  \n") << true << "key file ";
}

void TestSimOptions::keyProblemsStopTheStart()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("k.key"));
    // The inner scope closes and flushes the file before the simulator opens it.
    if (exists) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    SimOptions options;
    options.port = 0;
    options.keysFile = name;
    options.probeAnswer = false;
    Simulator sim(options);
    QVERIFY(!sim.start());
    QVERIFY2(sim.errorString().startsWith(error + name), qPrintable(sim.errorString()));
    // Read as: if the file exists, the message ends this way. A missing file ends with the
    // system's reason instead.
    QVERIFY(!exists || sim.errorString().endsWith(QStringLiteral(" holds no key")));
}

void TestSimOptions::examplesMakeDevices()
{
    SimOptions options;
    options.port = 0;
    options.keysFile = kExamples + QStringLiteral("/kLindo.key");
    options.modesFile = kExamples + QStringLiteral("/modes.csv");
    options.initialMode = QStringLiteral("Low");
    options.probeAnswer = false;
    Simulator sim(options);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // A warning would mean that an example row had been skipped or was listed twice.
    QVERIFY(sim.warnings().isEmpty());
    // Nodes come in the order in which their drivers first appear in the mode file.
    QCOMPARE(sim.relay()->nodeNames(),
             QStringList({"ShutterDrv", "SlitDrv", "MirrorDrv", "FilterDrv"}));
    QCOMPARE(sim.node("MirrorDrv")->channelNames().size(), 6);
    // Taken from the Low column, which proves that the initial mode was applied: without a value
    // for the mode a channel starts at 0, as the next check shows.
    QCOMPARE(sim.node("MirrorDrv")->value("Roll"), QStringLiteral("-1.25"));
    // Not used in Low: the default start value.
    QCOMPARE(sim.node("FilterDrv")->value("Atten"), QStringLiteral("0"));

    // The same file is read once more without a simulator, to check the modes and the row count
    // directly.
    SimModes modes;
    QString error;
    QVERIFY(readSimModes(options.modesFile, modes, error));
    QCOMPARE(modes.modeNames, QStringList({"Standby", "Low", "High"}));
    QCOMPARE(modes.rows.size(), 11);
}

// The example file reads back through the program's reader and writer to the
// same bytes, so it is exactly what the program itself would save.
void TestSimOptions::exampleModesAreWriterOutput()
{
    QFile file(kExamples + QStringLiteral("/modes.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    // readAll left the position at the end, so without going back the reader would find nothing.
    QVERIFY(file.seek(0));
    const ModesFileData data = readModesData(&file);
    const QList<ModeColumn> modes = selectModes(data);
    QCOMPARE(modes.size(), 3);
    // The rows are selected for the number of modes found, so that rows and mode columns fit
    // together when they are written.
    ModesFileContent content{modes, selectDefRows(data, static_cast<int>(modes.size()))};
    QByteArray written;
    QVERIFY(composeModesFile(content, &written));
    // The file was opened without text translation, so differences in line ends or quoting count
    // as well.
    QCOMPARE(written, original);
}

QTEST_GUILESS_MAIN(TestSimOptions)
#include "test_simoptions.moc"
