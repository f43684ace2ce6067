#include "app/body.h"
#include "ui_body.h"

#include "app/batch.h"
#include "app/changeplandialog.h"
#include "app/comparedialog.h"
#include "app/comparison.h"
#include "app/config.h"
#include "app/historywindow.h"
#include "app/remotecontrol.h"
#include "app/startup.h"
#include "app/statusline.h"
#include "app/warninglabel.h"
#include "log/logarea.h"
#include "modes/def.h"
#include "modes/gridview.h"
#include "modes/mode.h"
#include "modes/modesfile.h"
#include "modes/stylesheet.h"
#include "stars/stars.h"
#include "util/filedialogs.h"
#include "util/lineutil.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

const QString kHeaderStyle = QStringLiteral("background-color: rgb(255, 255, 224);");
const QString kItemStyle = QStringLiteral("background-color: rgb(240, 240, 224);");

const QString kIdleStyle = QStringLiteral("background-color: rgb(96, 255, 181);");
const QString kStopRequestedStyle = QStringLiteral("background-color: rgb(255, 220, 0);");
const QString kRunningStyle = QStringLiteral("background-color: rgb(255, 255, 128);");

const QString kNotUsedValue = QStringLiteral("NO");

// The match count labels follow the values at most once a frame.
constexpr int kMatchCountsMs = 16;

// The mode columns of the grid follow its fixed ones.
constexpr int kFirstModeColumn = kFixedGridColumns;

// The Use column's title: it shows whether the rows shown are all ticked, none or
// some, and a click ticks them all, or unticks them all when all are ticked.
class TickAllBox : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override
    {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
};

QStringList csvFilters()
{
    return {Body::tr("CSV Files (*.csv)"), Body::tr("Any Files (* *.*)")};
}

} // namespace

Body::Body(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui::Body>())
{
    ui->setupUi(this);
    session = std::make_unique<Session>(ui->s_->client());
    defs = &session->definitions();
    changeEngine = session->engine();
    setWindowTitle(windowTitle() + QStringLiteral("[*]"));
    // The warning shares the status line's place, and none while hidden.
    warning = new WarningLabel(this);
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    ui->gridLayout_2->removeWidget(ui->ChangeStatus_);
    statusRow->addWidget(ui->ChangeStatus_, 3);
    statusRow->addWidget(warning, 2);
    ui->gridLayout_2->addLayout(statusRow, 0, 5);
    connect(warning, &WarningLabel::clicked, this, [this] { ui->ShowLog_->setChecked(true); });
    ui->ModesGrid_->setTable(&defs->table);
    connect(ui->OnlyProblems_, &QCheckBox::toggled, ui->ModesGrid_, &GridView::setOnlyProblems);

    ui->s_->setVisible(ui->ShowStars_->isChecked());
    ui->LogArea_->setVisible(ui->ShowLog_->isChecked());
    connect(ui->ShowStars_, &QCheckBox::toggled, ui->s_, &QWidget::setVisible);
    connect(ui->ShowLog_, &QCheckBox::toggled, ui->LogArea_, &QWidget::setVisible);
    connect(ui->ShowLog_, &QCheckBox::toggled, this, [this](bool shown) {
        if (shown)
            warning->clear();
    });

    connect(this, &Body::sigLog, ui->LogArea_, &LogArea::log);
    connect(this, &Body::sigLog, this, &Body::noteLogLine);
    connect(this, &Body::sigVLog, ui->LogArea_, &LogArea::vlog);

    connect(&modes, &Modes::selectedMode, defs, &Defs::selectedMode);
    connect(&modes, &Modes::captureMode, defs, &Defs::captureMode);
    connect(defs, &Defs::captureLeft, this, &Body::logCaptureLeft);
    connect(&modes, &Modes::selectedMode, changeEngine, &ChangeEngine::noteModeSelected);
    connect(changeEngine, &ChangeEngine::modeSelected, this, [this] { undoneChange.clear(); });
    connect(defs, &Defs::modeCellEdited, this, [this] { setWindowModified(true); });
    connect(&modes, &Modes::captureMode, this, [this] { setWindowModified(true); });
    connect(defs, &Defs::toBeTyped, this, [this] {
        targetsTyped = true;
        changeEngine->clearSelectedMode();
        undoneChange.clear();
    });
    connect(session.get(), &Session::matchesChanged, this, &Body::scheduleViewRefresh);

    matchCountsTimer = new QTimer(this);
    matchCountsTimer->setSingleShot(true);
    matchCountsTimer->setInterval(kMatchCountsMs);
    connect(matchCountsTimer, &QTimer::timeout, this, &Body::showMatchCounts);
    // While a change runs, its progress shows the counts too (scheduleViewRefresh).
    connect(changeEngine, &ChangeEngine::progressChanged, this, &Body::showMatchCounts);
    connect(session.get(), &Session::log, this, &Body::logFromCore);
    connect(changeEngine, &ChangeEngine::changeStateChanged, this, &Body::followChangeState);
    changeEngine->setFilesInUse([this] {
        return ChangeEngine::FilesInUse{loadedPath, ui->s_->keyFileLE->text(),
                                        ui->LogArea_->logFileName()};
    });
    connect(session.get(), &Session::channelsLoaded, this, &Body::showLoaded);

    // The file dialogs are made when first opened: their file system models watch
    // their directory and every file listed in it, where the journal is written by
    // default, and during a change each journal write would wake them.
    fileDialogRoot = resolveDataRoot(config, QDir(QDir::currentPath()).absolutePath());
    connect(ui->LoadModeDef_, &QPushButton::clicked, this, [this] {
        askToSaveThen([this] {
            makeFileDialogs();
            loadDialog->show();
        });
    });
    connect(ui->SaveModeDef_, &QPushButton::clicked, this, [this] {
        makeFileDialogs();
        saveDialog->show();
    });

    applyStyleSheet(ui->ModeChange_, kIdleStyle);

    connect(ui->ModeChange_, &QPushButton::clicked, changeEngine, &ChangeEngine::toggle);
    connect(ui->PreviewChange_, &QPushButton::clicked, this, &Body::previewChange);
    connect(ui->UndoChange_, &QPushButton::clicked, this, &Body::undoLastChange);
    connect(ui->ShowHistory_, &QPushButton::clicked, this, &Body::showHistory);
    connect(ui->Compare_, &QPushButton::clicked, this, &Body::openComparison);

    connect(ui->s_, &Stars::log, ui->LogArea_, &LogArea::log);
    connect(ui->s_, &Stars::log, this, &Body::noteLogLine);
    connect(ui->s_, &Stars::vlog, ui->LogArea_, &LogArea::vlog);
    ui->s_->setVerbose(ui->LogArea_->isVerbose());
    connect(ui->LogArea_, &LogArea::verboseChanged, ui->s_, &Stars::setVerbose);
    connect(changeEngine, &ChangeEngine::changeStateChanged, this, &Body::changeStateChanged);
    connect(changeEngine, &ChangeEngine::batchSent, this, &Body::batchSent);
    connect(changeEngine, &ChangeEngine::batchReported, this, &Body::batchReported);
    connect(ui->s_, &Stars::starsIsReady, this, &Body::starsIsReady);
    connect(session.get(), &Session::connectionLost, this, &Body::starsLost);

    // The panel's fields show the configuration's texts and give them to the client.
    const StarsSetup setup = starsSetupOf(config);
    ui->s_->hostLE->setText(setup.host);
    ui->s_->portLE->setText(setup.port);
    ui->s_->nameOnStarsLE->setText(setup.name);
    ui->s_->keyFileLE->setText(setup.keyFile);
    applyStarsSetup(*ui->s_->client(), setup);

    // Set before the first line, so that a kept log holds the whole session.
    if (config.has(QStringLiteral("LOG_FILE")))
        ui->LogArea_->setLogFileName(config.get(QStringLiteral("LOG_FILE"), QString()));
    ui->LogArea_->setWriteToFile(
        config.get(QStringLiteral("WRITE_LOG"), QStringLiteral("0")).trimmed().toInt() == 1);

    session->start();
    showChangeStatus();
    // The journal as the start's load read it.
    updateUndoButton(session->journalledAtLoad());
}

Stars *Body::starsPanel() const
{
    return ui->s_;
}

Body::~Body()
{
    // The channels go with the session below, while this object's connections to them
    // still stand: let go of them first.
    changeEngine->abandonModeChange();
    takeDownGrid();
    delete saveDialog;
    delete loadDialog;
}

void Body::makeFileDialogs()
{
    if (loadDialog)
        return;
    loadDialog =
        new SelectLoadFileDialog(tr("Load CSV File"), csvFilters(), QFileDialog::ExistingFile);
    loadDialog->setDirectory(session->csvFileLocation());
    connect(loadDialog, &QFileDialog::fileSelected, this, &Body::loadModesFile);

    saveDialog = new SelectSaveFileDialog(tr("Save CSV File"), csvFilters());
    // The name that the overwrite question asks about is the name written.
    saveDialog->setDefaultSuffix(QStringLiteral("csv"));
    saveDialog->setDirectory(session->csvFileLocation());
    connect(saveDialog, &QFileDialog::fileSelected, this, &Body::saveModesFile);

    fdGroup.addDialog(loadDialog);
    fdGroup.addDialog(saveDialog);
    if (!fdGroup.dialogs.isEmpty())
        fdGroup.dialogs.first()->setDirectory(fileDialogRoot);
}

void Body::previewChange()
{
    if (!planDialog) {
        planDialog = new ChangePlanDialog(this);
        connect(planDialog, &ChangePlanDialog::startRequested, this, &Body::startFromPlanDialog);
        connect(this, &Body::changeStateChanged, planDialog,
                [this](int state) { planDialog->setStartEnabled(state == Idle); });
    }
    const QList<BatchChannel> channels = changeEngine->planner().planChannels(-1);
    const ChangePlan plan = planChange(channels);
    shownPlan = planSignature(plan, channels);
    planDialog->setStartEnabled(changeEngine->state() == Idle);
    planDialog->showPlan(planTitle(), plan, planRows(-1), false);
}

void Body::openComparison()
{
    if (!compareDialog) {
        compareDialog = new CompareDialog(session.get(), this);
        connect(compareDialog, &CompareDialog::useAsToBeRequested, this,
                &Body::useComparisonAsToBe);
    }
    compareDialog->setFileName(QFileInfo(loadedPath).fileName());
    compareDialog->refresh();
    // The mode selected in the grid is the one the operator is asking about.
    compareDialog->setMode(changeEngine->planner().selectedMode());
    compareDialog->show();
    compareDialog->raise();
}

void Body::useComparisonAsToBe(int mode)
{
    const Mode *chosen = modes.modes.value(mode);
    if (!chosen || targetsHeld)
        return;
    const int taken = useDifferencesAsToBe(defs->defs, mode);
    // As typed targets: a click on "Mode Change" moves these, not a mode's whole column.
    targetsTyped = true;
    changeEngine->clearSelectedMode();
    undoneChange.clear();
    Q_EMIT sigLog((taken == 1 ? tr("Use as ToBe: the to-be cell of %1 channel holds its value of "
                                   "mode %2 that differs from the machine; every other to-be "
                                   "cell holds --.")
                              : tr("Use as ToBe: the to-be cells of %1 channels hold their values "
                                   "of mode %2 that differ from the machine; every other to-be "
                                   "cell holds --."))
                      .arg(taken)
                      .arg(chosen->name),
                  Qt::black);
}

void Body::startFromPlanDialog()
{
    if (changeEngine->state() != Idle || !planDialog)
        return;
    // Values selected, commanded or read since the plan was shown may make the change
    // send what the operator never saw: only the plan shown is started.
    const QList<BatchChannel> channels = changeEngine->planner().planChannels(-1);
    const ChangePlan plan = planChange(channels);
    const QList<QStringList> now = planSignature(plan, channels);
    if (now != shownPlan) {
        shownPlan = now;
        planDialog->showPlan(planTitle(), plan, planRows(-1), true);
        return;
    }
    planDialog->accept();
    clickModeChange();
}

QString Body::planTitle() const
{
    const QString file = QFileInfo(loadedPath).fileName();
    if (const Mode *mode = modes.modes.value(changeEngine->planner().selectedMode()))
        return tr("Plan of mode %1 (file %2)").arg(mode->name, file);
    if (!undoneChange.isEmpty())
        return tr("Plan of undoing the change of %1 (mode %2)").arg(undoneChange, undoneMode);
    return tr("Plan of the to-be values as typed (file %1)").arg(file);
}

void Body::selectMode(int mode)
{
    if (mode < 0 || mode >= modes.modes.size())
        return;
    if (QPushButton *button = modes.modes.at(mode)->selectButton)
        button->click();
}

void Body::clickModeChange()
{
    ui->ModeChange_->click();
    // A click that started no change must not name the starter of a later one.
    changeEngine->setChangeStarter(QString());
}

void Body::closeEvent(QCloseEvent *event)
{
    // Nothing drops a running change or unsaved edits without a question.
    if (changeEngine->state() != Idle) {
        event->ignore();
        askCloseDuringChange();
        return;
    }
    if (isWindowModified() && !discardEdits) {
        event->ignore();
        askToSaveThen([this] {
            discardEdits = true;
            close();
            discardEdits = false;
        });
        return;
    }
    Q_EMIT finishing();
    event->accept();
}

void Body::askCloseDuringChange()
{
    if (closeQuestion)
        return;
    auto *question = new QMessageBox(
        QMessageBox::Question, tr("Quarvel"),
        tr("A mode change is running. Stop it after the batch it waits for, or abandon it now?"),
        QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("ConfirmClose_"));
    QPushButton *stop = question->addButton(tr("Stop, then Close"), QMessageBox::AcceptRole);
    stop->setObjectName(QStringLiteral("StopThenClose"));
    QPushButton *abandon =
        question->addButton(tr("Abandon and Close"), QMessageBox::DestructiveRole);
    abandon->setObjectName(QStringLiteral("AbandonAndClose"));
    QPushButton *cancel = question->addButton(QMessageBox::Cancel);
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    closeQuestion = question;
    connect(question, &QMessageBox::finished, this, [this, question, stop, abandon] {
        QAbstractButton *chosen = question->clickedButton();
        if (chosen == stop) {
            if (changeEngine->state() == Idle) {
                close();
                return;
            }
            closeWhenIdle = true;
            if (changeEngine->state() == Running)
                changeEngine->toggle();
        } else if (chosen == abandon) {
            abandonChange();
            close();
        }
    });
    question->open();
}

void Body::askToSaveThen(const std::function<void()> &next)
{
    if (!isWindowModified()) {
        next();
        return;
    }
    auto *question =
        new QMessageBox(QMessageBox::Question, tr("Quarvel"),
                        tr("The mode definitions have unsaved changes. Save them first?"),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    question->setObjectName(QStringLiteral("ConfirmDiscard_"));
    question->setDefaultButton(QMessageBox::Cancel);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    connect(question, &QMessageBox::finished, this, [this, next](int result) {
        if (result == QMessageBox::Save) {
            // A grid never loaded from a file has no name to save to: the dialog asks.
            if (loadedPath.isEmpty()) {
                makeFileDialogs();
                saveDialog->show();
                return;
            }
            if (!writeModesFile(loadedPath, loadedPath))
                return;
        } else if (result != QMessageBox::Discard) {
            return;
        }
        next();
    });
    question->open();
}

void Body::noteLogLine(const QString &msg, const QColor &colour)
{
    if (colour == QColor(Qt::red) && !ui->ShowLog_->isChecked())
        warning->note(msg);
}

void Body::starsIsReady()
{
    showMatchCounts();
}

void Body::starsLost()
{
    showMatchCounts();
}

// ---- The mode definition file and the grid

void Body::loadModesFile(const QString &fname)
{
    session->loadModesFile(fname);
}

void Body::showLoaded(const QString &fname, const QString &path)
{
    takeDownGrid();
    modes.clear();
    for (const ModeColumn &column : session->modeColumns())
        modes.addMode(new Mode(column.name, column.id));
    fillModesGrid(fname);
    loadedPath = path;
    targetsTyped = false;
    undoneChange.clear();
    setWindowModified(false);
    // Shown at once: the grid is new and measured anyway.
    matchCountsTimer->stop();
    showMatchCounts();
    updateUndoButton(session->journalledAtLoad());
}

void Body::logCaptureLeft(int mode, const QStringList &notRead, const QStringList &notNumber)
{
    const Mode *captured = modes.modes.value(mode);
    const QString name = captured ? captured->name : QString();
    const QString count = QString::number(notRead.size() + notNumber.size());
    const bool one = notRead.size() + notNumber.size() == 1;
    QString text;
    if (notNumber.isEmpty()) {
        const QString listed = cappedList(notRead);
        text = one ? tr("Capture of %1 left 1 channel as it was (not read): %2.").arg(name, listed)
                   : tr("Capture of %1 left %2 channels as they were (not read): %3.")
                         .arg(name, count, listed);
    } else {
        QStringList reasons;
        if (!notRead.isEmpty())
            reasons.append(tr("not read: %1").arg(cappedList(notRead)));
        reasons.append(tr("not a number: %1").arg(cappedList(notNumber)));
        const QString why = reasons.join(QStringLiteral("; "));
        text = one ? tr("Capture of %1 left 1 channel as it was (%2).").arg(name, why)
                   : tr("Capture of %1 left %2 channels as they were (%3).").arg(name, count, why);
    }
    Q_EMIT sigLog(text, Qt::black);
}

QLabel *Body::addGridLabel(const QString &text, const QString &styleSheet, bool footer, int row,
                           int column)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::StyledPanel);
    label->setStyleSheet(styleSheet);
    ui->ModesGrid_->setStripWidget(footer, row, column, label);
    return label;
}

void Body::takeDownGrid()
{
    // The modes own their buttons, guarded: the strips delete the rest.
    ui->ModesGrid_->clearStrips();
    matchLabels.clear();
}

void Body::fillModesGrid(const QString &fname)
{
    ui->SelectedModeDefFile_->setText(fname);

    const QStringList headers = {tr("Use"),    tr("ID"),         tr("Name"), tr("Group"),
                                 tr("Driver"), tr("Ch"),         tr("Tol"),  tr("Current"),
                                 tr("ToBe"),   tr("Last Change")};
    const int modeCount = int(modes.modes.size());

    for (int k = 0; k < modeCount; ++k)
        addGridLabel(tr("Mode %1").arg(k + 1), kHeaderStyle, false, 0, kFirstModeColumn + k);
    for (int c = 0; c < headers.size(); ++c) {
        if (c != ChannelTable::UseColumn)
            addGridLabel(headers.at(c), kHeaderStyle, false, 1, c);
    }
    // Ticks or unticks every row the grid shows.
    auto *useAll = new TickAllBox(headers.at(ChannelTable::UseColumn));
    useAll->setObjectName(QStringLiteral("UseAll_"));
    useAll->setCheckState(ui->ModesGrid_->shownTicks());
    connect(useAll, &QCheckBox::clicked, ui->ModesGrid_, &GridView::selectShown);
    connect(ui->ModesGrid_, &GridView::shownTicksChanged, useAll, &QCheckBox::setCheckState);
    ui->ModesGrid_->setStripWidget(false, 1, ChannelTable::UseColumn, useAll);
    for (int k = 0; k < modeCount; ++k) {
        if (QPushButton *button = modes.modes.at(k)->selectButton)
            ui->ModesGrid_->setStripWidget(false, 1, kFirstModeColumn + k, button);
    }

    for (int c = 0; c < headers.size(); ++c)
        addGridLabel(headers.at(c), kHeaderStyle, true, 0, c);
    for (int k = 0; k < modeCount; ++k) {
        const Mode *mode = modes.modes.at(k);
        if (QPushButton *button = mode->captureButton) {
            button->setText(tr("Capture\n%1").arg(mode->name));
            ui->ModesGrid_->setStripWidget(true, 0, kFirstModeColumn + k, button);
        }
    }
    // Under the capture buttons: how many in-use channels of each mode are there.
    for (int k = 0; k < modeCount; ++k) {
        QLabel *label = addGridLabel(QString(), kItemStyle, true, 1, kFirstModeColumn + k);
        label->setObjectName(QStringLiteral("ModeMatch_%1").arg(k));
        matchLabels.append(label);
    }
    ui->ModesGrid_->fitColumns();
}

// ---- Which mode the machine is in

void Body::scheduleViewRefresh()
{
    // While a change runs, the counts and the status line are shown with its progress
    // (statusTimer, five times a second): each new count measures the grid's footer
    // again, which once a frame cost more than the rest of the frame, and counts that
    // change every frame cannot be read. Its end shows them at once.
    if (changeEngine->state() != Idle)
        return;
    if (!matchCountsTimer->isActive())
        matchCountsTimer->start();
}

void Body::showMatchCounts()
{
    for (int k = 0; k < matchLabels.size(); ++k) {
        QLabel *label = matchLabels.at(k);
        if (!label)
            continue;
        // Not connected, the values are the last ones read: nobody knows what matches.
        const QString text =
            ui->s_->isConnected()
                ? tr("%1 / %2").arg(session->matches().matching(k)).arg(session->matches().used(k))
                : tr("? / %1").arg(session->matches().used(k));
        if (label->text() != text)
            label->setText(text);
    }
    showChangeStatus();
}

// ---- The status line

void Body::showChangeStatus()
{
    QString text;
    const QFontMetrics metrics(ui->ChangeStatus_->font());
    const int room = ui->ChangeStatus_->contentsRect().width();
    const ChangeEngine &change = *changeEngine;
    if (change.isVerifying()) {
        const double waited = change.verifyWaitSeconds();
        text = ChangeStatus::fitNames(
            [waited](const QStringList &names) { return ChangeStatus::verifying(waited, names); },
            change.verificationAwaited(), metrics, room);
    } else if (change.state() != Idle) {
        const QStringList waiting = change.batchAwaited();
        const double waited = change.batchWaitSeconds();
        text = ChangeStatus::fitNames(
            [&change, waited](const QStringList &names) {
                return change.state() == StopRequested
                           ? ChangeStatus::stopping(change.batchesSent(), waited, names)
                           : ChangeStatus::running(change.batchesSent(), change.plannedBatches(),
                                                   change.channelsSent(), change.plannedChannels(),
                                                   waited, names);
            },
            waiting, metrics, room);
    } else {
        if (change.hasRun())
            text = ChangeStatus::lastChange(change.plannedChannels(), change.plannedBatches(),
                                            change.lastSeconds(), change.lastOutcome(),
                                            change.batchesSent(), change.notReachedCount(),
                                            change.refusedChannels(), change.channelsSent()) +
                   u' ';
        if (change.lastChangeUnrecorded())
            text += tr("Undo unavailable: the last change could not be recorded in the journal.") +
                    u' ';
        if (!change.idleNotice().isEmpty())
            text += change.idleNotice() + u' ';
        // What a click on "Mode Change" would move to.
        if (const Mode *mode = modes.modes.value(change.planner().selectedMode()))
            text += ChangeStatus::toBe(mode->name) + u' ';
        else if (targetsTyped || !undoneChange.isEmpty())
            text += ChangeStatus::toBe(QString()) + u' ';
        text += ui->s_->isConnected() ? modePositionText(modeNames(), session->matches())
                                      : ChangeStatus::notConnected();
    }
    if (ui->ChangeStatus_->text() != text)
        ui->ChangeStatus_->setText(text);
}

void Body::holdTargets(bool held)
{
    for (const Mode *mode : std::as_const(modes.modes)) {
        if (mode->selectButton)
            mode->selectButton->setEnabled(!held);
        if (mode->captureButton)
            mode->captureButton->setEnabled(!held);
    }
    // A load would drop the change: it waits for its end.
    ui->LoadModeDef_->setEnabled(!held);
    defs->table.setToBeHeld(held);
}

// ---- The journal and undo

void Body::showHistory()
{
    if (!history) {
        history = new HistoryWindow(this);
        // A change's start and end tell of new lines; the window also watches the file.
        connect(changeEngine, &ChangeEngine::changeStateChanged, history,
                [this](int state) { history->setChangeRunning(state != ChangeEngine::Idle); });
    }
    history->setChangeRunning(changeEngine->state() != ChangeEngine::Idle);
    history->setJournal(changeEngine->journal().path(), changeEngine->waitWarningLimit());
    history->show();
    history->raise();
    history->activateWindow();
}

void Body::updateUndoButton()
{
    updateUndoButton(changeEngine->journalledChange());
}

void Body::updateUndoButton(const JournalChange &change)
{
    undoAvailable = !changeEngine->lastChangeUnrecorded() && !undoValues(change).isEmpty();
    ui->UndoChange_->setEnabled(undoAvailable && changeEngine->state() == Idle);
}

void Body::updateUndoAfterChange()
{
    // The change just recorded sent channels of the grid only: when it sent one, it
    // is the one to undo. A change that sent nothing leaves the one before it.
    if (changeEngine->lastChangeUnrecorded() || !changeEngine->journal().isOn() ||
        changeEngine->channelsSent() == 0) {
        updateUndoButton();
        return;
    }
    undoAvailable = true;
    ui->UndoChange_->setEnabled(changeEngine->state() == Idle);
}

void Body::undoLastChange()
{
    if (changeEngine->state() != Idle)
        return;
    const JournalChange change =
        changeEngine->lastChangeUnrecorded() ? JournalChange() : changeEngine->journalledChange();
    const QList<UndoValue> values = undoValues(change);
    if (values.isEmpty()) {
        updateUndoButton();
        return;
    }
    // One value per address: its value before the change.
    QHash<QString, QString> before;
    for (const UndoValue &value : values)
        before.insert(value.address, value.from);
    for (Def *def : std::as_const(defs->defs))
        def->setToBeText(before.value(def->address, kLeaveAloneText));
    changeEngine->clearSelectedMode();
    undoneChange = change.change;
    undoneMode = change.events.constFirst().to;
    Q_EMIT sigLog(tr("Undo: the to-be cells of %1 channels hold their values from before the last "
                     "change; every other to-be cell holds --.")
                      .arg(values.size()),
                  Qt::black);
}

void Body::saveModesFile(const QString &fname)
{
    const QString path = fileNameWithSuffix(fname, QStringLiteral("csv"), false, true);
    // The dialog asked about the name chosen. When the suffix put right names another
    // file that exists, that file is replaced only once the operator says so.
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(fname).absoluteFilePath() ||
        !QFileInfo::exists(path)) {
        writeModesFile(fname, path);
        return;
    }
    auto *question = new QMessageBox(
        QMessageBox::Question, tr("Save CSV File"),
        tr("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(path)),
        QMessageBox::Yes | QMessageBox::No, this);
    question->setObjectName(QStringLiteral("ConfirmReplace_"));
    question->setDefaultButton(QMessageBox::No);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    connect(question, &QMessageBox::finished, this, [this, fname, path](int result) {
        if (result == QMessageBox::Yes)
            writeModesFile(fname, path);
    });
    question->open();
}

bool Body::writeModesFile(const QString &fname, const QString &path)
{
    ModesFileContent content;
    for (const Mode *mode : std::as_const(modes.modes))
        content.modes.append({mode->name, mode->id});
    for (const Def *def : std::as_const(defs->defs)) {
        DefRow row{def->id, def->name, def->group, def->driver, def->ch, {}};
        row.tolerance = def->toleranceText();
        for (int k = 0; k < def->modeCount(); ++k)
            row.values.append(def->usedInMode(k) ? def->modeText(k) : kNotUsedValue);
        content.defs.append(row);
    }

    ModesFileError error;
    if (!saveModesFileTo(path, content, nullptr, &error)) {
        // The operator is told the name as chosen, not the one with the suffix put right.
        Q_EMIT sigLog(error.message(fname), Qt::black);
        // The operator also needs to know why, e.g. a full disk or a missing directory.
        if (error.kind == ModesFileError::CannotWrite && !error.detail.isEmpty())
            Q_EMIT sigLog(QStringLiteral("Reason: %1").arg(error.detail), Qt::black);
        return false;
    }
    // The grid is now the file saved to, under its name.
    ui->SelectedModeDefFile_->setText(path);
    loadedPath = path;
    setWindowModified(false);
    return true;
}

// ---- The mode change

void Body::logFromCore(const QString &msg, LogTone tone)
{
    Q_EMIT sigLog(msg, tone == LogTone::Alert ? QColor(Qt::red) : QColor(Qt::black));
}

void Body::followChangeState(int state)
{
    switch (state) {
    case Idle:
        applyStyleSheet(ui->ModeChange_, kIdleStyle);
        break;
    case StopRequested:
        applyStyleSheet(ui->ModeChange_, kStopRequestedStyle);
        break;
    case Running:
        applyStyleSheet(ui->ModeChange_, kRunningStyle);
        break;
    default:
        break;
    }
    const bool held = state != Idle;
    if (held != targetsHeld) {
        targetsHeld = held;
        holdTargets(held);
    }
    if (held) {
        ui->UndoChange_->setEnabled(false);
        return;
    }
    updateUndoAfterChange();
    if (std::exchange(closeWhenIdle, false))
        QTimer::singleShot(0, this, &QWidget::close);
    // The counts held back while the change ran (scheduleViewRefresh).
    showMatchCounts();
}
