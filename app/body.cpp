#include "app/body.h"

#include "app/batch.h"
#include "app/changeplandialog.h"
#include "app/config.h"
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
#include "util/boundedfile.h"
#include "util/filedialogs.h"
#include "util/lineutil.h"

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
#include <cstdio>
#include <functional>
#include <utility>

namespace {

const QString kHeaderStyle = QStringLiteral("background-color: rgb(255, 255, 224);");
const QString kItemStyle = QStringLiteral("background-color: rgb(240, 240, 224);");

const QString kIdleStyle = QStringLiteral("background-color: rgb(96, 255, 181);");
const QString kStopRequestedStyle = QStringLiteral("background-color: rgb(255, 220, 0);");
const QString kRunningStyle = QStringLiteral("background-color: rgb(255, 255, 128);");

const QString kNotUsedValue = QStringLiteral("NO");

// Far above any real mode file; a FIFO or /dev/zero chosen by mistake never ends.
constexpr qint64 kMaxModesFileBytes = 64 * kMiB;
// The grid paints only the cells in view, but each channel holds its texts and
// values: far beyond the largest configurations in use.
constexpr qint64 kMaxGridCells = 5000000;
// The skipped-lines line names at most this many line numbers.
constexpr int kMaxListedLines = 10;

// The match count labels follow the values at most once a frame.
constexpr int kMatchCountsMs = 16;
QString lineNumberList(const QList<int> &lines)
{
    QStringList numbers;
    for (int i = 0; i < lines.size() && i < kMaxListedLines; ++i)
        numbers.append(QString::number(lines.at(i)));
    if (lines.size() > kMaxListedLines)
        numbers.append(QStringLiteral("..."));
    return numbers.join(QStringLiteral(", "));
}

// Texts joined by commas, at most kMaxListedLines of them, then "...".
QString cappedList(const QStringList &items)
{
    QStringList shown = items.mid(0, kMaxListedLines);
    if (items.size() > kMaxListedLines)
        shown.append(QStringLiteral("..."));
    return shown.join(QStringLiteral(", "));
}

// A value of a file as a log line quotes it: a cell may hold a long text.
QString quotedValue(const QString &value)
{
    constexpr qsizetype kMaxQuoted = 40;
    return value.size() > kMaxQuoted ? value.left(kMaxQuoted) + QStringLiteral("...") : value;
}

// A log line on standard error, stamped as the log panel stamps it.
void writeLogLine(const QString &msg)
{
    std::fputs(LogArea::stamped(msg).toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Columns of the grid: five identifying texts, the current and the to-be cell, then
// one column per mode.
constexpr int kFirstModeColumn = 7;

QStringList csvFilters()
{
    return {Body::tr("CSV Files (*.csv)"), Body::tr("Any Files (* *.*)")};
}

} // namespace

Body::Body(QWidget *parent, bool logToStandardError) : QFrame(parent)
{
    setupUi(this);
    setWindowTitle(windowTitle() + QStringLiteral("[*]"));
    // The warning shares the status line's place, and none while hidden.
    warning = new WarningLabel(this);
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    gridLayout_2->removeWidget(ChangeStatus_);
    statusRow->addWidget(ChangeStatus_, 3);
    statusRow->addWidget(warning, 2);
    gridLayout_2->addLayout(statusRow, 0, 3);
    connect(warning, &WarningLabel::clicked, this, [this] { ShowLog_->setChecked(true); });
    ModesGrid_->setTable(&defs.table);

    s_->setVisible(ShowStars_->isChecked());
    LogArea_->setVisible(ShowLog_->isChecked());
    connect(ShowStars_, &QCheckBox::toggled, s_, &QWidget::setVisible);
    connect(ShowLog_, &QCheckBox::toggled, LogArea_, &QWidget::setVisible);
    connect(ShowLog_, &QCheckBox::toggled, this, [this](bool shown) {
        if (shown)
            warning->clear();
    });

    connect(this, &Body::sigLog, LogArea_, &LogArea::log);
    connect(this, &Body::sigLog, this, &Body::noteLogLine);
    connect(this, &Body::sigVLog, LogArea_, &LogArea::vlog);

    connect(&modes, &Modes::selectedMode, &defs, &Defs::selectedMode);
    connect(&modes, &Modes::captureMode, &defs, &Defs::captureMode);
    connect(&defs, &Defs::captureLeft, this, &Body::logCaptureLeft);
    changeEngine = std::make_unique<ChangeEngine>(&defs, s_->client());
    connect(&modes, &Modes::selectedMode, changeEngine.get(), &ChangeEngine::noteModeSelected);
    connect(changeEngine.get(), &ChangeEngine::modeSelected, this,
            [this] { undoneChange.clear(); });
    connect(&defs, &Defs::modeCellEdited, this, [this] { setWindowModified(true); });
    connect(&modes, &Modes::captureMode, this, [this] { setWindowModified(true); });
    connect(&defs, &Defs::nodesListed, this, &Body::nameUnlistedNodes);
    connect(&defs, &Defs::toBeTyped, this, [this] {
        targetsTyped = true;
        changeEngine->clearSelectedMode();
        undoneChange.clear();
    });
    connect(&defs, &Defs::matchInputsChanged, this, &Body::channelMatchChanged);

    matchCountsTimer = new QTimer(this);
    matchCountsTimer->setSingleShot(true);
    matchCountsTimer->setInterval(kMatchCountsMs);
    connect(matchCountsTimer, &QTimer::timeout, this, &Body::showMatchCounts);
    // While a change runs, its progress shows the counts too (scheduleViewRefresh).
    connect(changeEngine.get(), &ChangeEngine::progressChanged, this, &Body::showMatchCounts);
    connect(changeEngine.get(), &ChangeEngine::log, this, &Body::logFromCore);
    connect(changeEngine.get(), &ChangeEngine::changeStateChanged, this, &Body::followChangeState);
    changeEngine->planner().setModeMatch(&modeMatch);
    changeEngine->setFilesInUse([this] {
        return ChangeEngine::FilesInUse{loadedPath, s_->keyFileLE->text(), LogArea_->logFileName()};
    });

    csvFileLocation = config.get(QStringLiteral("CSV_FILE_LOCATION"), dataRoot);

    // The file dialogs are made when first opened: their file system models watch
    // their directory and every file listed in it, where the journal is written by
    // default, and during a change each journal write would wake them.
    fileDialogRoot = resolveDataRoot(config, QDir(QDir::currentPath()).absolutePath());
    connect(LoadModeDef_, &QPushButton::clicked, this, [this] {
        askToSaveThen([this] {
            makeFileDialogs();
            loadDialog->show();
        });
    });
    connect(SaveModeDef_, &QPushButton::clicked, this, [this] {
        makeFileDialogs();
        saveDialog->show();
    });

    applyStyleSheet(ModeChange_, kIdleStyle);

    connect(ModeChange_, &QPushButton::clicked, changeEngine.get(), &ChangeEngine::toggle);
    connect(PreviewChange_, &QPushButton::clicked, this, &Body::previewChange);
    connect(UndoChange_, &QPushButton::clicked, this, &Body::undoLastChange);

    connect(s_, &Stars::log, LogArea_, &LogArea::log);
    connect(s_, &Stars::log, this, &Body::noteLogLine);
    connect(s_, &Stars::anyAsk, this, &Body::askFromStars);
    connect(s_, &Stars::vlog, LogArea_, &LogArea::vlog);
    s_->setVerbose(LogArea_->isVerbose());
    connect(LogArea_, &LogArea::verboseChanged, s_, &Stars::setVerbose);
    remote = new RemoteControl(
        changeEngine.get(), s_->client(),
        parseAllowedNodes(config.get(QStringLiteral("REMOTE_CONTROL"), QString())), this);
    connect(remote, &RemoteControl::log, this, &Body::logFromCore);
    connect(changeEngine.get(), &ChangeEngine::changeStateChanged, remote,
            &RemoteControl::changeStateChanged);
    connect(changeEngine.get(), &ChangeEngine::changeStateChanged, this, &Body::changeStateChanged);
    connect(changeEngine.get(), &ChangeEngine::batchSent, this, &Body::batchSent);
    connect(changeEngine.get(), &ChangeEngine::batchReported, this, &Body::batchReported);
    connect(s_, &Stars::starsIsReady, this, &Body::starsIsReady);
    connect(s_, &Stars::starsIsNotReady, this, &Body::starsLost);

    s_->hostLE->setText(config.get(QStringLiteral("STARS_IP"), QStringLiteral("localhost")));
    s_->portLE->setText(config.get(QStringLiteral("STARS_PORT"), QStringLiteral("6057")));
    s_->nameOnStarsLE->setText(
        config.get(QStringLiteral("NAME_ON_STARS"), QStringLiteral("kLindo")));
    s_->keyFileLE->setText(
        config.get(QStringLiteral("KEY_ON_STARS"), QStringLiteral("kLindo.key")));

    defs.setStars(s_->client());
    s_->setReconnectSeconds(Stars::reconnectSecondsOf(config.get(
        QStringLiteral("STARS_RECONNECT"), QString::number(Stars::kDefaultReconnectSeconds))));

    if (logToStandardError) {
        connect(this, &Body::sigLog, this, &writeLogLine);
        connect(s_, &Stars::log, this, &writeLogLine);
    }

    // Set before the first line, so that a kept log holds the whole session.
    if (config.has(QStringLiteral("LOG_FILE")))
        LogArea_->setLogFileName(config.get(QStringLiteral("LOG_FILE"), QString()));
    LogArea_->setWriteToFile(
        config.get(QStringLiteral("WRITE_LOG"), QStringLiteral("0")).trimmed().toInt() == 1);

    Q_EMIT sigLog(QStringLiteral("Starting Quarvel"), Qt::black);

    loadModesFile(config.get(QStringLiteral("Modes_File"), QStringLiteral("modes.csv")));
    showChangeStatus();
    updateUndoButton();

    s_->connectToStars();
}

Body::~Body()
{
    // The channels go with defs below, while this object's connections to them still
    // stand: let go of them first.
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
    loadDialog->setDirectory(csvFileLocation);
    connect(loadDialog, &QFileDialog::fileSelected, this, &Body::loadModesFile);

    saveDialog = new SelectSaveFileDialog(tr("Save CSV File"), csvFilters());
    // The name that the overwrite question asks about is the name written.
    saveDialog->setDefaultSuffix(QStringLiteral("csv"));
    saveDialog->setDirectory(csvFileLocation);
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
    ModeChange_->click();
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
    if (colour == QColor(Qt::red) && !ShowLog_->isChecked())
        warning->note(msg);
}

void Body::nameUnlistedNodes()
{
    QStringList nodes;
    QHash<QString, int> counts;
    int channels = 0;
    for (const Def *def : std::as_const(defs.defs)) {
        if (defs.listedNodes.contains(def->driver))
            continue;
        if (!counts.contains(def->driver))
            nodes.append(def->driver);
        ++counts[def->driver];
        ++channels;
    }
    if (channels == 0)
        return;
    QStringList named;
    for (const QString &node : std::as_const(nodes).mid(0, kMaxListedLines))
        named.append(QStringLiteral("%1 (%2)").arg(node).arg(counts.value(node)));
    if (nodes.size() > kMaxListedLines)
        named.append(QStringLiteral("..."));
    const QString list = named.join(QStringLiteral(", "));
    Q_EMIT sigLog(
        channels == 1
            ? tr("1 channel is on a node that Stars does not list: %1.").arg(list)
            : tr("%1 channels are on nodes that Stars does not list: %2.").arg(channels).arg(list),
        Qt::red);
}

void Body::starsIsReady()
{
    showMatchCounts();
}

void Body::starsLost()
{
    // The reports awaited can no longer come: the change ends here, not never.
    changeEngine->connectionLost();
    // A busy flag shown from before the loss would claim a motion nobody follows now,
    // and the values shown are only the last ones read.
    for (Def *def : std::as_const(defs.defs)) {
        def->dropBusy();
        def->markStale();
    }
    showMatchCounts();
}

void Body::askFromStars(const AMsg &msg)
{
    remote->handle(msg);
}

// ---- The mode definition file and the grid

void Body::loadModesFile(const QString &fname)
{
    // The file is read whole first: a file that cannot be read leaves the grid, its
    // edits and a running change as they are.
    ModesFileLoad load;
    QString path;
    if (!readModesFile(fname, &load, &path))
        return;

    // The change waits for channels that are about to be deleted.
    if (changeEngine->state() != Idle)
        changeEngine->abandonForReload();

    takeDownGrid();
    modes.clear();
    defs.clear();

    makeDefinitions(load);
    QStringList modeNames;
    for (const Mode *mode : std::as_const(modes.modes))
        modeNames.append(mode->name);
    changeEngine->channelsLoaded(modeNames);
    fillModesGrid(fname);
    loadedPath = path;
    targetsTyped = false;
    undoneChange.clear();
    setWindowModified(false);
    countAllMatches();
    updateUndoButton();
    logLoaded(load, path);
}

bool Body::readModesFile(QString fname, ModesFileLoad *load, QString *path)
{
    if (fname.isEmpty())
        return false;
    if (QFileInfo(fname).path() == QStringLiteral("."))
        fname = QDir(csvFileLocation).filePath(fname);
    *path = fname;

    const QString cantOpen = tr("Can't open Modes File [%1].").arg(fname);
    const FileRead file = readRegularFile(fname, kMaxModesFileBytes);
    if (!file.ok()) {
        Q_EMIT sigLog(cantOpen, Qt::red);
        if (file.refused())
            Q_EMIT sigLog(QStringLiteral("Reason: %1").arg(file.reason(kMaxModesFileBytes)),
                          Qt::red);
        return false;
    }
    *load = loadModesBytes(file.bytes, kFirstModeColumn, kMaxGridCells);
    if (load->tooManyCells) {
        Q_EMIT sigLog(cantOpen, Qt::red);
        Q_EMIT sigLog(QStringLiteral("Reason: %1")
                          .arg(tr("its grid would hold %1 cells, more than the %2 that Quarvel "
                                  "shows")
                                   .arg(load->cells)
                                   .arg(kMaxGridCells)),
                      Qt::red);
        return false;
    }
    return true;
}

void Body::makeDefinitions(const ModesFileLoad &load)
{
    for (const ModeColumn &column : load.modes)
        modes.addMode(new Mode(column.name, column.id));
    for (const DefRow &row : load.rows) {
        auto *def = new Def(s_->client(), row.id, row.name, row.group, row.driver, row.ch);
        defs.defs.append(def);
        defs.addToNode(def);
        for (const QString &value : row.values)
            def->addModeVal(value);
    }
    defs.showInTable(int(load.modes.size()));
}

void Body::logLoaded(const ModesFileLoad &load, const QString &path)
{
    // A damaged file loads what it can; the operator must know before a save writes
    // back the reduced content.
    Q_EMIT sigLog(tr("Loaded %1 channels and %2 modes from %3.")
                      .arg(load.rows.size())
                      .arg(load.modes.size())
                      .arg(path),
                  Qt::black);
    const qsizetype skipped = load.skippedLines.size();
    if (skipped == 1) {
        Q_EMIT sigLog(tr("1 line of %1 was not understood and was skipped: line %2")
                          .arg(path, lineNumberList(load.skippedLines)),
                      Qt::red);
    } else if (skipped > 1) {
        Q_EMIT sigLog(tr("%1 lines of %2 were not understood and were skipped: lines %3")
                          .arg(skipped)
                          .arg(path, lineNumberList(load.skippedLines)),
                      Qt::red);
    }
    logWhatCannotWork(load, path);
}

void Body::logWhatCannotWork(const ModesFileLoad &load, const QString &path)
{
    const QList<RepeatedAddress> repeated = repeatedAddresses(load);
    for (qsizetype i = 0; i < repeated.size() && i < kMaxListedLines; ++i) {
        const RepeatedAddress &entry = repeated.at(i);
        const qsizetype times = entry.lines.size();
        const QString last = QString::number(entry.lines.last());
        Q_EMIT sigLog(times == 2
                          ? tr("%1 is listed twice: rows %2 and %3.")
                                .arg(entry.address, QString::number(entry.lines.first()), last)
                          : tr("%1 is listed %2 times: rows %3 and %4.")
                                .arg(entry.address, QString::number(times),
                                     lineNumberList(entry.lines.mid(0, times - 1)), last),
                      Qt::red);
    }
    if (repeated.size() > kMaxListedLines)
        Q_EMIT sigLog(QStringLiteral("..."), Qt::red);

    const QList<NonNumberValue> nonNumbers = nonNumberValues(load);
    if (nonNumbers.isEmpty())
        return;
    QStringList cells;
    for (const NonNumberValue &cell : nonNumbers)
        cells.append(tr("row %1 (%2: %3)")
                         .arg(QString::number(cell.line), cell.mode, quotedValue(cell.value)));
    const QString listed = cappedList(cells);
    Q_EMIT sigLog(
        nonNumbers.size() == 1
            ? tr("1 mode value of %1 is not a number and is never sent: %2.").arg(path, listed)
            : tr("%1 mode values of %2 are not numbers and are never sent: %3.")
                  .arg(QString::number(nonNumbers.size()), path, listed),
        Qt::red);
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
    ModesGrid_->setStripWidget(footer, row, column, label);
    return label;
}

void Body::takeDownGrid()
{
    // The modes own their buttons, guarded: the strips delete the rest.
    ModesGrid_->clearStrips();
    matchLabels.clear();
}

void Body::fillModesGrid(const QString &fname)
{
    SelectedModeDefFile_->setText(fname);

    const QStringList headers = {tr("ID"), tr("Name"),    tr("Group"), tr("Driver"),
                                 tr("Ch"), tr("Current"), tr("ToBe")};
    const int modeCount = int(modes.modes.size());

    for (int k = 0; k < modeCount; ++k)
        addGridLabel(tr("Mode %1").arg(k + 1), kHeaderStyle, false, 0, kFirstModeColumn + k);
    for (int c = 0; c < headers.size(); ++c)
        addGridLabel(headers.at(c), kHeaderStyle, false, 1, c);
    for (int k = 0; k < modeCount; ++k) {
        if (QPushButton *button = modes.modes.at(k)->selectButton)
            ModesGrid_->setStripWidget(false, 1, kFirstModeColumn + k, button);
    }

    for (int c = 0; c < headers.size(); ++c)
        addGridLabel(headers.at(c), kHeaderStyle, true, 0, c);
    for (int k = 0; k < modeCount; ++k) {
        const Mode *mode = modes.modes.at(k);
        if (QPushButton *button = mode->captureButton) {
            button->setText(tr("Capture\n%1").arg(mode->name));
            ModesGrid_->setStripWidget(true, 0, kFirstModeColumn + k, button);
        }
    }
    // Under the capture buttons: how many in-use channels of each mode are there.
    for (int k = 0; k < modeCount; ++k) {
        QLabel *label = addGridLabel(QString(), kItemStyle, true, 1, kFirstModeColumn + k);
        label->setObjectName(QStringLiteral("ModeMatch_%1").arg(k));
        matchLabels.append(label);
    }
    ModesGrid_->fitColumns();
}

// ---- Which mode the machine is in

void Body::countAllMatches()
{
    const int modeCount = int(modes.modes.size());
    modeMatch.reset(int(defs.defs.size()), modeCount);
    for (const Def *def : std::as_const(defs.defs)) {
        for (int k = 0; k < modeCount; ++k)
            modeMatch.update(def->row, k, def->usedInMode(k), def->matchesMode(k));
    }
    // Shown at once: the grid is new and measured anyway.
    matchCountsTimer->stop();
    showMatchCounts();
}

void Body::channelMatchChanged(int row)
{
    const Def *def = defs.defs.value(row);
    if (!def)
        return;
    bool changed = false;
    for (int k = 0; k < modeMatch.modeCount(); ++k)
        changed = modeMatch.update(row, k, def->usedInMode(k), def->matchesMode(k)) || changed;
    if (changed)
        scheduleViewRefresh();
}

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
        const QString text = s_->isConnected()
                                 ? tr("%1 / %2").arg(modeMatch.matching(k)).arg(modeMatch.used(k))
                                 : tr("? / %1").arg(modeMatch.used(k));
        if (label->text() != text)
            label->setText(text);
    }
    showChangeStatus();
}

// ---- The status line

void Body::showChangeStatus()
{
    QString text;
    const QFontMetrics metrics(ChangeStatus_->font());
    const int room = ChangeStatus_->contentsRect().width();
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
                                            change.batchesSent(), change.notReachedCount()) +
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
        text += s_->isConnected() ? modePositionText(modeNames(), modeMatch)
                                  : ChangeStatus::notConnected();
    }
    if (ChangeStatus_->text() != text)
        ChangeStatus_->setText(text);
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
    LoadModeDef_->setEnabled(!held);
    defs.table.setToBeHeld(held);
}

// ---- The journal and undo

JournalChange Body::undoableChange() const
{
    const ChangeJournal &journal = changeEngine->journal();
    if (!journal.isOn())
        return {};
    QSet<QString> addresses;
    for (const Def *def : std::as_const(defs.defs))
        addresses.insert(def->address);
    return lastChangeInJournal(journal.path(), addresses);
}

void Body::updateUndoButton()
{
    undoAvailable =
        !changeEngine->lastChangeUnrecorded() && !undoValues(undoableChange()).isEmpty();
    UndoChange_->setEnabled(undoAvailable && changeEngine->state() == Idle);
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
    UndoChange_->setEnabled(changeEngine->state() == Idle);
}

void Body::undoLastChange()
{
    if (changeEngine->state() != Idle)
        return;
    const JournalChange change =
        changeEngine->lastChangeUnrecorded() ? JournalChange() : undoableChange();
    const QList<UndoValue> values = undoValues(change);
    if (values.isEmpty()) {
        updateUndoButton();
        return;
    }
    // One value per address: its value before the change.
    QHash<QString, QString> before;
    for (const UndoValue &value : values)
        before.insert(value.address, value.from);
    for (Def *def : std::as_const(defs.defs))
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
    for (const Def *def : std::as_const(defs.defs)) {
        DefRow row{def->id, def->name, def->group, def->driver, def->ch, {}};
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
    SelectedModeDefFile_->setText(path);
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
        applyStyleSheet(ModeChange_, kIdleStyle);
        break;
    case StopRequested:
        applyStyleSheet(ModeChange_, kStopRequestedStyle);
        break;
    case Running:
        applyStyleSheet(ModeChange_, kRunningStyle);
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
        UndoChange_->setEnabled(false);
        return;
    }
    updateUndoAfterChange();
    if (std::exchange(closeWhenIdle, false))
        QTimer::singleShot(0, this, &QWidget::close);
    // The counts held back while the change ran (scheduleViewRefresh).
    showMatchCounts();
}
