#pragma once

// What the benchmarks share: a generator of mode definition files, the bundled
// relay with its simulated devices on a thread of its own, a main window set up
// in a temporary directory, timing helpers and the one output format that
// scripts/bench collects:
//     BENCH <bench> n=<channels> <figure>: <value> <unit> [| baseline ... | ratio ... | target ...]

#include "modes/channeltable.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

class Body;
class GridView;
class QPushButton;
class QWidget;
class Relay;
class SelectLoadFileDialog;
class Simulator;
class Stars;

namespace bench {

constexpr int kModes = 10;

// 100, 1000 and 4000 channels; BENCH_SIZES="100,1000" narrows a run.
QList<int> sizes();
// BENCH_TOLERANCE as given; empty when unset.
QString benchTolerance();

// One channel of a generated file. Groups are runs of 1 to 8 rows; two groups
// share a driver node. Mode k holds modeValue(channel, k), a different number
// for every mode, so a current value equal to one of them makes that one mode
// cell match; mode 9 is "NO" for every seventh channel. BENCH_TOLERANCE=T gives
// every channel a TOLERANCE row of T (below 0.25, so that one mode still matches).
struct GenChannel
{
    QString id;
    QString name;
    QString group;
    QString driver;
    QString ch;
    QString address;
    double base = 0;
    QStringList values;
    QString tolerance; // empty for none
};

QList<GenChannel> generateChannels(int n, quint32 seed = 6);
double modeValue(const GenChannel &channel, int mode);
QByteArray modesFileBytes(const QList<GenChannel> &channels);
QString valueText(double value);
// Batches a mode change over these channels needs when every channel moves.
int batchCount(const QList<GenChannel> &channels);

// ---- timing and output

inline qint64 nowNs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed();
}

double median(QList<double> values);
double percentile(QList<double> values, double p);

// Prints one figure line; extra holds "| ..." parts already formatted.
void report(const QString &bench, int n, const QString &figure, const QString &extra = QString());
QString num(double value, int precision = 3);
QString ratioPart(double ratio, double limit, const QString &what = QStringLiteral("ratio"));
QString targetPart(bool met, const QString &text);

// Posted events (deferred shows, layout requests, repaints) until none is left.
void flushEvents();
// Runs the event loop until cond holds or timeoutMs passes; checks every millisecond.
bool waitFor(const std::function<bool()> &cond, int timeoutMs);

// ---- the relay

// The bundled relay with one simulated device node per driver of the file, run
// on its own thread so that its work does not count as Quarvel's.
class RelayHost
{
public:
    RelayHost(const QString &modesFile, int moveTimeMs = 0);
    ~RelayHost();

    bool ok() const { return started; }
    QString error() const { return errorText; }
    quint16 port() const { return listenPort; }
    Relay *relay() const;

    // Runs f on the relay's thread: queued, or waiting for it to finish.
    void post(const std::function<void()> &f);
    void run(const std::function<void()> &f);

private:
    QThread thread;
    Simulator *sim = nullptr;
    bool started = false;
    QString errorText;
    quint16 listenPort = 0;
};

const QStringList &keys();

// ---- the window

// A Quarvel main window with its configuration, key file and mode files in a
// temporary directory. Port 1 (the default) refuses at once inside the
// isolated namespace, so the window then runs without Stars.
class Window
{
public:
    Window();
    ~Window();

    QString writeFile(const QString &name, const QByteArray &bytes);
    // Builds and shows the window with this mode file loaded at start-up.
    void open(const QString &modesFile, quint16 port = 1);
    // Loads path as the operator does, through the load dialog's choice of a file.
    // The dialog is opened (and hidden again) on the first call.
    void load(const QString &path);
    // Connected, and every channel's current value read from its device.
    bool waitReady(int channels, int timeoutMs);
    // Writes these channels' mode file, starts the relay with their devices on it
    // (into host), opens the window on the relay and waits until it is ready.
    // Empty when all went well, else what failed.
    QString openOnRelay(const QList<GenChannel> &channels, std::unique_ptr<RelayHost> &host,
                        int timeoutMs);

    // The grid's model: rows are channels, columns as below.
    ChannelTable *table() const;
    // A cell's text and background as the model gives them to the views.
    QString text(int channel, int column) const;
    ChannelTable::Colour colour(int channel, int column) const;
    // A widget of the strips above the channels (rows 0 and 1) or below them (rows
    // channels + 2 and + 3), as the grid's rows are counted on the screen.
    QWidget *strip(int row, int column) const;
    QPushButton *button(int row, int column) const;

    QTemporaryDir dir;
    std::unique_ptr<Body> body;
    Stars *stars = nullptr;
    GridView *grid = nullptr;
    QPushButton *modeChange = nullptr;
    SelectLoadFileDialog *loadDialog = nullptr;
    int valueReplies = 0;
};

// Grid positions of the window, as the screen counts its rows: the select buttons
// in row 1, channel i in row kFirstRow + i, the capture buttons below the last.
constexpr int kFirstRow = 2;
constexpr int kCurrentColumn = ChannelTable::CurrentColumn;
constexpr int kToBeColumn = ChannelTable::ToBeColumn;
constexpr int kFirstModeColumn = ChannelTable::FirstModeColumn;

// Resident set now and at its peak, from /proc/self/status, in KiB.
qint64 residentKiB();
qint64 peakResidentKiB();

} // namespace bench
