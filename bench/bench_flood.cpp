// Flood: the window at 1000 channels while a node that REMOTE_CONTROL does not name
// sends 160,000 "PlanChange" lines at once. Timed meanwhile: a click on a mode's
// select button, from the moment it is posted to the event loop until its work is
// done (what the operator waits for), and, under a second such burst, a mode change
// from its click until Idle, against the same change without the flood. Each is
// counted only while the burst's answers are still coming.

#include "benchutil.h"

#include "app/body.h"
#include "stars/stars.h"

#include <QPushButton>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace bench;

namespace {

constexpr int kTimeoutMs = 300000;
constexpr int kFloodLines = 160000;
constexpr int kChannels = 1000;
constexpr int kClicks = 5;
// The flood's thread gives up after this long, whatever came back.
constexpr int kFloodLimitMs = 120000;
const QByteArray kFlooder = "Flooder";

// A node on a blocking socket of its own thread: logs in, writes every line of a burst
// at once, and reads the answers until all bursts' have come or its time is up.
class Flooder
{
public:
    explicit Flooder(int bursts) : expected(bursts * kFloodLines) {}

    bool start(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return false;
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const QByteArray challenge = readLine();
        const QByteArray key = keys().at(challenge.trimmed().toInt() % keys().size()).toLatin1();
        if (!writeAll(kFlooder + ' ' + key + '\n') || !readLine().startsWith("System>Flooder Ok:"))
            return false;
        reader = std::thread([this] { readAnswers(); });
        return true;
    }

    void burst(const QByteArray &lines)
    {
        if (writer.joinable())
            writer.join();
        writer = std::thread([this, lines] { writeAll(lines); });
    }

    ~Flooder()
    {
        stop = true;
        if (writer.joinable())
            writer.join();
        if (reader.joinable())
            reader.join();
        if (fd >= 0)
            ::close(fd);
    }

    std::atomic<int> answers{0};

private:
    QByteArray readLine()
    {
        QByteArray line;
        char c = 0;
        while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
            line += c;
        return line;
    }

    bool writeAll(const QByteArray &bytes)
    {
        qsizetype at = 0;
        while (at < bytes.size() && !stop) {
            const ssize_t n =
                ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += n;
        }
        return at == bytes.size();
    }

    void readAnswers()
    {
        QElapsedTimer clock;
        clock.start();
        char buffer[65536];
        while (!stop && answers < expected && clock.elapsed() < kFloodLimitMs) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answers += int(std::count(buffer, buffer + n, '\n'));
        }
    }

    const int expected;
    int fd = -1;
    std::atomic<bool> stop{false};
    std::thread reader;
    std::thread writer;
};

// From the click's posting until the work its handlers do is done, in ms: the select
// sets every to-be cell then. Its repaint follows on the next turns, as the flood's.
double postedClickMs(QPushButton *button)
{
    qint64 done = 0;
    // Connected after the window's own handlers, so called once they are done.
    const QMetaObject::Connection seen =
        QObject::connect(button, &QPushButton::clicked, [&done] { done = nowNs(); });
    const qint64 start = nowNs();
    QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
    waitFor([&done] { return done != 0; }, kTimeoutMs);
    QObject::disconnect(seen);
    flushEvents();
    return done != 0 ? double(done - start) / 1e6 : -1;
}

// A change to mode from a posted click until Idle, in ms.
double changeMs(Window &window, int mode)
{
    window.button(1, kFirstModeColumn + mode)->click();
    flushEvents();
    QString outcome;
    const QMetaObject::Connection ended = QObject::connect(
        window.body.get(), &Body::changeStateChanged, [&outcome](int state, const QString &how) {
            if (state == Body::Idle)
                outcome = how;
        });
    const qint64 start = nowNs();
    QMetaObject::invokeMethod(window.modeChange, &QPushButton::click, Qt::QueuedConnection);
    waitFor([&outcome] { return !outcome.isEmpty(); }, kTimeoutMs);
    const qint64 end = nowNs();
    QObject::disconnect(ended);
    return outcome == QLatin1String("completed") ? double(end - start) / 1e6 : -1;
}

} // namespace

class BenchFlood : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clickAndChangeUnderFlood();
};

void BenchFlood::clickAndChangeUnderFlood()
{
    const QList<GenChannel> channels = generateChannels(kChannels);
    Window window;
    std::unique_ptr<RelayHost> relayHost;
    const QString error = window.openOnRelay(channels, relayHost, kTimeoutMs);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Alone: modes 1 and 0 in turn, so that every channel moves every time.
    QList<double> alone;
    for (int rep = 0; rep < 3; ++rep) {
        alone.append(changeMs(window, 1 - rep % 2));
        QVERIFY(alone.last() > 0);
    }
    QCOMPARE(window.body->currentChangeState(), int(Body::Idle));
    QList<double> clicksAlone;
    for (int i = 0; i < kClicks; ++i)
        clicksAlone.append(postedClickMs(window.button(1, kFirstModeColumn + 2 + i % 2)));

    const QString mode = window.body->modeNames().value(1);
    QByteArray lines;
    const QByteArray line = kFlooder + ">kLindo PlanChange " + mode.toLatin1() + '\n';
    lines.reserve(line.size() * kFloodLines);
    for (int i = 0; i < kFloodLines; ++i)
        lines += line;
    Flooder flooder(2);
    QVERIFY(flooder.start(relayHost->port()));
    flooder.burst(lines);
    QVERIFY(waitFor([&flooder] { return flooder.answers > 1000; }, kTimeoutMs));

    QList<double> clicks;
    for (int i = 0; i < kClicks; ++i)
        clicks.append(postedClickMs(window.button(1, kFirstModeColumn + 2 + i % 2)));
    const int answersAfterClicks = flooder.answers;
    QVERIFY(waitFor([&flooder] { return flooder.answers >= kFloodLines; }, kTimeoutMs));

    // The second burst, for the change: the select clicks left mode 0 selected.
    flooder.burst(lines);
    QVERIFY(waitFor([&flooder] { return flooder.answers > kFloodLines + 1000; }, kTimeoutMs));
    const int answersBeforeChange = flooder.answers - kFloodLines;
    // The changes alone ended in mode 1: back to mode 0, so that every channel moves
    // (a click with nothing to move starts no change at all).
    const double flooded = changeMs(window, 0);
    QVERIFY(flooded > 0);
    const int answersAfterChange = flooder.answers - kFloodLines;
    QVERIFY(waitFor([&flooder] { return flooder.answers >= 2 * kFloodLines; }, kTimeoutMs));
    QVERIFY(window.stars->isConnected());

    const double worstClick = *std::max_element(clicks.cbegin(), clicks.cend());
    const double ratio = flooded / median(alone);
    const bool during = answersAfterClicks < kFloodLines && answersAfterChange < kFloodLines;
    report(QStringLiteral("flood"), kChannels,
           QStringLiteral("select under a PlanChange flood: %1 ms (worst of %2)")
               .arg(num(worstClick))
               .arg(kClicks),
           QStringLiteral("| median %1 ms, alone %9 ms, %10 of %7 flood answers by the last "
                          "| change %2 ms, alone %3 ms %4 | flood answers %5 to %6 of %7 "
                          "during the change %8")
               .arg(num(median(clicks)))
               .arg(num(flooded))
               .arg(num(median(alone)))
               .arg(ratioPart(ratio, 2.0))
               .arg(answersBeforeChange)
               .arg(answersAfterChange)
               .arg(kFloodLines)
               .arg(targetPart(worstClick <= 100 && ratio <= 2.0 && during,
                               QStringLiteral("select <= 100 ms, change <= 2x alone, "
                                              "flood still coming")))
               .arg(num(median(clicksAlone)))
               .arg(answersAfterClicks));
}

QTEST_MAIN(BenchFlood)
#include "bench_flood.moc"
