// Mode change: N channels on simulated devices that move at once (zero move
// time), from the click on "ModeChange_" until the change is back to Idle; the
// modes 1 and 0 in turn, so that every channel moves every time.
// Baseline: as many round trips (a command and its reply) through the same relay
// as the change moves channels, made one after the other by a bare client.
// Per-batch turnaround, inside Quarvel: from taking the last line of the read that
// carries the last report of a batch to writing the next batch's first "SetValue".
// Both are observed through the Stars panel's own signals, which it emits right
// after taking each line from the socket (vlog, turned on for this; the lines of a
// read are taken before any is handled) and right after writing a command (sendingAskToStars).

#include "benchutil.h"

#include "app/body.h"
#include "modes/def.h"
#include "stars/stars.h"

#include <QPushButton>
#include <QTcpSocket>
#include <QTest>

using namespace bench;

namespace {

constexpr int kTimeoutMs = 300000;
const QString kBare = QStringLiteral("bare");

int repetitions(int n)
{
    return n <= 100 ? 9 : n <= 1000 ? 5 : 3;
}

// A client with nothing but a socket: logs in, then sends each command only
// once the reply to the one before has arrived.
class BareClient : public QObject
{
public:
    bool login(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        connect(&socket, &QTcpSocket::readyRead, this, [this] { readLines(); });
        return waitFor([this] { return loggedIn; }, kTimeoutMs);
    }

    // Round trips to the addresses in turn; the time they took, in ns.
    qint64 roundTrips(const QStringList &addresses)
    {
        targets = addresses;
        next = 0;
        replies = 0;
        const qint64 start = nowNs();
        sendNext();
        waitFor([this] { return replies == targets.size(); }, kTimeoutMs);
        return replies == targets.size() ? nowNs() - start : -1;
    }

private:
    void sendNext()
    {
        if (next < targets.size())
            socket.write(
                (kBare + u'>' + targets.at(next++) + QStringLiteral(" GetValue\n")).toLatin1());
    }

    void readLines()
    {
        while (socket.canReadLine()) {
            const QByteArray line = socket.readLine();
            if (!loggedIn) {
                if (line.startsWith("System>" + kBare.toLatin1() + " Ok:"))
                    loggedIn = true;
                else
                    socket.write(
                        (kBare + u' ' + keys().at(line.trimmed().toInt() % keys().size()) + u'\n')
                            .toLatin1());
                continue;
            }
            if (line.contains(" @GetValue ")) {
                ++replies;
                sendNext();
            }
        }
    }

    QTcpSocket socket;
    bool loggedIn = false;
    QStringList targets;
    int next = 0;
    int replies = 0;
};

} // namespace

class BenchModeChange : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void modeChange();
};

void BenchModeChange::modeChange()
{
    for (const int n : sizes()) {
        const QList<GenChannel> channels = generateChannels(n);
        Window window;
        std::unique_ptr<RelayHost> relayHost;
        const QString error = window.openOnRelay(channels, relayHost, kTimeoutMs);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        RelayHost &host = *relayHost;

        qint64 lastRead = 0;
        bool readSinceSetValue = false;
        int setValues = 0;
        int batches = 0;
        QList<double> turnaroundNs;
        // The lines sent are in the verbose log too; only those taken count.
        window.stars->setVerbose(true);
        // The commands sent and the events taken are watched on the signals.
        window.stars->setEmitEveryMessage(true);
        connect(window.stars, &Stars::vlog, this, [&](const QString &line) {
            if (!line.startsWith(QLatin1String("msg from stars[")))
                return;
            lastRead = nowNs();
            readSinceSetValue = true;
        });
        connect(window.stars, &Stars::sendingAskToStars, this, [&](const QString &line) {
            if (!line.contains(QStringLiteral(" SetValue ")))
                return;
            const qint64 now = nowNs();
            ++setValues;
            if (readSinceSetValue)
                turnaroundNs.append(double(now - lastRead));
            readSinceSetValue = false;
        });
        // The batches as the change sends them: a read handed on in turns may let two go
        // out from the lines that one read brought.
        window.body->setBatchAddressesWanted(true);
        connect(window.body.get(), &Body::batchSent, this, [&] { ++batches; });
        bool idle = false;
        qint64 idleAt = 0;
        connect(window.body->engine(), &ChangeEngine::sigFinishedModeChange, this, [&] {
            idle = true;
            idleAt = nowNs();
        });
        int valueEvents = 0;
        connect(window.stars, &Stars::anyEvent, this, [&](const AMsg &msg) {
            if (msg.cmdId == CmdChangedValue)
                ++valueEvents;
        });

        QList<double> changeNs;
        int mode = 0;
        for (int rep = 0; rep < repetitions(n); ++rep) {
            mode = rep % 2 == 0 ? 1 : 0;
            window.button(1, kFirstModeColumn + mode)->click();
            flushEvents();
            idle = false;
            setValues = 0;
            valueEvents = 0;
            const int batchesBefore = batches;
            readSinceSetValue = false;
            const qint64 start = nowNs();
            window.modeChange->click();
            QVERIFY(waitFor([&] { return idle; }, kTimeoutMs));
            changeNs.append(double(idleAt - start));
            QCOMPARE(setValues, n);
            QCOMPARE(batches - batchesBefore, batchCount(channels));
            // The last batch's values arrive after its busy reports: wait for them.
            QVERIFY(waitFor([&] { return valueEvents >= n; }, kTimeoutMs));
            flushEvents();
        }
        // Every channel holds its target value (its cells show it once its row is in view).
        const QList<Def *> &defs = window.body->definitions().defs;
        QCOMPARE(defs.size(), n);
        for (int i = 0; i < n; ++i)
            QCOMPARE(defs.at(i)->currentText(), channels.at(i).values.at(mode));

        BareClient bare;
        QVERIFY(bare.login(host.port()));
        QStringList addresses;
        for (const GenChannel &c : channels)
            addresses.append(c.address);
        QList<double> bareNs;
        for (int rep = 0; rep < repetitions(n); ++rep) {
            const qint64 ns = bare.roundTrips(addresses);
            QVERIFY(ns > 0);
            bareNs.append(double(ns));
        }

        const double ms = median(changeNs) / 1e6;
        const double bareMs = median(bareNs) / 1e6;
        const double ratio = ms / bareMs;
        QString extra =
            QStringLiteral("| %1 batches, median of %2 | baseline (%3 bare round trips) "
                           "%4 ms | ratio %5")
                .arg(batchCount(channels))
                .arg(changeNs.size())
                .arg(n)
                .arg(num(bareMs))
                .arg(num(ratio));
        if (n == 1000)
            extra += u' ' + targetPart(ratio <= 2, QStringLiteral("ratio <= 2"));
        report(QStringLiteral("modechange"), n, QStringLiteral("click to Idle: %1 ms").arg(num(ms)),
               extra);

        const double turnaroundUs = median(turnaroundNs) / 1e3;
        const double p95Us = percentile(turnaroundNs, 0.95) / 1e3;
        const double maxUs = percentile(turnaroundNs, 1.0) / 1e3;
        QString turnExtra = QStringLiteral("| 95th percentile %1 us, max %2 us, %3 batches")
                                .arg(num(p95Us))
                                .arg(num(maxUs))
                                .arg(turnaroundNs.size());
        if (n == 1000)
            turnExtra += u' ' + targetPart(p95Us < 1000, QStringLiteral("95th percentile < 1 ms"));
        report(QStringLiteral("modechange"), n,
               QStringLiteral("per-batch turnaround: median %1 us").arg(num(turnaroundUs)),
               turnExtra);
    }
}

QTEST_MAIN(BenchModeChange)
#include "bench_modechange.moc"
