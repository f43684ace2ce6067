/*
 * Generates channels and their modes file, hosts the simulated relay on a second thread, opens a
 * real main window against it, and times and prints the results. openOnRelay() ties these
 * together: it writes the file, starts a RelayHost on it, opens the window on the port the relay
 * got, and runs the event loop until enough values have been read. Relay and window share the
 * modes file and the list from keys(). The configuration is global to the process, so a Window
 * clears it before filling it and again when destroyed.
 */
#include "benchutil.h"

#include "app/body.h"
#include "app/config.h"
#include "app/startup.h"
#include "modes/gridview.h"
#include "modes/modesfile.h"
#include "sim/relay.h"
#include "sim/simoptions.h"
#include "sim/simulator.h"
#include "stars/stars.h"
#include "util/filedialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

namespace {

const QString kNode = QStringLiteral("kLindo");
constexpr int kChallenge = 1;
constexpr int kMaxGroup = 8;
constexpr int kGroupsPerDriver = 2;
constexpr int kMaxBatchRows = 4;

// Clears all four lists together, so that no entry of an earlier Window is left for the next one.
void resetConfig()
{
    config.keys.clear();
    config.values.clear();
    config.upperKeys.clear();
    config.upperValues.clear();
}

} // namespace

// Items that are not positive numbers are dropped: "100, x,1000" gives 100 and 1000. If none
// remains the list is empty, and a loop over it does nothing.
QList<int> sizes()
{
    const QByteArray wanted = qgetenv("BENCH_SIZES");
    if (wanted.isEmpty())
        return {100, 1000, 4000};
    QList<int> list;
    for (const QByteArray &item : wanted.split(',')) {
        bool ok = false;
        const int n = item.trimmed().toInt(&ok);
        if (ok && n > 0)
            list.append(n);
    }
    return list;
}

QString benchTolerance()
{
    return QString::fromLocal8Bit(qgetenv("BENCH_TOLERANCE")).trimmed();
}

// Modes lie 0.5 apart: a base of 3.25 gives 3.25 in mode 0 and 4.25 in mode 2.
double modeValue(const GenChannel &channel, int mode)
{
    return channel.base + 0.5 * mode;
}

// Six significant digits without trailing zeros: 2.0 becomes "2". Expected and shown values are
// compared as text, so both sides need this one format.
QString valueText(double value)
{
    return QString::number(value, 'g', 6);
}

// The same n, seed and tolerance give the same channels. The last group is cut short where n is
// reached.
QList<GenChannel> generateChannels(int n, quint32 seed)
{
    QRandomGenerator rng(seed);
    const QString tolerance = benchTolerance();
    QList<GenChannel> channels;
    channels.reserve(n);
    int group = 0;
    int inDriver = 0;
    while (channels.size() < n) {
        // The upper bound is exclusive, hence the + 1 to get sizes 1 to 8.
        const int size = int(rng.bounded(1, kMaxGroup + 1));
        // Numbering restarts only with a new driver. Groups 0 and 1 of sizes 3 and 5 share Dev0 as
        // c0 to c2 and c3 to c7, so no address occurs twice.
        if (group % kGroupsPerDriver == 0)
            inDriver = 0;
        for (int r = 0; r < size && channels.size() < n; ++r) {
            const int i = int(channels.size());
            GenChannel c;
            c.id = QString::number(i + 1);
            c.name = QStringLiteral("Channel %1").arg(i + 1);
            c.group = QStringLiteral("G%1").arg(group);
            c.driver = QStringLiteral("Dev%1").arg(group / kGroupsPerDriver);
            c.ch = QStringLiteral("c%1").arg(inDriver++);
            c.address = c.driver + u'.' + c.ch;
            // Runs from 1 to 10.75 in steps of 0.25 and repeats after 40 channels: channel 41 has
            // 1.25 again.
            c.base = 1 + (i % 40) * 0.25;
            c.tolerance = tolerance;
            for (int k = 0; k < kModes; ++k) {
                if (k == kModes - 1 && i % 7 == 3)
                    c.values.append(QStringLiteral("NO"));
                else
                    c.values.append(valueText(modeValue(c, k)));
            }
            channels.append(c);
        }
        ++group;
    }
    return channels;
}

QByteArray modesFileBytes(const QList<GenChannel> &channels)
{
    ModesFileContent content;
    // As many modes as each channel has values, so that the columns of the file line up.
    for (int k = 0; k < kModes; ++k)
        content.modes.append({QStringLiteral("Mode%1").arg(k), QStringLiteral("m%1").arg(k)});
    for (const GenChannel &c : channels)
        content.defs.append({c.id, c.name, c.group, c.driver, c.ch, c.values, c.tolerance});
    QByteArray bytes;
    composeModesFile(content, &bytes);
    return bytes;
}

// Counts on the rows of a group standing together, as generateChannels() makes them. Each run is
// rounded up to whole batches: 4 rows need one, 5 or 6 rows need two.
int batchCount(const QList<GenChannel> &channels)
{
    int batches = 0;
    int run = 0;
    for (int i = 0; i < channels.size(); ++i) {
        ++run;
        // The test for the last row comes first and keeps at(i + 1) inside the list.
        if (i + 1 == channels.size() || channels.at(i + 1).group != channels.at(i).group) {
            batches += (run + kMaxBatchRows - 1) / kMaxBatchRows;
            run = 0;
        }
    }
    return batches;
}

double median(QList<double> values)
{
    return percentile(std::move(values), 0.5);
}

// Nearest rank, without averaging: at p = 0.5, 9 values give the fifth smallest and 10 values also
// the fifth. The bounds keep p = 0 at index 0; an empty list gives 0.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype index = qBound<qsizetype>(
        0, qsizetype(std::ceil(p * double(values.size()))) - 1, values.size() - 1);
    return values.at(index);
}

void report(const QString &bench, int n, const QString &figure, const QString &extra)
{
    QString line = QStringLiteral("BENCH %1 n=%2 %3").arg(bench).arg(n).arg(figure);
    if (!extra.isEmpty())
        line += u' ' + extra;
    std::printf("%s\n", line.toLocal8Bit().constData());
    // Flushed per line, so a figure reaches a pipe at once and is not lost if a later size aborts.
    std::fflush(stdout);
}

QString num(double value, int precision)
{
    // With three digits the 'g' format would turn 1234 into 1.23e+03, so large values are printed
    // whole.
    if (std::fabs(value) >= 1000)
        return QString::number(value, 'f', 0);
    return QString::number(value, 'g', precision);
}

QString ratioPart(double ratio, double limit, const QString &what)
{
    // One arg() call with all the texts, so a percent sign inside what is not taken for a
    // placeholder.
    return QStringLiteral("| %1 %2 | target <= %3: %4")
        .arg(what, num(ratio), num(limit),
             ratio <= limit ? QStringLiteral("met") : QStringLiteral("MISSED"));
}

QString targetPart(bool met, const QString &text)
{
    return QStringLiteral("| target %1: %2")
        .arg(text, met ? QStringLiteral("met") : QStringLiteral("MISSED"));
}

// The number of rounds is fixed, so this returns even if a widget keeps posting new events.
void flushEvents()
{
    // A deferred show posts layout requests, a layout posts repaints: a few rounds.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// cond runs on this thread about once per millisecond, so it should be cheap. It is asked again
// after the loop, so success right at the deadline still counts.
bool waitFor(const std::function<bool()> &cond, int timeoutMs)
{
    if (cond())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1);
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cond() || elapsed.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return cond();
}

// ---- the relay

const QStringList &keys()
{
    // Given to the relay as its keys and written to the window's key file; both must hold the same
    // list.
    static const QStringList list = {QStringLiteral("bench-key-0"), QStringLiteral("bench-key-1"),
                                     QStringLiteral("bench-key-2")};
    return list;
}

RelayHost::RelayHost(const QString &modesFile, int moveTimeMs)
{
    SimOptions options;
    options.host = QStringLiteral("127.0.0.1");
    // Port 0 lets the system choose a free one; the real number is read back once the relay has
    // started.
    options.port = 0;
    options.keys = keys();
    options.challenge = kChallenge;
    options.modesFile = modesFile;
    options.initialMode = QStringLiteral("0");
    options.moveTimeMs = moveTimeMs;
    options.steps = 1;
    options.probeAnswer = false;
    options.quiet = true;

    sim = new Simulator(options);
    // The thread must be running before run() is called, which would otherwise wait for ever for
    // an event loop to take the call.
    sim->moveToThread(&thread);
    thread.start();
    run([this] {
        // Written on the relay's thread while the constructor waits in run(), so the plain members
        // can be read afterwards without a lock.
        started = sim->start();
        errorText = sim->errorString();
        listenPort = sim->port();
    });
}

RelayHost::~RelayHost()
{
    // The simulator is deleted on the thread it lives on, and only then is the thread stopped.
    // Calls posted earlier are ahead in the queue and still find it alive.
    run([this] {
        delete sim;
        sim = nullptr;
    });
    thread.quit();
    // A QThread must not be destroyed while it is still running.
    thread.wait();
}

// The simulator lives on the other thread, so use what this returns from inside post() or run().
Relay *RelayHost::relay() const
{
    return sim ? sim->relay() : nullptr;
}

void RelayHost::post(const std::function<void()> &f)
{
    QMetaObject::invokeMethod(sim, f, Qt::QueuedConnection);
}

void RelayHost::run(const std::function<void()> &f)
{
    // Must not be called from the relay's own thread, which would then wait for itself.
    QMetaObject::invokeMethod(sim, f, Qt::BlockingQueuedConnection);
}

// ---- the window

Window::Window()
{
    QFile key(dir.filePath(QStringLiteral("kLindo.key")));
    if (key.open(QIODevice::WriteOnly))
        key.write(keys().join(u'\n').toUtf8() + '\n');
}

Window::~Window()
{
    // The window goes first, while its settings and the temporary directory still exist.
    body.reset();
    resetConfig();
}

QString Window::writeFile(const QString &name, const QByteArray &bytes)
{
    // Writing a name a second time replaces the file's content.
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

// The settings are all in place before Body is constructed, so that start-up already finds them.
void Window::open(const QString &modesFile, quint16 port)
{
    resetConfig();
    dataRoot = dir.path();
    config.addEntry(QStringLiteral("STARS_IP"), QStringLiteral("127.0.0.1"));
    config.addEntry(QStringLiteral("STARS_PORT"), QString::number(port));
    config.addEntry(QStringLiteral("NAME_ON_STARS"), kNode);
    config.addEntry(QStringLiteral("KEY_ON_STARS"), dir.filePath(QStringLiteral("kLindo.key")));
    config.addEntry(QStringLiteral("CSV_FILE_LOCATION"), dir.path());
    config.addEntry(QStringLiteral("Modes_File"), modesFile);
    // Journalled as in use, but not into the working directory.
    config.addEntry(QStringLiteral("CHANGE_JOURNAL"), dir.filePath(QStringLiteral("changes.csv")));
    body = std::make_unique<Body>();
    stars = body->starsPanel();
    grid = body->findChild<GridView *>(QStringLiteral("ModesGrid_"));
    modeChange = body->findChild<QPushButton *>(QStringLiteral("ModeChange_"));
    // A dialog found earlier belonged to the previous window, so load() has to look for a new one.
    loadDialog = nullptr;
    // Connected before flushEvents() lets the event loop run, so that replies it delivers are
    // counted from the first.
    QObject::connect(stars, &Stars::anyAns, stars, [this](const AMsg &msg) {
        if (msg.cmdId == CmdGetValue)
            ++valueReplies;
    });
    body->show();
    flushEvents();
}

void Window::load(const QString &path)
{
    if (!loadDialog) {
        // Without unsaved edits the button opens the dialog at once.
        body->findChild<QPushButton *>(QStringLiteral("LoadModeDef_"))->click();
        // The dialog is a top-level window, so it is sought among the application's widgets and
        // not below body.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<SelectLoadFileDialog *>(widget))
                loadDialog = found;
        }
        if (!loadDialog)
            qFatal("bench: the load button opened no dialog");
        loadDialog->hide();
        flushEvents();
    }
    // Emits the dialog's own signal, so whatever is connected to it runs as if a file had been
    // chosen.
    Q_EMIT loadDialog->fileSelected(path);
}

bool Window::waitReady(int channels, int timeoutMs)
{
    // The lambda is polled while the event loop runs, and that same loop delivers the replies that
    // raise valueReplies.
    return waitFor([&] { return stars->isConnected() && valueReplies >= channels; }, timeoutMs);
}

QString Window::openOnRelay(const QList<GenChannel> &channels, std::unique_ptr<RelayHost> &host,
                            int timeoutMs)
{
    const QString file = writeFile(QStringLiteral("modes.csv"), modesFileBytes(channels));
    // The relay comes before the window, which needs its port. A relay already in host is
    // replaced.
    host = std::make_unique<RelayHost>(file);
    if (!host->ok())
        return host->error();
    open(file, host->port());
    if (!waitReady(int(channels.size()), timeoutMs))
        return QStringLiteral("the window did not read every channel in time");
    flushEvents();
    return QString();
}

ChannelTable *Window::table() const
{
    return grid ? grid->table() : nullptr;
}

QString Window::text(int channel, int column) const
{
    return table()->index(channel, column).data().toString();
}

ChannelTable::Colour Window::colour(int channel, int column) const
{
    return ChannelTable::Colour(
        table()->index(channel, column).data(ChannelTable::ColourRole).toInt());
}

QWidget *Window::strip(int row, int column) const
{
    if (!grid)
        return nullptr;
    // Three ranges: the upper strip, the channels, the lower strip. With 2 strip rows and 1000
    // channels, row 1002 gives 1002 - 2 - 1000 = 0, the first lower row; a channel's row comes out
    // negative and gives null.
    if (row < GridView::kStripRows)
        return grid->stripWidgetAt(false, row, column);
    const int below = row - GridView::kStripRows - (table() ? table()->rowCount() : 0);
    return below >= 0 ? grid->stripWidgetAt(true, below, column) : nullptr;
}

QPushButton *Window::button(int row, int column) const
{
    // Null also when the cell holds another kind of widget, such as the check box of the Use
    // column.
    return qobject_cast<QPushButton *>(strip(row, column));
}

namespace {

// field includes the colon, so that only the full name matches. "VmRSS:  12345 kB" is cut to
// "12345 kB" and gives 12345; -1 means the file or the field was not found.
qint64 statusKiB(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // Files of /proc have no size, so atEnd() cannot be trusted: read them whole.
    const QByteArray key(field);
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

qint64 residentKiB()
{
    return statusKiB("VmRSS:");
}

qint64 peakResidentKiB()
{
    // The kernel's high-water mark for the whole process: in a run over several sizes it includes
    // the earlier ones.
    return statusKiB("VmHWM:");
}

} // namespace bench
