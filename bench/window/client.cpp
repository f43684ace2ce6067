// The plain side of the real-window pass: the files it runs on, and the clients
// that it compares Quarvel with, each a node of the same relay on a bare socket.
//   bench-window-client files N DIR          modes.csv and kLindo.key for N channels
//   bench-window-client batches PORT FILE K  the mode change to mode K as plain batches
//   bench-window-client values PORT FILE     every channel subscribed and read
//   bench-window-client cue PORT             one Hello to Quarvel's node on a cue
//   bench-window-client hello PORT COUNT     Hello round trips to Quarvel's node
// Each prints its figure on standard output and exits non-zero when the work did
// not reach its end state in time.

#include "bench/benchutil.h"

#include "app/changeplan.h"
#include "modes/channeltable.h"
#include "modes/modesfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTcpSocket>

#include <cstdio>
#include <functional>

using namespace bench;

namespace {

constexpr int kStepTimeoutMs = 30000;
const QByteArray kQuarvelNode = "kLindo";
// The grid's columns before the modes, as the window reads the file.
constexpr int kFixedColumns = ChannelTable::FirstModeColumn;
constexpr qint64 kMaxCells = 1LL << 40;

// A node on a bare socket: logs in with the key the challenge selects and hands
// on every later line.
class PlainNode
{
public:
    explicit PlainNode(const QByteArray &name) : name(name) {}

    bool login(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(kStepTimeoutMs))
            return false;
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        bool in = false;
        while (!in) {
            const QByteArray line = readLine();
            if (line.isNull())
                return false;
            if (line.startsWith("System>" + name + " Ok:"))
                in = true;
            else if (line.startsWith("System>"))
                return false;
            else
                send(name + ' ' + keys().at(line.toInt() % keys().size()).toLatin1());
        }
        return true;
    }

    void send(const QByteArray &line) { sendRaw(line + '\n'); }
    void sendRaw(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    // The next line without its end, null when none came in time.
    QByteArray readLine()
    {
        QElapsedTimer waited;
        waited.start();
        while (!socket.canReadLine()) {
            const qint64 left = kStepTimeoutMs - waited.elapsed();
            if (left <= 0 || !socket.waitForReadyRead(int(left)))
                return QByteArray();
        }
        return socket.readLine().trimmed();
    }

    const QByteArray name;

private:
    QTcpSocket socket;
};

struct Line
{
    QByteArray from;
    QByteArray command; // "@GetValue" for a reply, "_ChangedValue" for an event
    QByteArray value;
};

Line split(const QByteArray &line)
{
    Line parts;
    const qsizetype arrow = line.indexOf('>');
    const qsizetype space = line.indexOf(' ');
    if (arrow < 0 || space < arrow)
        return parts;
    parts.from = line.first(arrow);
    const qsizetype next = line.indexOf(' ', space + 1);
    parts.command = line.mid(space + 1, next < 0 ? -1 : next - space - 1);
    parts.value = next < 0 ? QByteArray() : line.mid(next + 1);
    return parts;
}

// Reads lines until done says so; false when a line did not come in time.
bool readUntil(PlainNode &node, const std::function<bool(const Line &)> &done)
{
    for (;;) {
        const QByteArray line = node.readLine();
        if (line.isNull())
            return false;
        if (done(split(line)))
            return true;
    }
}

int files(int n, const QString &dir)
{
    const QList<GenChannel> channels = generateChannels(n);
    QFile modes(QDir(dir).filePath(QStringLiteral("modes.csv")));
    QFile key(QDir(dir).filePath(QStringLiteral("kLindo.key")));
    if (!modes.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !key.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    modes.write(modesFileBytes(channels));
    key.write(keys().join(u'\n').toUtf8() + '\n');
    std::printf("%d\n", batchCount(channels));
    return 0;
}

// Subscribed as Quarvel subscribes (System, every node, every channel) and every
// channel's value asked for and read: the addresses in file order, their values.
bool subscribeAndRead(PlainNode &node, const ModesFileLoad &content, QList<QByteArray> &addresses,
                      QHash<QByteArray, QByteArray> &current)
{
    QSet<QByteArray> nodes;
    for (const DefRow &def : content.rows) {
        addresses.append((def.ch.isEmpty() ? def.driver : def.driver + u'.' + def.ch).toLatin1());
        nodes.insert(def.driver.toLatin1());
    }
    // In one write, as a node that asks for everything at login does.
    QByteArray commands = node.name + ">System flgon System\n";
    for (const QByteArray &driver : std::as_const(nodes))
        commands += node.name + ">System flgon " + driver + '\n';
    for (const QByteArray &address : std::as_const(addresses)) {
        commands += node.name + ">System flgon " + address + '\n';
        commands += node.name + '>' + address + " GetValue\n";
    }
    node.sendRaw(commands);
    int subscribed = 0;
    const int wanted = int(nodes.size() + addresses.size()) + 1;
    return readUntil(node, [&](const Line &line) {
        if (line.command == "@flgon")
            ++subscribed;
        else if (line.command == "@GetValue")
            current.insert(line.from, line.value);
        return subscribed == wanted && current.size() == addresses.size();
    });
}

ModesFileLoad readModes(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? loadModesBytes(in.readAll(), kFixedColumns, kMaxCells)
                                        : ModesFileLoad();
}

// The plain side of start to every value: login, the subscriptions and every
// value read. Prints the milliseconds from the connect to the last value.
int values(quint16 port, const QString &file)
{
    const ModesFileLoad content = readModes(file);
    if (content.rows.isEmpty()) {
        std::fprintf(stderr, "values: cannot read %s\n", qPrintable(file));
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    PlainNode node("plainvalues");
    if (!node.login(port)) {
        std::fprintf(stderr, "values: no login on port %u\n", port);
        return 1;
    }
    QList<QByteArray> addresses;
    QHash<QByteArray, QByteArray> current;
    if (!subscribeAndRead(node, content, addresses, current)) {
        std::fprintf(stderr, "values: subscriptions or values missing\n");
        return 1;
    }
    std::printf("%.3f %d\n", double(clock.nsecsElapsed()) / 1e6, int(current.size()));
    return 0;
}

// The change to mode k as Quarvel performs it, by a plain node: subscribed and
// read as Quarvel does, then the batches of planChange, each one's SetValue
// commands written together and the next batch sent only once every channel of
// this one has given its first busy report (CHANGE_WAIT_FOR report, the default).
// Prints the milliseconds from the first command to the last batch's last report.
int batches(quint16 port, const QString &file, int k)
{
    const ModesFileLoad content = readModes(file);
    if (k < 0 || k >= content.modes.size() || content.rows.isEmpty()) {
        std::fprintf(stderr, "batches: cannot read mode %d of %s\n", k, qPrintable(file));
        return 1;
    }
    PlainNode node("plainbench");
    if (!node.login(port)) {
        std::fprintf(stderr, "batches: no login on port %u\n", port);
        return 1;
    }

    QList<QByteArray> addresses;
    QHash<QByteArray, QByteArray> current;
    if (!subscribeAndRead(node, content, addresses, current)) {
        std::fprintf(stderr, "batches: subscriptions or values missing\n");
        return 1;
    }

    QList<BatchChannel> channels;
    for (qsizetype i = 0; i < content.rows.size(); ++i) {
        const DefRow &def = content.rows.at(i);
        const QString toBe = def.values.value(k);
        channels.append({def.group, toBe != QLatin1String("NO"), toBe,
                         QString::fromLatin1(current.value(addresses.at(i)))});
    }
    const ChangePlan plan = planChange(channels);
    if (plan.channelCount() != channels.size()) {
        std::fprintf(stderr, "batches: %d of %d channels would move; every one must\n",
                     plan.channelCount(), int(channels.size()));
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    for (const QList<int> &batch : plan.batches) {
        QSet<QByteArray> waiting;
        QByteArray commands;
        for (const int i : batch) {
            commands += node.name + '>' + addresses.at(i) + " SetValue " +
                        channels.at(i).toBe.toLatin1() + '\n';
            waiting.insert(addresses.at(i));
        }
        // In one write, as Quarvel writes a batch: commands written one by one
        // reach the relay in reads of their own.
        node.sendRaw(commands);
        if (!readUntil(node, [&](const Line &line) {
                if (line.command == "_ChangedIsBusy")
                    waiting.remove(line.from);
                else if (line.command == "_ChangedValue")
                    current.insert(line.from, line.value);
                return waiting.isEmpty();
            })) {
            std::fprintf(stderr, "batches: a batch was not reported in time\n");
            return 1;
        }
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;

    // Untimed: the last values arrive after the busy reports; the next run starts
    // from devices that stand still.
    QSet<QByteArray> moving;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        if (current.value(addresses.at(i)) != channels.at(i).toBe.toLatin1())
            moving.insert(addresses.at(i));
    }
    QHash<QByteArray, QByteArray> target;
    for (qsizetype i = 0; i < addresses.size(); ++i)
        target.insert(addresses.at(i), channels.at(i).toBe.toLatin1());
    if (!moving.isEmpty() && !readUntil(node, [&](const Line &line) {
            if (line.command == "_ChangedValue" && line.value == target.value(line.from))
                moving.remove(line.from);
            return moving.isEmpty();
        })) {
        std::fprintf(stderr, "batches: not every channel reached its value\n");
        return 1;
    }
    std::printf("%.3f %d\n", ms, int(plan.batches.size()));
    return 0;
}

// Hello round trips to Quarvel's node, one after the other; prints the median and
// the 95th percentile in microseconds, and the epoch seconds of the last reply.
int hello(quint16 port, int count)
{
    PlainNode node("hellobench");
    if (!node.login(port)) {
        std::fprintf(stderr, "hello: no login on port %u\n", port);
        return 1;
    }
    QList<double> us;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        node.send(node.name + '>' + kQuarvelNode + " Hello");
        if (!readUntil(node, [](const Line &line) {
                return line.from == kQuarvelNode && line.command == "@Hello";
            })) {
            std::fprintf(stderr, "hello: no reply in time\n");
            return 1;
        }
        us.append(double(clock.nsecsElapsed()) / 1e3);
    }
    std::printf("%.1f %.1f %.6f\n", median(us), percentile(us, 0.95),
                double(QDateTime::currentMSecsSinceEpoch()) / 1e3);
    return 0;
}

// Logs in at once, prints "in", and sends one Hello to Quarvel's node when a line
// comes on standard input: the Hello leaves without a process start of its own.
// Prints the epoch seconds of the reply.
int helloOnCue(quint16 port)
{
    PlainNode node("cuebench");
    if (!node.login(port)) {
        std::fprintf(stderr, "cue: no login on port %u\n", port);
        return 1;
    }
    std::printf("in\n");
    std::fflush(stdout);
    char cue[16];
    if (!std::fgets(cue, sizeof cue, stdin))
        return 1;
    node.send(node.name + '>' + kQuarvelNode + " Hello");
    if (!readUntil(node, [](const Line &line) {
            return line.from == kQuarvelNode && line.command == "@Hello";
        })) {
        std::fprintf(stderr, "cue: no reply in time\n");
        return 1;
    }
    std::printf("%.6f\n", double(QDateTime::currentMSecsSinceEpoch()) / 1e3);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString what = args.value(1);
    if (what == QLatin1String("files") && args.size() == 4)
        return files(args.at(2).toInt(), args.at(3));
    if (what == QLatin1String("batches") && args.size() == 5)
        return batches(quint16(args.at(2).toUInt()), args.at(3), args.at(4).toInt());
    if (what == QLatin1String("values") && args.size() == 4)
        return values(quint16(args.at(2).toUInt()), args.at(3));
    if (what == QLatin1String("cue") && args.size() == 3)
        return helloOnCue(quint16(args.at(2).toUInt()));
    if (what == QLatin1String("hello") && args.size() == 4)
        return hello(quint16(args.at(2).toUInt()), args.at(3).toInt());
    std::fprintf(stderr, "usage: bench-window-client files N DIR | batches PORT FILE MODE | "
                         "hello PORT COUNT\n");
    return 2;
}
