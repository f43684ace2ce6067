#pragma once

// The main window: the button bar, the mode grid, the file bar, the Stars panel and
// the log panel. It owns the session (the channels, the modes, the change engine),
// the modes' buttons and the two file dialogs, saves the mode definition file, and
// wires the grid, the Mode Change button, the plan dialog and the status line to the
// session.

#include "app/changeengine.h"
#include "app/changeplan.h"
#include "app/journal.h"
#include "app/session.h"
#include "modes/defs.h"
#include "modes/modes.h"
#include "modes/modesfile.h"
#include "stars/amsg.h"
#include "util/fdgroup.h"
#include "util/logtone.h"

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

namespace Ui {
class Body;
}
class ChangePlanDialog;
class CompareDialog;
class Stars;
class QMessageBox;
class WarningLabel;
class HistoryWindow;
class Def;
class QCloseEvent;
class QLabel;
class RemoteControl;
class SelectLoadFileDialog;
class SelectSaveFileDialog;
class QTimer;

class Body : public QFrame
{
    Q_OBJECT

public:
    enum ChangeState {
        Idle = ChangeEngine::Idle,
        StopRequested = ChangeEngine::StopRequested,
        Running = ChangeEngine::Running
    };
    // What the last click on "Mode Change" from Idle did.
    using StartResult = ChangeEngine::StartResult;

    explicit Body(QWidget *parent = nullptr);
    ~Body() override;

    // The mode change and its plans, as the window's buttons drive them.
    ChangeEngine *engine() const { return session->engine(); }
    QStringList modeNames() const { return changeEngine->planner().modeNames(); }
    // -1 when no mode has exactly this name.
    int modeIndex(const QString &name) const { return changeEngine->planner().modeIndex(name); }
    ChangePlan planForMode(int mode) const { return changeEngine->planner().planForMode(mode); }
    ChangePlan currentPlan() const { return changeEngine->planner().currentPlan(); }
    QList<PlanRow> planRows(int mode) const { return changeEngine->planner().planRows(mode); }
    int matchingMode() const { return changeEngine->planner().matchingMode(); }
    int currentChangeState() const { return changeEngine->state(); }
    const StartResult &lastStart() const { return changeEngine->lastStart(); }
    bool isVerifying() const { return changeEngine->isVerifying(); }
    // As a click on the mode's select button.
    void selectMode(int mode);
    // As a click on "Mode Change".
    void clickModeChange();
    // Ends a running change at once, as a click while a stop is requested does,
    // naming the channels that never reported.
    void abandonChange() { changeEngine->abandonChange(); }
    // Who starts the next change (ChangeEngine::setChangeStarter); cleared also when
    // a click starts none.
    void setChangeStarter(const QString &who) { changeEngine->setChangeStarter(who); }
    Stars *starsPanel() const;
    // Whether batchSent and batchReported are emitted.
    void setBatchAddressesWanted(bool on) { changeEngine->setBatchAddressesWanted(on); }
    RemoteControl *remoteControl() const { return session->remoteControl(); }
    const Defs &definitions() const { return session->definitions(); }

Q_SIGNALS:
    void finishing();
    void sigLog(const QString &msg, const QColor &c = Qt::black);
    void sigVLog(const QString &msg, const QColor &c = Qt::black);
    // The engine's, passed on (ChangeEngine::changeStateChanged, batchSent,
    // batchReported).
    void changeStateChanged(int state, const QString &outcome);
    void batchSent(const QStringList &addresses);
    void batchReported(const QStringList &addresses);

private Q_SLOTS:
    // A log line of the engine or the remote commands, in the colour of its tone.
    void logFromCore(const QString &msg, LogTone tone);
    void starsIsReady();
    void loadModesFile(const QString &fname);
    // A load has put its channels and modes in place: the grid shows them.
    void showLoaded(const QString &fname, const QString &path);
    void saveModesFile(const QString &fname);
    // The button's colour, the hold of the targets, the undo button and the close
    // asked for, as the change state moves.
    void followChangeState(int state);
    void previewChange();
    void undoLastChange();
    // Opens the change history, made at the first click.
    void showHistory();
    void openComparison();
    // From a comparison with the machine: the mode's differing values as the targets.
    void useComparisonAsToBe(int mode);
    void showMatchCounts();
    void showChangeStatus();
    void starsLost();
    // A log line: a red one also goes to the warning label while the log is hidden.
    void noteLogLine(const QString &msg, const QColor &colour);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The form, made by setupUi in the constructor.
    std::unique_ptr<Ui::Body> ui;
    void fillModesGrid(const QString &fname);
    void logCaptureLeft(int mode, const QStringList &notRead, const QStringList &notNumber);
    bool writeModesFile(const QString &fname, const QString &path);
    // With unsaved edits, asks whether to save them first; then runs next, unless the
    // operator cancels (or the save fails).
    void askToSaveThen(const std::function<void()> &next);
    // A close while a change runs: stop, then close; abandon and close; or cancel.
    void askCloseDuringChange();
    // Start in the plan dialog: only the plan it shows.
    void startFromPlanDialog();
    // The dialog's first line: which mode, or what else, the plan is of.
    QString planTitle() const;
    // A label of the grid's header (or footer) strip, at row and column.
    QLabel *addGridLabel(const QString &text, const QString &styleSheet, bool footer, int row,
                         int column);
    // Deletes the strips' labels; the modes' buttons go with the modes.
    void takeDownGrid();
    // While a change runs the targets stay as they are: no select, no capture, no
    // typing into a to-be cell.
    void holdTargets(bool held);
    // The match count labels and the status line follow at most once a frame.
    void scheduleViewRefresh();
    // Reads the journal for the change to undo (the last of the grid's channels), or
    // takes change as read already.
    void updateUndoButton();
    void updateUndoButton(const JournalChange &change);
    void updateUndoAfterChange();

    // Where the first of the file dialogs opens (the data root).
    QString fileDialogRoot;
    // The channels, their modes, the engine and the remote commands: made first,
    // taken down last, after the grid has let go of them.
    std::unique_ptr<Session> session;
    Defs *defs = nullptr;
    // The modes' select and capture buttons.
    Modes modes;
    FDGroup fdGroup;
    // Made when first opened (makeFileDialogs).
    void makeFileDialogs();
    SelectLoadFileDialog *loadDialog = nullptr;
    SelectSaveFileDialog *saveDialog = nullptr;
    ChangeEngine *changeEngine = nullptr;
    // Whether the targets are held: from a start to the return to Idle.
    bool targetsHeld = false;
    ChangePlanDialog *planDialog = nullptr;
    CompareDialog *compareDialog = nullptr;
    // What the plan dialog shows, as planSignature gives it.
    QList<QStringList> shownPlan;
    WarningLabel *warning = nullptr;
    // The operator chose "Stop, then Close": the window closes once Idle.
    bool closeWhenIdle = false;
    QPointer<QMessageBox> closeQuestion;
    HistoryWindow *history = nullptr;
    // The operator chose to discard the unsaved edits: the close goes on.
    bool discardEdits = false;
    // The to-be values were typed since the last load or select.
    bool targetsTyped = false;

    // The loaded mode file as opened.
    QString loadedPath;

    bool undoAvailable = false;
    // The change that the to-be cells undo (its id, the time of its start) and the
    // mode its start named, until a select or typing.
    QString undoneChange;
    QString undoneMode;

    QList<QPointer<QLabel>> matchLabels;
    QTimer *matchCountsTimer = nullptr;
};
