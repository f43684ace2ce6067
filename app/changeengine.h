#pragma once

// The mode change: sends the channels their to-be values batch by batch, waits for
// each batch's busy reports, warns of a batch that waits long, checks at the end that
// the channels hold their values, and writes it all to the change journal. The window,
// the remote commands and the headless run start, stop and follow it here; what they
// show of it, they take from its signals and its progress.

#include "app/changeplan.h"
#include "app/changeplanner.h"
#include "app/journal.h"
#include "modes/def.h"
#include "stars/amsg.h"
#include "util/logtone.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Def;
class Defs;
class StarsClient;
class QTimer;

class ChangeEngine : public QObject
{
    Q_OBJECT

public:
    enum State { Idle = 0, StopRequested = 1, Running = 2 };

    // What the last start from Idle did: started a change, found nothing to move, or
    // refused to start (text says why, as the log does).
    struct StartResult
    {
        enum Kind { Started, NothingToMove, Refused };
        Kind kind = Started;
        QString text;
        // Nothing to move, but some channel that asks for a value could not be sent.
        bool unsendable = false;
    };

    // The files that Quarvel reads or writes besides the journal: a journal that is one
    // of them is not written.
    struct FilesInUse
    {
        QString modeFile;
        QString keyFile;
        QString logFile;
    };

    // Neither defs nor stars is owned; both must outlive this object. The keys
    // CHANGE_WAIT_FOR, CHANGE_WAIT_WARNING, CHANGE_VERIFY_TIMEOUT, CHANGE_JOURNAL and
    // CHANGE_JOURNAL_MAX are read from the configuration here.
    ChangeEngine(Defs *defs, StarsClient *stars, QObject *parent = nullptr);
    ~ChangeEngine() override;

    // After the channels of a load are in defs: follows their reports, and plans with
    // them and these modes.
    void channelsLoaded(const QStringList &modeNames);
    void setFilesInUse(std::function<FilesInUse()> files) { filesInUse = std::move(files); }
    // The journal's last change of the channels (lastChangeInJournal): what Undo takes
    // back. None while the journal is off.
    JournalChange journalledChange() const;
    // After a load of modeFile: each channel's Last Change as change, the journal's
    // last change of these channels, left it, when it was made from modeFile.
    void showJournalledOutcomes(const JournalChange &change, const QString &modeFile);

    ChangePlanner &planner() { return plans; }
    const ChangePlanner &planner() const { return plans; }

    // As a select of the mode: every to-be value as the mode's, the mode named by the
    // next start.
    void selectMode(int mode);
    // The mode's to-be values were put in place (by its select button): the next
    // start names it.
    void noteModeSelected(int mode);
    // The to-be values were typed or put back by an undo: the next start names no mode.
    void clearSelectedMode() { plans.setSelectedMode(-1); }

    int state() const { return changeState; }
    const StartResult &lastStart() const { return lastStartResult; }
    // After the last batch has reported, the change waits for its channels to hold
    // their to-be values before it ends.
    bool isVerifying() const { return verifying; }
    // Who starts the next change, for its journal line: "node ScanNode", "headless";
    // "window" when none is named. Cleared by the start.
    void setChangeStarter(const QString &who) { changeStarter = who; }
    // Whether batchSent and batchReported are emitted.
    void setBatchAddressesWanted(bool on) { batchAddressesWanted = on; }

    // What a click on "Mode Change" does: from Idle a start; while running a stop
    // after the batch awaited (at once while verifying); while a stop is requested,
    // an abandon.
    void toggle();
    // Ends a running change at once, naming the channels that never reported.
    void abandonChange();
    // Ends a running change at once: nothing more is awaited or sent. Called before
    // the channels it waits for are deleted, so that no pointer to them is kept.
    // Returns the addresses of the channels that were still awaited, in file order.
    QStringList abandonModeChange(const QString &outcome = QStringLiteral("abandoned"));
    // Ends a running change because its channels are about to go, with its log line.
    void abandonForReload();
    // The connection to Stars is lost: the reports awaited can no longer come. Called
    // by whoever follows the connection, before the channels drop their busy flags.
    void connectionLost();

    // The progress of the change running or last run, for the status line.
    bool hasRun() const { return changeRun; }
    int plannedChannels() const { return planned.channels; }
    int plannedBatches() const { return planned.batches; }
    int batchesSent() const { return sentBatches; }
    int channelsSent() const { return sentChannels; }
    const QString &lastOutcome() const { return outcomeOfLast; }
    double lastSeconds() const { return secondsOfLast; }
    int notReachedCount() const { return notReached; }
    // The channels whose device answered their value with an error, in the order the
    // answers came; the change stops once their batch has reported.
    const QStringList &refusedChannels() const { return refused; }
    // Seconds since the batch awaited was sent, or since the verification began.
    double batchWaitSeconds() const;
    double verifyWaitSeconds() const;
    // The channels of the batch awaited that have not reported yet, in file order.
    QStringList batchAwaited() const;
    QStringList verificationAwaited() const;
    // Said at Idle until the next start: nothing to move, refused.
    const QString &idleNotice() const { return notice; }
    // A journal write of the last change failed, or the journal was refused: undo
    // would put back an older change.
    bool lastChangeUnrecorded() const { return unrecorded; }
    const ChangeJournal &journal() const { return *changeJournal; }
    // CHANGE_WAIT_WARNING's seconds; 0 warns of no wait.
    double waitWarningLimit() const { return waitWarningSeconds; }

Q_SIGNALS:
    void log(const QString &msg, LogTone tone = LogTone::Plain);
    // Every change of the change state; at Idle, outcome is "completed", "stopped",
    // "abandoned", "not connected" or "not reached", and empty otherwise.
    void changeStateChanged(int state, const QString &outcome);
    // A batch was sent its values; every channel of a batch has reported. The
    // channels' addresses, in file order; only while setBatchAddressesWanted is on, as
    // the lists cost at every batch.
    void batchSent(const QStringList &addresses);
    void batchReported(const QStringList &addresses);
    // The progress has moved on, or is due to be shown again (a waiting time).
    void progressChanged();
    // A mode was selected (selectMode or noteModeSelected).
    void modeSelected(int mode);
    void sigChangeNextGroup();
    void sigDoChange();
    void sigFinishedChangeGroup();
    void sigFinishedModeChange();

private Q_SLOTS:
    void changeNextGroup();
    void doChange();
    void noticedFinishMoving(const Def *reported);
    // Ends the awaited batch from the reports of a read before its lines are handled,
    // when nothing else comes ahead of them: the next batch is then on its way while
    // they are.
    void endBatchAhead(const QList<AMsgHead> &lines);
    // An error answer: a channel of the batch awaited whose SetValue it answers is
    // refused, and waited for no more.
    void noticedErrorAnswer(const AMsgHead &head, QByteArrayView text);
    void finishedModeChange();

private:
    void startModeChange();
    void setChangeState(int state, const QString &outcome = QString());
    // Refuses a change whose rows of one address ask for different values; true when
    // it did.
    bool refuseConflicts(const QList<BatchChannel> &channels);
    // The channels that ask for a value, checked once the last batch has reported.
    void beginVerification();
    // Lets go of the channels checked: they stop telling their reports.
    void clearVerification();
    // Asks once for the value of each channel sent that has not reported one since.
    void askUnreportedValues(int serial);
    void verifyChannel(const Def *def);
    // Ends the verification: completed, not reached, or outcome when given.
    void endVerification(const QString &outcome = QString());
    void journalVerified(const Def *def, const QString &seen, const QString &toBe,
                         const QString &detail);
    // The wait warning and the progress refresh, which run from the first batch to the
    // end.
    void stopChangeTimers();
    // A report of a channel of the batch awaited: its journal line, written once the
    // next batch is out.
    void noteReport(const Def *def, const QString &busy);
    // Every channel of the batch awaited has reported: the next batch, or the end.
    void endBatch();
    // The Last Change of the channels from first up to batch's end that it does not
    // move: the reason it passes them over.
    void noteSkipped(int first, const Batch &batch);
    void warnOfWaiting();
    void noteJournalWrite(bool ok);
    void endJournal(const QString &outcome);
    // Writes the journal lines held back while a batch was being sent.
    void writeHeldJournalLines();
    // Holds the journal's lines and adds the held reports' to them; the lines added
    // until endJournalWrite go out in one write with them.
    void beginJournalWrite();
    void endJournalWrite();
    // Writes the held lines when the read being handled ends, or at once outside one.
    void writeJournalAfterRead();
    // The journal's start of a change, or the log line of a journal it must not write.
    void startJournal(const QString &mode);

    Defs *defs;
    StarsClient *stars;
    ChangePlanner plans;
    std::function<FilesInUse()> filesInUse;
    int changeState = Idle;
    int nextDef = 0;
    QList<Def *> movingDefs;
    // The to-be values of movingDefs, as changeNextGroup read them.
    QStringList movingValues;
    // The channels as the running change found them at its start, in file order:
    // the to-be cells are held meanwhile, so only the current values are read again.
    QList<BatchChannel> changeChannels;
    bool batchAddressesWanted = false;
    // Tells the operator which channels hold a batch that waits long; never ends it.
    QTimer *waitWarning = nullptr;
    double waitWarningSeconds = 0;
    int waitWarningMs = 0;
    // CHANGE_WAIT_FOR idle: a batch ends when each of its channels reports busy 0.
    bool waitForIdle = false;
    // How the change that returns to Idle next has ended, when not by its own end.
    QString pendingOutcome;
    StartResult lastStartResult;
    QString notice;
    // Logged just before the line that ends the change, in its colour.
    QString endDetail;

    // The verification after the last batch: each channel that asks for a value,
    // with the value it asks for, and which of them do not hold it yet.
    struct VerifyItem
    {
        Def *def = nullptr;
        QString toBe;
        bool sent = false;
    };
    QList<VerifyItem> verifyItems;
    QHash<const Def *, int> verifyPending; // into verifyItems
    bool verifying = false;
    QTimer *verifyTimer = nullptr;
    int verifyTimeoutMs = 0;
    QElapsedTimer verifyClock;
    int notReached = 0;
    QStringList refused;
    bool verifyEndQueued = false;
    // Counts the changes started, so that a late callback knows its change.
    int changeSerial = 0;

    std::unique_ptr<ChangeJournal> changeJournal;
    bool journalFailureLogged = false;
    // A reload or a deleted channel ends the change: the journal says "reloaded".
    bool abandonedByReload = false;
    bool unrecorded = false;
    QString changeStarter;

    // The change running or last run.
    bool changeRun = false;
    struct
    {
        int channels = 0;
        int batches = 0;
    } planned;
    int sentBatches = 0;
    int sentChannels = 0;
    QString outcomeOfLast;
    double secondsOfLast = 0;
    QElapsedTimer changeClock;
    QElapsedTimer batchClock;
    // Refreshes the waiting time while a batch is awaited.
    QTimer *progressTimer = nullptr;
    // The reports of a batch boundary, each with the time of its event, written to
    // the journal once the next batch has gone out or the read that brought them
    // has been handled.
    struct HeldReport
    {
        QString address;
        QString id;
        QString name;
        QString busy;
        QDateTime at;
    };
    QList<HeldReport> reportsAfterSend;
    // The Last Change texts of the change running, made once for all its channels;
    // skipped by SkipReason.
    struct
    {
        Def::ChangeOutcome sent;
        Def::ChangeOutcome reached;
        Def::ChangeOutcome busy;
        QHash<int, Def::ChangeOutcome> skipped;
    } outcomeTexts;
    bool journalWriteQueued = false;
};
