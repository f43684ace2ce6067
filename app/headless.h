#pragma once

// The run without a window: --plan prints the change that "Mode Change" would run
// now, --apply runs it. The session that the window is built on does the work, in a
// QCoreApplication: no widget and no platform plugin. This only waits for Stars and
// the current values, follows the engine, and writes what happens to standard
// output. The log goes to standard error.

#include "app/changeplan.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

class Session;
class QEventLoop;
class QSocketNotifier;

// Exit statuses of a run without a window.
constexpr int kExitDone = 0;         // the plan was printed, or the change completed
constexpr int kExitNotCompleted = 1; // stopped, abandoned, interrupted, no report in time
constexpr int kExitUsage = 2;        // bad usage, unknown mode, unreadable files, no Stars

constexpr double kDefaultHeadlessTimeout = 30;
// QTimer counts int milliseconds; this is well below that.
constexpr double kMaxHeadlessTimeout = 1000000;

enum class HeadlessCommand { None, Plan, Apply, Compare, CompareFile };

struct HeadlessArgs
{
    HeadlessCommand command = HeadlessCommand::None;
    QString mode;
    // --compare-file: the other mode file.
    QString otherFile;
    double timeoutSeconds = kDefaultHeadlessTimeout;
    // --only ID,ID,...: only the channels of these IDs are ticked; --skip: all but
    // them. Empty: every channel is ticked.
    QStringList onlyIds;
    QStringList skipIds;
    // Bad usage when not empty; the text says what is wrong.
    QString error;
};

// The command line as main() gets it, program name first. Only --plan, --apply,
// --compare, --compare-file, --timeout, --only and --skip are looked at; the rest is
// left to Config::readArgs. A value is taken as Config takes one: after "=" (--plan=High),
// or the next argument, unless it starts with "-" and is no number.
HeadlessArgs parseHeadlessArgs(const QStringList &args);

// The plan, one line per batch, one per skipped channel, then the count:
//   batch 3 (Mirror): 4 MirrorDrv.Pitch 0 -> 3.75, 6 MirrorDrv.Yaw 0 -> 0.5
//   skipped (Slit): 3 SlitDrv.Height: Not Use
//   9 channels in 5 batches
// rows holds every channel, in the order the plan's indices refer to.
QStringList planLines(const ChangePlan &plan, const QList<PlanRow> &rows);

// "completed: 9 channels in 5 batches", or with the channels that never reported:
// "abandoned: 4 channels in 2 batches; no report from MirrorDrv.Pitch". The count is
// of the batches that reported.
QString outcomeLine(const QString &outcome, int channels, int batches,
                    const QStringList &unreported = {});

// The ticks that --only (only) or --skip (!only) with ids give channels of these
// IDs, in their order; the IDs that no channel has go to *unknown, in the order given.
QList<bool> ticksForIds(const QStringList &channelIds, const QStringList &ids, bool only,
                        QStringList *unknown);

class HeadlessRun : public QObject
{
    Q_OBJECT

public:
    // session has its log on standard error and has started to connect.
    HeadlessRun(Session &session, const HeadlessArgs &args);
    ~HeadlessRun() override;

    // Runs to the end and returns the exit status.
    int exec();

private Q_SLOTS:
    void connectionClosed();
    void nodesListed();
    void waitTimedOut();
    void batchSent(const QStringList &addresses);
    void batchReported(const QStringList &addresses);
    void batchTimedOut();
    void changeStateChanged(int state, const QString &outcome);
    void readSignals();

private:
    enum Phase { Waiting, Changing, Done };

    void valueRead(const QObject *cell);
    void startWhenReady();
    void start();
    void handleSignal();
    // The channels of the batch in progress that have not reported yet.
    QStringList unreportedChannels() const;
    void finish(int status);
    int timeoutMs() const;

    Session &session;
    HeadlessArgs args;
    int mode = -1;
    Phase phase = Waiting;
    QEventLoop *loop = nullptr;
    QTimer waitTimer;
    QTimer batchTimer;
    bool listed = false;
    // The channels whose current value still shows "never read", whose node is listed.
    QSet<const QObject *> unreadCells;
    QList<QMetaObject::Connection> cellWatches;
    QStringList batchInProgress;
    int batchesSent = 0;
    int batchesReported = 0;
    int channelsReported = 0;
    QStringList unreported;
    QSocketNotifier *signalNotifier = nullptr;
};

// Takes SIGINT, SIGTERM, SIGHUP and SIGQUIT from now on to the end of the process:
// each is kept until a HeadlessRun reads it, so that one sent at any moment of the
// run ends it as one sent during the change does. False when they could not be taken.
bool installHeadlessSignalHandler();

// Checks the mode, then runs --plan or --apply on session; the exit status.
int runHeadless(Session &session, const HeadlessArgs &args);

// --compare-file: the configured mode file, loaded as at start-up, against the other
// file, every mode matched by name; no connection to Stars. Prints the differing rows
// and a summary per mode, then the modes of one file that the other lacks; 0 when all
// match, 1 when something differs, 2 when a file cannot be read.
int compareModesFiles(Session &session, const HeadlessArgs &args);

// The whole run without a window, once main() has checked the command line and
// made the QCoreApplication: the probe, the configuration, the catalogue, the
// session over its own Stars client, and the run; the exit status.
int headlessMain(const HeadlessArgs &args, int argc, char **argv);
