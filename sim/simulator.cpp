/*
 * Builds a relay with simulated nodes from a SimOptions and can load it with a steady stream of
 * events. The steps of start() rest on one another: keys, then the mode file that creates nodes
 * and channels, then the faults laid on those channels, and only then the listening port, so a bad
 * set-up is found before a client can connect. The probe answer and the flood come last. A step
 * that fails leaves its reason in error and ends the start, while lesser problems go to
 * warningList.
 */
#include "sim/simulator.h"

#include "sim/linelog.h"
#include "sim/probeanswer.h"
#include "sim/relay.h"
#include "sim/simmodes.h"
#include "sim/simnode.h"

#include <QFile>
#include <QHostAddress>
#include <QTextStream>
#include <QTimer>

namespace {

const QString kNotUsed = QStringLiteral("NO");
const QString kNotUsedShown = QStringLiteral("Not Use");
constexpr int kFloodTickMs = 5;

// An empty name passes, since it means the node itself. Blanks and ">" separate the parts of a
// line such as "Dev.ch1>System _ChangedValue 5", so a name must not hold them.
bool isValidChannelName(const QString &ch)
{
    for (const QChar c : ch) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'>' || c == u'"')
            return false;
    }
    return true;
}

} // namespace

Simulator::Simulator(const SimOptions &opts, LineLog *lineLog, QObject *parent)
    : QObject(parent), options(opts), log(lineLog), relayServer(new Relay(this))
{
    relayServer->setLog(log);
    relayServer->setFixedChallenge(options.challenge);
}

Simulator::~Simulator() = default;

// The same reading as the program's: every line is a key, simplified, an
// empty one included, so that both sides count the lines alike.
bool Simulator::readKeyFile(const QString &fileName, QStringList &keys, QString &error)
{
    // Cleared before the file is opened, so a failed read leaves no old keys behind.
    keys.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot open key file %1: %2").arg(fileName, file.errorString());
        return false;
    }
    QTextStream in(&file);
    while (!in.atEnd())
        keys.append(in.readLine().simplified());
    return true;
}

bool Simulator::start()
{
    QStringList keys = options.keys;
    // Keys set directly in the options win, and the key file is then not opened at all.
    if (keys.isEmpty() && !readKeyFile(options.keysFile, keys, error))
        return false;
    // Empty entries stay in the list, so its length proves nothing; at least one entry must hold
    // text.
    bool anyKey = false;
    for (const QString &key : std::as_const(keys))
        anyKey = anyKey || !key.isEmpty();
    if (!anyKey) {
        error = QStringLiteral("key file %1 holds no key").arg(options.keysFile);
        return false;
    }
    relayServer->setKeys(keys);

    if (!loadModes() || !applyFaults())
        return false;

    QHostAddress address;
    // setAddress() reads numeric addresses and looks up no names, so localhost needs its own case
    // and becomes the IPv4 loopback address.
    if (options.host == QLatin1String("localhost"))
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(options.host)) {
        error = QStringLiteral("%1 is no IP address").arg(options.host);
        return false;
    }
    if (!relayServer->listen(address, options.port)) {
        error = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(options.host)
                    .arg(options.port)
                    .arg(relayServer->errorString());
        return false;
    }

    if (options.probeAnswer) {
        probe = new ProbeAnswer(this);
        probe->setLog(log);
        // Has to follow listen(): with port 0 in the options, the number in the text is known only
        // once the relay listens.
        probe->setAnswer(probeText());
        // The relay is useful without the probe answer, so this only warns.
        if (!probe->bind(options.probePort)) {
            warningList.append(QStringLiteral("cannot answer the probe on UDP port %1: %2")
                                   .arg(options.probePort)
                                   .arg(probe->errorString()));
        }
    }
    if (options.floodRate > 0)
        startFlood();
    return true;
}

void Simulator::startFlood()
{
    for (const QString &name : relayServer->nodeNames()) {
        // Names without a SimNode behind them are passed over.
        if (SimNode *simNode = relayServer->simNode(name)) {
            for (const QString &ch : simNode->channelNames())
                floodChannels.append({simNode, ch});
        }
    }
    // Without a channel no timer is made, which also keeps floodTick() from a modulo by zero.
    if (floodChannels.isEmpty())
        return;
    floodTimer = new QTimer(this);
    floodTimer->setTimerType(Qt::PreciseTimer);
    floodTimer->setInterval(kFloodTickMs);
    connect(floodTimer, &QTimer::timeout, this, &Simulator::floodTick);
    floodClock.start();
    floodTimer->start();
}

// Keeps to the rate over time rather than per tick, so late ticks do not lower it;
// after a stall at most a tenth of a second's events go out at once, the rest
// are dropped rather than sent as a burst.
void Simulator::floodTick()
{
    const qint64 elapsedMs = floodClock.elapsed();
    // The clock is not restarted, so the flood ends for good here.
    if (elapsedMs > kFloodDurationMs) {
        floodTimer->stop();
        return;
    }
    // At 1000 events per second, the first 5 ms make 1000 * 5 / 1000 = 5 events due. The product
    // needs 64 bits: 100000 times 900000 ms does not fit an int.
    const qint64 due = qint64(options.floodRate) * elapsedMs / 1000 - floodSent;
    // A rate below 10 divides to 0, so the cap is raised to 1; otherwise such a flood would send
    // nothing.
    const qint64 count = qBound(qint64(0), due, qint64(qMax(1, options.floodRate / 10)));
    for (qint64 i = 0; i < count; ++i) {
        const QPair<SimNode *, QString> &entry = floodChannels.at(floodNext);
        entry.first->reportValue(entry.second);
        // The position carries over between ticks. With 3 channels and 5 events, the next tick
        // begins at the third channel.
        floodNext = (floodNext + 1) % floodChannels.size();
    }
    // Dropped events are counted as sent, or they would fall due again at the next tick. At 1000
    // per second, a stall of 500 ms makes 500 due: 100 go out and floodSent grows by 500.
    floodSent += due > count ? due : count;
}

bool Simulator::loadModes()
{
    if (options.modesFile.isEmpty())
        return true;
    SimModes modes;
    if (!readSimModes(options.modesFile, modes, error))
        return false;
    // Stays -1 when no initial mode is given; each channel then starts at options.initialValue.
    int mode = -1;
    if (!options.initialMode.isEmpty()) {
        mode = findSimMode(modes, options.initialMode);
        if (mode < 0) {
            error =
                QStringLiteral("mode %1 is not in %2").arg(options.initialMode, options.modesFile);
            return false;
        }
    }

    for (const SimChannelRow &row : std::as_const(modes.rows)) {
        const QString address = row.ch.isEmpty() ? row.driver : row.driver + u'.' + row.ch;
        // Channels address their events to System, so no device may take that name. A bad row
        // costs only its own channel and does not stop the start.
        if (!Relay::isValidNodeName(row.driver) || row.driver == QLatin1String("System") ||
            !isValidChannelName(row.ch)) {
            warningList.append(
                QStringLiteral("channel [%1] skipped: not usable as a Stars name").arg(address));
            continue;
        }
        // Rows of one driver share a node, which is made at the first usable row and given its
        // move time once.
        SimNode *simNode = relayServer->simNode(row.driver);
        if (!simNode) {
            simNode = relayServer->addSimNode(row.driver);
            simNode->setMoveTime(options.moveTimeMs, options.steps);
        }
        QString value = options.initialValue;
        if (mode >= 0) {
            // The index is in range because findSimMode() stays below the number of modes and
            // readSimModes() keeps only rows with a value for each. With the cells "3.5" and "NO",
            // mode 0 starts at 3.5 and mode 1 at the initial value.
            const QString cell = row.values.at(mode);
            if (!cell.isEmpty() && cell != kNotUsed && cell != kNotUsedShown)
                value = cell;
        }
        if (!simNode->addChannel(row.ch, value))
            warningList.append(
                QStringLiteral("channel [%1] listed twice; the first row counts").arg(address));
    }
    return true;
}

// Splits at the first dot, so "Dev.a.b" is channel "a.b" of node "Dev", and "Dev" alone is the
// channel with the empty name. ch is written even when the result is null.
SimNode *Simulator::findChannel(const QString &address, QString &ch) const
{
    const qsizetype dot = address.indexOf(u'.');
    SimNode *simNode = relayServer->simNode(dot < 0 ? address : address.left(dot));
    ch = dot < 0 ? QString() : address.mid(dot + 1);
    return simNode && simNode->hasChannel(ch) ? simNode : nullptr;
}

// A fault aimed at a channel that does not exist is a mistake in the test
// set-up, so it stops the start.
bool Simulator::applyFaults()
{
    QString ch;
    // Returns the node and leaves the channel name in ch. The next lookup overwrites ch, so a
    // fault must be set right after its own lookup.
    auto lookup = [this, &ch](const QString &address, const char *option) -> SimNode * {
        SimNode *simNode = findChannel(address, ch);
        if (!simNode)
            error = QStringLiteral("%1 %2: no simulated channel of that name")
                        .arg(QLatin1String(option), address);
        return simNode;
    };
    for (const QString &address : std::as_const(options.neverBusy)) {
        SimNode *simNode = lookup(address, "--never-busy");
        if (!simNode)
            return false;
        simNode->setNeverBusy(ch);
    }
    for (auto it = options.slowReplyMs.cbegin(); it != options.slowReplyMs.cend(); ++it) {
        SimNode *simNode = lookup(it.key(), "--slow-reply");
        if (!simNode)
            return false;
        simNode->setSlowReply(ch, it.value());
    }
    for (const QString &address : std::as_const(options.dropOnSet)) {
        SimNode *simNode = lookup(address, "--drop-on-set");
        if (!simNode)
            return false;
        simNode->setDropOnSet(ch);
    }
    for (auto it = options.stopShort.cbegin(); it != options.stopShort.cend(); ++it) {
        SimNode *simNode = lookup(it.key(), "--stop-short");
        if (!simNode)
            return false;
        simNode->setStopShort(ch, it.value());
    }
    for (auto it = options.refuse.cbegin(); it != options.refuse.cend(); ++it) {
        SimNode *simNode = lookup(it.key(), "--refuse");
        if (!simNode)
            return false;
        simNode->setRefusal(ch, it.value());
    }
    // One channel may carry several faults. SimNode::setValue() decides which comes first,
    // dropOnSet, then refusal, then stayBusy, so the order of these loops affects only which bad
    // address is reported.
    for (const QString &address : std::as_const(options.stayBusy)) {
        SimNode *simNode = lookup(address, "--stay-busy");
        if (!simNode)
            return false;
        simNode->setStayBusy(ch);
    }
    return true;
}

SimNode *Simulator::node(const QString &name) const
{
    return relayServer->simNode(name);
}

quint16 Simulator::port() const
{
    return relayServer->serverPort();
}

QString Simulator::probeText() const
{
    return QStringLiteral("stars-sim %1:%2").arg(options.host).arg(port());
}
