// The run without a window through the widget-free libraries alone: a session over
// its own Stars client loads a mode file, connects to the bundled relay, and --plan
// prints its batches, in a QCoreApplication. The executable links neither QtWidgets
// nor QtGui, so a widget on this path would not link.

#include "app/changeengine.h"
#include "app/config.h"
#include "app/headless.h"
#include "app/session.h"
#include "app/startup.h"
#include "sim/relay.h"
#include "stars/starsclient.h"
#include "tests/support/starspeer.h"

#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {

// Given to the relay, to the device and, through writeFixture, to the client's key file, so that
// the ends of a login work from one list.
const QStringList kKeys = {QStringLiteral("k0"), QStringLiteral("k1")};

// Dev.1 and Dev.2 in group A, Dev.3 in group B, all at 0 (Low); Dev.2 is not used in
// High.
const QByteArray kModes = "MODE_NAME,,,,,,Low,High\n"
                          "DEF_ID,ID,Name,Group,Driver,Ch,L,H\n"
                          "DEF,1,one,A,Dev,1,0,1\n"
                          "DEF,2,two,A,Dev,2,0,NO\n"
                          "DEF,3,three,B,Dev,3,0,3\n";

// config is a global object, so entries added by one test would still be there for the next. The
// four lists are emptied together so that none keeps entries the others have lost. dataRoot is
// left alone; each test sets it for itself.
void resetConfig()
{
    config.keys.clear();
    config.values.clear();
    config.upperKeys.clear();
    config.upperValues.clear();
}

// Standard output into a file for the life of this object.
class CapturedStdout
{
public:
    explicit CapturedStdout(const QString &path)
    {
        // Text buffered so far belongs to the old output; without this flush it would end up in
        // the file, ahead of the captured lines.
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        if (std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "w")) {
            ::dup2(::fileno(file), STDOUT_FILENO);
            // dup2 has made standard output a second descriptor of the same file, so closing this
            // one leaves the file open for writing.
            std::fclose(file);
        }
    }
    ~CapturedStdout()
    {
        // Flushed while the descriptor still leads to the file; after the dup2 below, the last
        // buffered lines would go to the restored output instead.
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }

private:
    int saved = -1;
};

} // namespace

class TestHeadlessCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void planPrintsTheBatches();
    void unknownModeIsRefused();
    void cleanup() { resetConfig(); }

private:
    bool writeFixture(const QTemporaryDir &dir);
};

bool TestHeadlessCore::writeFixture(const QTemporaryDir &dir)
{
    QFile modes(dir.filePath(QStringLiteral("modes.csv")));
    QFile key(dir.filePath(QStringLiteral("kLindo.key")));
    // The files are closed, and so flushed, when the QFile objects go out of scope on return, so a
    // caller can load them at once.
    return modes.open(QIODevice::WriteOnly) && modes.write(kModes) == kModes.size() &&
           key.open(QIODevice::WriteOnly) && key.write(kKeys.join(u'\n').toUtf8() + '\n') > 0;
}

void TestHeadlessCore::planPrintsTheBatches()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFixture(dir));
    Relay relay;
    relay.setKeys(kKeys);
    // Port 0 lets the system choose a free port, so serverPort() is of use to the device and the
    // configuration only after this call.
    QVERIFY(relay.listen(QHostAddress::LocalHost, 0));
    StarsPeer device(QStringLiteral("Dev"), kKeys);
    for (const char *ch : {"Dev.1", "Dev.2", "Dev.3"})
        device.setValue(QLatin1String(ch), QStringLiteral("0"));
    QVERIFY(device.login(relay.serverPort()));

    resetConfig();
    dataRoot = dir.path();
    config.addEntry(QStringLiteral("STARS_IP"), QStringLiteral("127.0.0.1"));
    config.addEntry(QStringLiteral("STARS_PORT"), QString::number(relay.serverPort()));
    config.addEntry(QStringLiteral("KEY_ON_STARS"), dir.filePath(QStringLiteral("kLindo.key")));
    config.addEntry(QStringLiteral("CSV_FILE_LOCATION"), dir.path());
    config.addEntry(QStringLiteral("CHANGE_JOURNAL"), QString());

    StarsClient client;
    applyStarsSetup(client, starsSetupOf(config));
    QCOMPARE(client.port(), relay.serverPort());
    QCOMPARE(client.name(), QStringLiteral("kLindo"));
    Session session(&client);
    // Connected before start(), because the two lines checked below are logged during that call
    // and no event loop runs in between.
    QSignalSpy log(&session, &Session::log);
    session.start();
    QCOMPARE(log.first().at(0).toString(), QStringLiteral("Starting Quarvel"));
    QCOMPARE(log.at(1).at(0).toString(), QStringLiteral("Loaded 3 channels and 2 modes from %1.")
                                             .arg(dir.filePath(QStringLiteral("modes.csv"))));

    HeadlessArgs args;
    args.command = HeadlessCommand::Plan;
    args.mode = QStringLiteral("High");
    args.timeoutSeconds = 10;
    const QString outPath = dir.filePath(QStringLiteral("out.txt"));
    int status = -1;
    {
        CapturedStdout captured(outPath);
        status = runHeadless(session, args);
    }
    QCOMPARE(status, kExitDone);
    QFile out(outPath);
    QVERIFY(out.open(QIODevice::ReadOnly));
    // High asks 1 of Dev.1 and 3 of Dev.3, both at 0, so two channels are sent. They are in groups
    // A and B, which makes two batches. Dev.2 holds NO in that column and is listed as skipped.
    QCOMPARE(QString::fromUtf8(out.readAll()).split(u'\n', Qt::SkipEmptyParts),
             QStringList({"batch 1 (A): 1 Dev.1 0 -> 1", "batch 2 (B): 3 Dev.3 0 -> 3",
                          "skipped (A): 2 Dev.2: Not Use", "2 channels in 2 batches"}));
    // A plan sends no value.
    QVERIFY(device.barrier());
    QVERIFY(device.commands(QStringLiteral("SetValue")).isEmpty());
}

// Told before any connection is waited for.
void TestHeadlessCore::unknownModeIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFixture(dir));
    resetConfig();
    dataRoot = dir.path();
    config.addEntry(QStringLiteral("CSV_FILE_LOCATION"), dir.path());
    config.addEntry(QStringLiteral("CHANGE_JOURNAL"), QString());
    StarsClient client;
    Session session(&client);
    QVERIFY(session.loadModesFile(QStringLiteral("modes.csv")));
    HeadlessArgs args;
    args.command = HeadlessCommand::Apply;
    // The file names the mode "High", and letter case counts, so "high" is an unknown mode.
    args.mode = QStringLiteral("high");
    QCOMPARE(runHeadless(session, args), kExitUsage);
    // A load that fails leaves the modes of the file loaded before it in place, as the names below
    // show.
    QVERIFY(!session.loadModesFile(QStringLiteral("none.csv")));
    QCOMPARE(session.engine()->planner().modeNames(), QStringList({"Low", "High"}));
}

QTEST_GUILESS_MAIN(TestHeadlessCore)
#include "core_headless.moc"
