#pragma once

// The main window: the button bar, the mode grid, the file bar, the Stars panel and
// the log panel. It owns the modes, the channel definitions and the two file
// dialogs, loads and saves the mode definition file, and runs the mode change, which
// sends the channels their to-be values batch by batch.

#include "app/changeplan.h"
#include "app/journal.h"
#include "app/modematch.h"
#include "modes/defs.h"
#include "modes/modes.h"
#include "modes/modesfile.h"
#include "stars/amsg.h"
#include "util/fdgroup.h"

#include "ui_body.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

#include <memory>

class ChangePlanDialog;
class QMessageBox;
class WarningLabel;
class Def;
class QCloseEvent;
class QLabel;
class RemoteControl;
class SelectLoadFileDialog;
class SelectSaveFileDialog;
class QTimer;

class Body : public QFrame, private Ui_Body
{
    Q_OBJECT

public:
    enum ChangeState { Idle = 0, StopRequested = 1, Running = 2 };

    // What the last click on "Mode Change" from Idle did: started a change, found
    // nothing to move, or refused to start (text says why, as the log does).
    struct StartResult
    {
        enum Kind { Started, NothingToMove, Refused };
        Kind kind = Started;
        QString text;
        // Nothing to move, but some channel that asks for a value could not be sent.
        bool unsendable = false;
    };

    // With logToStandardError every log line also goes to standard error, from the
    // first one on, with its time stamp: the headless run shows no window.
    explicit Body(QWidget *parent = nullptr, bool logToStandardError = false);
    ~Body() override;

    // What the window's buttons do, for the remote commands and the headless run.
    QStringList modeNames() const;
    // -1 when no mode has exactly this name.
    int modeIndex(const QString &name) const;
    // The change that selecting mode and clicking "Mode Change" would run now.
    ChangePlan planForMode(int mode) const;
    // The change that clicking "Mode Change" would run now, as the to-be cells stand.
    ChangePlan currentPlan() const;
    // The channels as a plan shows them, beside its indices; the to-be value is what
    // mode's cell holds, or, for -1, the to-be cell.
    QList<PlanRow> planRows(int mode) const;
    // The first mode, in column order, whose in-use channels (one at least) all match
    // their current values; -1 when none does.
    int matchingMode() const;
    int currentChangeState() const { return changeState; }
    const StartResult &lastStart() const { return lastStartResult; }
    // After the last batch has reported, the change waits for its channels to hold
    // their to-be values before it ends.
    bool isVerifying() const { return verifying; }
    // As a click on the mode's select button.
    void selectMode(int mode);
    // As a click on "Mode Change".
    void clickModeChange();
    // Ends a running change at once, as a click while a stop is requested does,
    // naming the channels that never reported.
    void abandonChange();
    // Who starts the next change, for its journal line: "node ScanNode", "headless";
    // "window" when none is named. Cleared by the start, and when a click starts none.
    void setChangeStarter(const QString &who);
    Stars *starsPanel() const { return s_; }
    // Whether batchSent and batchReported are emitted.
    void setBatchAddressesWanted(bool on) { batchAddressesWanted = on; }
    RemoteControl *remoteControl() const { return remote; }
    const Defs &definitions() const { return defs; }

Q_SIGNALS:
    void finishing();
    void sigLog(const QString &msg, const QColor &c = Qt::black);
    void sigVLog(const QString &msg, const QColor &c = Qt::black);
    void sigChangeNextGroup();
    void sigDoChange();
    void sigFinishedChangeGroup();
    void sigFinishedModeChange();
    // Every change of the change state; at Idle, outcome is "completed", "stopped",
    // "abandoned", "not connected" or "not reached", and empty otherwise.
    void changeStateChanged(int state, const QString &outcome);
    // A batch was sent its values; every channel of a batch has reported. The
    // channels' addresses, in file order; only while setBatchAddressesWanted is on, as
    // the lists cost at every batch.
    void batchSent(const QStringList &addresses);
    void batchReported(const QStringList &addresses);

private Q_SLOTS:
    void starsIsReady();
    void askFromStars(const AMsg &msg);
    void loadModesFile(const QString &fname);
    void saveModesFile(const QString &fname);
    void toggleModeChange();
    void startModeChange();
    void stopModeChange();
    void changeNextGroup();
    void doChange();
    void noticedFinishMoving(const Def *reported);
    // Ends the awaited batch from the reports of a read before its lines are handled,
    // when nothing else comes ahead of them: the next batch is then on its way while
    // they are (each line costs a few microseconds, and about ten come ahead of a
    // batch's last report).
    void endBatchAhead(const QList<AMsgHead> &lines);
    void finishedModeChange();
    void previewChange();
    void undoLastChange();
    void channelMatchChanged(int row);
    void showMatchCounts();
    void showChangeStatus();
    void starsLost();
    // A log line: a red one also goes to the warning label while the log is hidden.
    void noteLogLine(const QString &msg, const QColor &colour);
    // Once the node list has come: the channels on nodes it does not name.
    void nameUnlistedNodes();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Reads the file whole, before anything of the old grid goes; *path is the name
    // as opened (a bare name is taken in csvFileLocation).
    bool readModesFile(QString fname, ModesFileLoad *load, QString *path);
    void makeDefinitions(const ModesFileLoad &load);
    void fillModesGrid(const QString &fname);
    void logLoaded(const ModesFileLoad &load, const QString &path);
    // After the load summary: addresses listed twice, mode values that are never sent.
    void logWhatCannotWork(const ModesFileLoad &load, const QString &path);
    void logCaptureLeft(int mode, const QStringList &notRead, const QStringList &notNumber);
    bool writeModesFile(const QString &fname, const QString &path);
    // With unsaved edits, asks whether to save them first; then runs next, unless the
    // operator cancels (or the save fails).
    void askToSaveThen(const std::function<void()> &next);
    // A close while a change runs: stop, then close; abandon and close; or cancel.
    void askCloseDuringChange();
    void setChangeState(int state, const QString &outcome = QString());
    // Refuses a change whose rows of one address ask for different values; true when
    // it did.
    bool refuseConflicts(const QList<BatchChannel> &channels);
    // Start in the plan dialog: only the plan it shows.
    void startFromPlanDialog();
    // The dialog's first line: which mode, or what else, the plan is of.
    QString planTitle() const;
    // The channels that ask for a value, checked once the last batch has reported.
    void beginVerification();
    // Lets go of the channels checked: they stop telling their reports.
    void clearVerification();
    // Asks once for the value of each channel sent that has not reported one since.
    void askUnreportedValues(int serial);
    void verifyChannel(const Def *def);
    // Ends the verification: completed, not reached, or outcome when given.
    void endVerification(const QString &outcome = QString());
    QStringList verificationAwaited() const;
    // The channels of the batch awaited that have not reported yet, in file order.
    QStringList batchAwaited() const;
    void journalVerified(const Def *def, const QString &seen, const QString &toBe,
                         const QString &detail);
    // The channels as the batch forming sees them; mode as for planRows.
    QList<BatchChannel> planChannels(int mode) const;
    // Ends a running change at once: nothing more is awaited or sent. Called before
    // the channels it waits for are deleted, so that no pointer to them is kept.
    // Returns the addresses of the channels that were still awaited, in file order.
    QStringList abandonModeChange(const QString &outcome = QStringLiteral("abandoned"));
    // abandonModeChange because the channels are about to go, with its log line.
    void abandonForReload();
    // The wait warning and the status refresh, which run from the first batch to the end.
    void stopChangeTimers();
    // A report of a channel of the batch awaited: its journal line, written once the
    // next batch is out.
    void noteReport(const Def *def, const QString &busy);
    // Every channel of the batch awaited has reported: the next batch, or the end.
    void endBatch();
    void warnOfWaiting();
    // A label of the grid's header (or footer) strip, at row and column.
    QLabel *addGridLabel(const QString &text, const QString &styleSheet, bool footer, int row,
                         int column);
    // Deletes the strips' labels; the modes' buttons go with the modes.
    void takeDownGrid();
    // While a change runs the targets stay as they are: no select, no capture, no
    // typing into a to-be cell.
    void holdTargets(bool held);
    // Counts every channel anew, after a load.
    void countAllMatches();
    // The match count labels and the status line follow at most once a frame.
    void scheduleViewRefresh();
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
    // The journal's last change of the grid's channels, to undo.
    JournalChange undoableChange() const;
    void updateUndoButton();
    void updateUndoAfterChange();

    QString csvFileLocation;
    // Where the first of the file dialogs opens (the data root).
    QString fileDialogRoot;
    Modes modes;
    Defs defs;
    FDGroup fdGroup;
    // Made when first opened (makeFileDialogs).
    void makeFileDialogs();
    SelectLoadFileDialog *loadDialog = nullptr;
    SelectSaveFileDialog *saveDialog = nullptr;
    int changeState = Idle;
    int nextDef = 0;
    QList<Def *> movingDefs;
    // The to-be values of movingDefs, as changeNextGroup read them.
    QStringList movingValues;
    // The channels as the running change found them at its start, in file order:
    // the to-be cells are held meanwhile, so only the current values are read again.
    QList<BatchChannel> changeChannels;
    // The addresses that more than one channel of the loaded file has.
    QSet<QString> sharedAddresses;
    bool batchAddressesWanted = false;
    // Tells the operator which channels hold a batch that waits long; never ends it.
    QTimer *waitWarning = nullptr;
    double waitWarningSeconds = 0;
    int waitWarningMs = 0;
    // CHANGE_WAIT_FOR idle: a batch ends when each of its channels reports busy 0.
    bool waitForIdle = false;
    // How the change that returns to Idle next has ended, when not by its own end.
    QString pendingOutcome;
    RemoteControl *remote = nullptr;
    ChangePlanDialog *planDialog = nullptr;
    // What the plan dialog shows, as planSignature gives it.
    QList<QStringList> shownPlan;
    StartResult lastStartResult;
    // Said on the status line at Idle until the next start: nothing to move, refused.
    QString idleNotice;
    // Logged just before the line that ends the change, in its colour.
    QString endDetail;
    WarningLabel *warning = nullptr;
    // The operator chose "Stop, then Close": the window closes once Idle.
    bool closeWhenIdle = false;
    QPointer<QMessageBox> closeQuestion;
    // The operator chose to discard the unsaved edits: the close goes on.
    bool discardEdits = false;
    // The to-be values were typed since the last load or select.
    bool targetsTyped = false;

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
    int notReachedCount = 0;
    bool verifyEndQueued = false;
    // Counts the changes started, so that a late callback knows its change.
    int changeSerial = 0;

    // The loaded mode file as opened, and the mode last selected by its button since.
    QString loadedPath;
    int selectedModeIndex = -1;

    std::unique_ptr<ChangeJournal> journal;
    bool journalFailureLogged = false;
    // A reload or a deleted channel ends the change: the journal says "reloaded".
    bool abandonedByReload = false;
    bool undoAvailable = false;
    // A journal write of the last change failed, or the journal was refused: undo
    // would put back an older change.
    bool lastChangeUnrecorded = false;
    QString changeStarter;
    // The change that the to-be cells undo (its id, the time of its start) and the
    // mode its start named, until a select or typing.
    QString undoneChange;
    QString undoneMode;

    ModeMatch modeMatch;
    QList<QPointer<QLabel>> matchLabels;
    QTimer *matchCountsTimer = nullptr;

    // The change running or last run, for the status line.
    bool changeRun = false;
    int plannedChannels = 0;
    int plannedBatches = 0;
    int batchesSent = 0;
    int channelsSent = 0;
    QString lastOutcome;
    double lastSeconds = 0;
    QElapsedTimer changeClock;
    QElapsedTimer batchClock;
    // Refreshes the waiting time while a batch is awaited.
    QTimer *statusTimer = nullptr;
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
    bool journalWriteQueued = false;
};
