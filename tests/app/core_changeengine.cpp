// The mode change without the window: the channels, a Stars client and the change
// engine, on the bundled relay with a scripted device node, in a QCoreApplication:
// the core needs no widget and links none.

#include "app/changeengine.h"
#include "app/changeplan.h"
#include "app/config.h"
#include "app/journal.h"
#include "modes/channeltable.h"
#include "modes/def.h"
#include "modes/defs.h"
#include "sim/relay.h"
#include "stars/starsclient.h"
#include "tests/support/starspeer.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kWait = 10000;
const QStringList kKeys = {QStringLiteral("k0"), QStringLiteral("k1"), QStringLiteral("k2")};
const QString kDevice = QStringLiteral("Dev");

// One channel of the fixture: group, channel of the device node, and its value in
// each of the modes Low and High.
struct Row
{
    QString group;
    QString ch;
    QString low;
    QString high;
};

// Dev.1 and Dev.2 form the batch of group A, Dev.3 one of group B; every channel
// stands at 0 (mode Low) until a change moves it.
const QList<Row> kRows = {
    {QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
    {QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("2")},
    {QStringLiteral("B"), QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("3")}};

void resetConfig()
{
    config.keys.clear();
    config.values.clear();
    config.upperKeys.clear();
    config.upperValues.clear();
}

// The relay, the device node, the client logged in and the channels read: what the
// window would have built, without it.
struct Core
{
    explicit Core(const QString &journalPath, const QList<Row> &rows = kRows,
                  const QString &verifySeconds = QStringLiteral("5"))
    {
        resetConfig();
        config.addEntry(QStringLiteral("CHANGE_JOURNAL"), journalPath);
        config.addEntry(QStringLiteral("CHANGE_VERIFY_TIMEOUT"), verifySeconds);
        relay.setKeys(kKeys);
        relayOk = relay.listen(QHostAddress::LocalHost, 0);
        device = std::make_unique<StarsPeer>(kDevice, kKeys);
        for (const Row &row : rows)
            device->setValue(kDevice + u'.' + row.ch, QStringLiteral("0"));

        defs.setStars(&client);
        for (const Row &row : rows) {
            auto *def =
                new Def(&client, row.ch, QStringLiteral("ch") + row.ch, row.group, kDevice, row.ch);
            defs.defs.append(def);
            defs.addToNode(def);
            def->addModeVal(row.low);
            def->addModeVal(row.high);
        }
        engine = std::make_unique<ChangeEngine>(&defs, &client);
        engine->channelsLoaded({QStringLiteral("Low"), QStringLiteral("High")});
        QObject::connect(&client, &StarsClient::starsIsNotReady, engine.get(),
                         &ChangeEngine::connectionLost);
        engine->setBatchAddressesWanted(true);
    }
    ~Core()
    {
        engine.reset();
        resetConfig();
    }

    // Logs in the device and the client, and waits until every channel has its value.
    bool start()
    {
        if (!relayOk || !device->login(relay.serverPort()))
            return false;
        client.setHost(QStringLiteral("127.0.0.1"));
        client.setPort(relay.serverPort());
        client.setName(QStringLiteral("kLindo"));
        client.setKeyFile(keyFile);
        client.connectToStars();
        return QTest::qWaitFor(
            [this] {
                for (const Def *def : std::as_const(defs.defs)) {
                    if (def->valueReads == 0)
                        return false;
                }
                return client.isConnected();
            },
            kWait);
    }

    // The device reports every channel of the batch sent last as done moving.
    void reportLastBatch(const QSignalSpy &sent)
    {
        for (const QString &address : sent.last().at(0).toStringList())
            device->sendEvent(address, QStringLiteral("ChangedIsBusy 0"));
    }

    QString keyFile;
    Relay relay;
    bool relayOk = false;
    std::unique_ptr<StarsPeer> device;
    StarsClient client;
    Defs defs;
    // Declared after defs, so that it goes first.
    std::unique_ptr<ChangeEngine> engine;
};

QStringList eventsOf(const JournalChange &change)
{
    QStringList events;
    for (const JournalEvent &event : change.events)
        events.append(journalEventName(event.kind) + u' ' + event.address + u' ' + event.to + u' ' +
                      event.detail);
    return events;
}

} // namespace

class TestChangeEngineCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void runsAChangeToItsEnd();
    void startsNothing_data();
    void startsNothing();
    void endsEarly_data();
    void endsEarly();
    void refusedValueEndsTheChange_data();
    void refusedValueEndsTheChange();
    void tolerance_data();
    void tolerance();

private:
    QString writeKeyFile();
    std::unique_ptr<QTemporaryDir> dir;
};

void TestChangeEngineCore::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

QString TestChangeEngineCore::writeKeyFile()
{
    const QString path = dir->filePath(QStringLiteral("kLindo.key"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(kKeys.join(u'\n').toUtf8() + '\n');
    return path;
}

// Selecting High and starting: two batches on the wire in file order, each let go by
// its busy reports, the values checked, Idle "completed", every step in the journal.
void TestChangeEngineCore::runsAChangeToItsEnd()
{
    const QString journal = dir->filePath(QStringLiteral("changes.csv"));
    Core core(journal);
    core.keyFile = writeKeyFile();
    QVERIFY(core.start());
    QCOMPARE(core.engine->planner().matchingMode(), -1); // no match counter is given
    QCOMPARE(core.engine->planner().planForMode(1).batches.size(), 2);

    QSignalSpy states(core.engine.get(), &ChangeEngine::changeStateChanged);
    QSignalSpy sent(core.engine.get(), &ChangeEngine::batchSent);
    QSignalSpy reported(core.engine.get(), &ChangeEngine::batchReported);
    core.engine->setChangeStarter(QStringLiteral("core test"));
    core.engine->selectMode(1);
    QCOMPARE(core.defs.defs.at(2)->toBeText(), QStringLiteral("3"));
    core.engine->toggle();
    QCOMPARE(core.engine->lastStart().kind, ChangeEngine::StartResult::Started);
    QCOMPARE(core.engine->state(), int(ChangeEngine::Running));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toStringList(), QStringList({"Dev.1", "Dev.2"}));

    // The second batch waits for the first one's reports.
    QVERIFY(core.device->barrier());
    QCOMPARE(core.device->commands(QStringLiteral("SetValue")),
             QStringList({"Dev.1 SetValue 1", "Dev.2 SetValue 2"}));
    core.reportLastBatch(sent);
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 2, kWait);
    QCOMPARE(sent.at(1).at(0).toStringList(), QStringList({"Dev.3"}));
    core.reportLastBatch(sent);

    QTRY_COMPARE_WITH_TIMEOUT(core.engine->state(), int(ChangeEngine::Idle), kWait);
    QCOMPARE(reported.count(), 2);
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(0).at(0).toInt(), int(ChangeEngine::Running));
    QCOMPARE(states.at(1).at(0).toInt(), int(ChangeEngine::Idle));
    QCOMPARE(states.at(1).at(1).toString(), QStringLiteral("completed"));
    QCOMPARE(core.engine->batchesSent(), 2);
    QCOMPARE(core.engine->channelsSent(), 3);
    QVERIFY(!core.engine->lastChangeUnrecorded());

    const JournalChange change = lastChangeInJournal(
        journal, {QStringLiteral("Dev.1"), QStringLiteral("Dev.2"), QStringLiteral("Dev.3")});
    QVERIFY(change.found());
    QVERIFY(change.events.first().by.startsWith(QStringLiteral("core test ")));
    QCOMPARE(change.events.first().to, QStringLiteral("High"));
    QCOMPARE(eventsOf(change),
             QStringList({"start  High ", "sent Dev.1 1 ", "sent Dev.2 2 ", "reported Dev.1  0",
                          "reported Dev.2  0", "sent Dev.3 3 ", "reported Dev.3  0",
                          "verified Dev.1 1 reached", "verified Dev.2 2 reached",
                          "verified Dev.3 3 reached", "end   completed"}));
}

// A start that sends nothing leaves the engine Idle, says why, and writes no journal.
void TestChangeEngineCore::startsNothing_data()
{
    // Two rows of Dev.1 asking for 1 and 5 in High, instead of the fixture's rows.
    QTest::addColumn<bool>("clash");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");

    QTest::newRow("already there")
        << false << 0 << int(ChangeEngine::StartResult::NothingToMove)
        << QStringLiteral("Nothing to move: every channel in use is at its to-be value.");
    QTest::newRow("one address, two values")
        << true << 1 << int(ChangeEngine::StartResult::Refused)
        << QStringLiteral("Mode change refused: Dev.1 is listed twice with different to-be "
                          "values (1, 5).");
}

void TestChangeEngineCore::startsNothing()
{
    QFETCH(bool, clash);
    QFETCH(int, mode);
    QFETCH(int, kind);
    QFETCH(QString, text);

    const QString journal = dir->filePath(QStringLiteral("changes.csv"));
    const QList<Row> clashing = {
        {QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("B"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("5")}};
    Core core(journal, clash ? clashing : kRows);
    core.keyFile = writeKeyFile();
    QVERIFY(core.start());
    QSignalSpy states(core.engine.get(), &ChangeEngine::changeStateChanged);
    QSignalSpy log(core.engine.get(), &ChangeEngine::log);
    core.engine->setChangeStarter(QStringLiteral("core test"));
    core.engine->selectMode(mode);
    core.engine->toggle();

    QCOMPARE(int(core.engine->lastStart().kind), kind);
    QCOMPARE(core.engine->lastStart().text, text);
    QCOMPARE(core.engine->idleNotice(), core.engine->lastStart().text);
    QCOMPARE(core.engine->state(), int(ChangeEngine::Idle));
    QCOMPARE(states.count(), 0);
    QVERIFY(!log.isEmpty());
    QCOMPARE(log.last().at(0).toString(), core.engine->lastStart().text);
    QVERIFY(core.device->barrier());
    QVERIFY(core.device->commands(QStringLiteral("SetValue")).isEmpty());
    QVERIFY(!QFile::exists(journal));
}

// A change ended before its end: a stop after the batch awaited, an abandon naming the
// channels that never reported, a lost connection. Nothing of the second batch goes out.
void TestChangeEngineCore::endsEarly_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("line");

    QTest::newRow("stop") << "stop"
                          << "stopped" << QString();
    QTest::newRow("abandon") << "abandon"
                             << "abandoned"
                             << "Mode change abandoned: no report from Dev.1, Dev.2.";
    QTest::newRow("connection lost")
        << "lost"
        << "not connected"
        << "Mode change stopped: the connection to Stars was lost while waiting for Dev.1, "
           "Dev.2. Those devices may still be moving.";
}

void TestChangeEngineCore::endsEarly()
{
    QFETCH(QString, how);
    QFETCH(QString, outcome);
    QFETCH(QString, line);

    Core core(dir->filePath(QStringLiteral("changes.csv")));
    core.keyFile = writeKeyFile();
    QVERIFY(core.start());
    QSignalSpy states(core.engine.get(), &ChangeEngine::changeStateChanged);
    QSignalSpy sent(core.engine.get(), &ChangeEngine::batchSent);
    QSignalSpy log(core.engine.get(), &ChangeEngine::log);
    core.engine->selectMode(1);
    core.engine->toggle();
    QCOMPARE(sent.count(), 1);

    if (how == QLatin1String("lost")) {
        // A second call closes the connection that the first one opened.
        core.client.connectToStars();
    } else {
        core.engine->toggle();
        QCOMPARE(core.engine->state(), int(ChangeEngine::StopRequested));
        if (how == QLatin1String("stop"))
            core.reportLastBatch(sent);
        else
            core.engine->toggle();
    }
    QTRY_COMPARE_WITH_TIMEOUT(core.engine->state(), int(ChangeEngine::Idle), kWait);
    QCOMPARE(states.last().at(1).toString(), outcome);
    QCOMPARE(sent.count(), 1);
    if (!line.isEmpty()) {
        QStringList lines;
        for (const QList<QVariant> &args : std::as_const(log))
            lines.append(args.at(0).toString());
        QVERIFY2(lines.contains(line), qPrintable(lines.join(u'\n')));
    }
    if (how != QLatin1String("lost")) {
        QVERIFY(core.device->barrier());
        QCOMPARE(core.device->commands(QStringLiteral("SetValue")).size(), 2);
    }
    QVERIFY(core.engine->batchAwaited().isEmpty());
}

// A SetValue of the first batch answered with an error: that channel waits no more,
// the batch ends with its other channel's report (before or after the error), and
// the change stops there, refused, with the device's text in the log and the journal.
void TestChangeEngineCore::refusedValueEndsTheChange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("errorLast");

    QTest::newRow("out of range, then the report") << "Er: out of range" << false;
    QTest::newRow("interlocked, after the report") << "Er: interlocked, in local mode." << true;
    // No plain line: the error is heard all the same, its text kept as sent.
    QTest::newRow("quoted") << "Er: \"Width\" is locked." << false;
    QTest::newRow("not ASCII") << QStringLiteral("Er: 範囲外です") << true;
    QTest::newRow("two spaces") << "Er:  local mode." << false;
}

void TestChangeEngineCore::refusedValueEndsTheChange()
{
    QFETCH(QString, text);
    QFETCH(bool, errorLast);

    const QString journal = dir->filePath(QStringLiteral("changes.csv"));
    Core core(journal);
    core.keyFile = writeKeyFile();
    QVERIFY(core.start());
    QSignalSpy states(core.engine.get(), &ChangeEngine::changeStateChanged);
    QSignalSpy sent(core.engine.get(), &ChangeEngine::batchSent);
    QSignalSpy log(core.engine.get(), &ChangeEngine::log);
    core.engine->selectMode(1);
    core.engine->toggle();
    QCOMPARE(sent.count(), 1);
    QVERIFY(core.device->barrier());

    const QByteArray refusal = (QStringLiteral("Dev.1>kLindo @SetValue ") + text + u'\n').toUtf8();
    if (!errorLast)
        core.device->sendRaw(refusal);
    core.device->sendEvent(QStringLiteral("Dev.2"), QStringLiteral("ChangedIsBusy 0"));
    if (errorLast) {
        // The batch still waits for Dev.1, which never reports.
        QVERIFY(core.device->roundTrip());
        QTRY_COMPARE_WITH_TIMEOUT(core.engine->batchAwaited(), QStringList({"Dev.1"}), kWait);
        QCOMPARE(core.engine->state(), int(ChangeEngine::Running));
        core.device->sendRaw(refusal);
    }
    QTRY_COMPARE_WITH_TIMEOUT(core.engine->state(), int(ChangeEngine::Idle), kWait);
    QCOMPARE(states.last().at(1).toString(), QStringLiteral("refused"));
    QCOMPARE(core.engine->lastOutcome(), QStringLiteral("refused"));
    QCOMPARE(core.engine->refusedChannels(), QStringList({"Dev.1"}));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(core.engine->batchesSent(), 1);
    QCOMPARE(core.engine->channelsSent(), 2);
    QVERIFY(core.device->barrier());
    QCOMPARE(core.device->commands(QStringLiteral("SetValue")),
             QStringList({"Dev.1 SetValue 1", "Dev.2 SetValue 2"}));

    // The refusal in red; the end names the channel and counts what was sent.
    QStringList lines;
    qsizetype refusedAt = -1;
    for (const QList<QVariant> &args : std::as_const(log)) {
        const QString said = text.endsWith(u'.') ? text : text + u'.';
        if (args.at(0).toString() == QStringLiteral("Dev.1 refused 1: ") + said) {
            refusedAt = lines.size();
            QCOMPARE(args.at(1).value<LogTone>(), LogTone::Alert);
        }
        lines.append(args.at(0).toString());
    }
    QVERIFY2(refusedAt >= 0, qPrintable(lines.join(u'\n')));
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^Mode change refused \\(Dev\\.1\\): 2 of 3 channels in 1 "
                                "of 2 batches, \\d+\\.\\d s\\.$"))
                 .match(lines.last())
                 .hasMatch(),
             qPrintable(lines.last()));
    QCOMPARE(log.last().at(1).value<LogTone>(), LogTone::Alert);

    const JournalChange change = lastChangeInJournal(
        journal, {QStringLiteral("Dev.1"), QStringLiteral("Dev.2"), QStringLiteral("Dev.3")});
    QVERIFY(change.found());
    const QString refusedLine = QStringLiteral("refused Dev.1 1 ") + text;
    QCOMPARE(eventsOf(change),
             errorLast ? QStringList({"start  High ", "sent Dev.1 1 ", "sent Dev.2 2 ",
                                      "reported Dev.2  0", refusedLine, "end   refused"})
                       : QStringList({"start  High ", "sent Dev.1 1 ", "sent Dev.2 2 ", refusedLine,
                                      "reported Dev.2  0", "end   refused"}));
}

QTEST_GUILESS_MAIN(TestChangeEngineCore)
// A device that settles at 0.4999 when sent 0.5: with a tolerance of 0.001 the change
// completes, the High cell matches and a second change finds it already there;
// without one the change ends not reached and the channel would be sent 0.5 again.
void TestChangeEngineCore::tolerance_data()
{
    QTest::addColumn<QString>("tolerance");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("matches");

    QTest::newRow("within 0.001") << "0.001"
                                  << "completed" << true;
    QTest::newRow("none") << ""
                          << "not reached" << false;
    QTest::newRow("zero") << "0"
                          << "not reached" << false;
}

void TestChangeEngineCore::tolerance()
{
    QFETCH(QString, tolerance);
    QFETCH(QString, outcome);
    QFETCH(bool, matches);

    const QList<Row> rows = {
        {QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0.5")}};
    Core core(dir->filePath(QStringLiteral("changes.csv")), rows, QStringLiteral("0.5"));
    core.keyFile = writeKeyFile();
    Def *def = core.defs.defs.first();
    def->setOwnTolerance(tolerance);
    QVERIFY(core.start());
    core.device->takesSetValues = false;
    QSignalSpy states(core.engine.get(), &ChangeEngine::changeStateChanged);
    QSignalSpy sent(core.engine.get(), &ChangeEngine::batchSent);
    core.engine->selectMode(1);
    core.engine->toggle();
    QCOMPARE(sent.count(), 1);
    const QString address = kDevice + QStringLiteral(".1");
    core.device->setValue(address, QStringLiteral("0.4999"));
    core.device->sendEvent(address, QStringLiteral("ChangedValue 0.4999"));
    core.device->sendEvent(address, QStringLiteral("ChangedIsBusy 0"));
    QTRY_COMPARE_WITH_TIMEOUT(core.engine->state(), int(ChangeEngine::Idle), kWait);
    QCOMPARE(states.last().at(1).toString(), outcome);
    QCOMPARE(def->currentText(), QStringLiteral("0.4999"));

    // The High cell's colour, its match, and the plan of the next change to High.
    QCOMPARE(def->matchesMode(1), matches);
    QCOMPARE(ChannelTable::valueColourOf(*def, ChannelTable::FirstModeColumn + 1),
             matches ? ChannelTable::Colour::Equal : ChannelTable::Colour::Different);
    const ChangePlan plan = core.engine->planner().planForMode(1);
    if (matches) {
        QCOMPARE(plan.channelCount(), 0);
        QCOMPARE(plan.skipped.size(), 1);
        QCOMPARE(plan.skipped.first().reason, SkipReason::AlreadyThere);
    } else {
        QCOMPARE(plan.channelCount(), 1);
    }
}

#include "core_changeengine.moc"
