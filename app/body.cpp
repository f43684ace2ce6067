#include "app/body.h"

#include "app/batch.h"
#include "app/changeplandialog.h"
#include "app/changestatus.h"
#include "app/config.h"
#include "app/remotecontrol.h"
#include "app/startup.h"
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
#include "util/number.h"
#include "util/updatebatch.h"

#include <QCloseEvent>
#include <QCoreApplication>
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
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

namespace {

// Holds a value until the event is handled. Posted below the priority at which Qt
// asks for a repaint, it is handled after a repaint already asked for.
template <typename T> class LetGoEvent : public QEvent
{
public:
    explicit LetGoEvent(T value) : QEvent(QEvent::None), value(std::move(value)) {}

private:
    T value;
};

template <typename T> void letGoAfterRepaint(QObject *receiver, T value)
{
    QCoreApplication::postEvent(receiver, new LetGoEvent<T>(std::move(value)),
                                Qt::LowEventPriority - 1);
}

const QString kHeaderStyle = QStringLiteral("background-color: rgb(255, 255, 224);");
const QString kItemStyle = QStringLiteral("background-color: rgb(240, 240, 224);");

const QString kIdleStyle = QStringLiteral("background-color: rgb(96, 255, 181);");
const QString kStopRequestedStyle = QStringLiteral("background-color: rgb(255, 220, 0);");
const QString kRunningStyle = QStringLiteral("background-color: rgb(255, 255, 128);");

const QString kNotUsedValue = QStringLiteral("NO");
const char kReloadedLine[] =
    QT_TRANSLATE_NOOP("Body", "Mode change abandoned: the mode definitions were reloaded.");

// Far above any real mode file; a FIFO or /dev/zero chosen by mistake never ends.
constexpr qint64 kMaxModesFileBytes = 64 * kMiB;
// The grid paints only the cells in view, but each channel holds its texts and
// values: far beyond the largest configurations in use.
constexpr qint64 kMaxGridCells = 5000000;
// The skipped-lines line names at most this many line numbers.
constexpr int kMaxListedLines = 10;

const QString kWaitWarningKey = QStringLiteral("CHANGE_WAIT_WARNING");
const QString kJournalKey = QStringLiteral("CHANGE_JOURNAL");
const QString kJournalMaxKey = QStringLiteral("CHANGE_JOURNAL_MAX");
// The waiting time on the status line is refreshed this often while a batch waits.
constexpr int kStatusRefreshMs = 200;
// The match count labels follow the values at most once a frame.
constexpr int kMatchCountsMs = 16;
const QString kWaitForKey = QStringLiteral("CHANGE_WAIT_FOR");

// CHANGE_WAIT_FOR: "report" (the first busy report of each channel ends its wait) or
// "idle" (its busy report of 0 does), in any letter case.
bool waitForIdleOf(const QString &text)
{
    const QString value = text.trimmed();
    if (value.compare(QStringLiteral("idle"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QStringLiteral("report"), Qt::CaseInsensitive) != 0)
        qDebug().noquote() << kWaitForKey << "is neither report nor idle, taken as report:" << text;
    return false;
}
constexpr double kDefaultWaitWarningSeconds = 30;
const QString kVerifyTimeoutKey = QStringLiteral("CHANGE_VERIFY_TIMEOUT");
constexpr double kDefaultVerifyTimeoutSeconds = 30;

const QString kCompleted = QStringLiteral("completed");
const QString kNotReached = QStringLiteral("not reached");
const QString kNotConnected = QStringLiteral("not connected");

// A key's number of seconds (CHANGE_WAIT_WARNING, CHANGE_VERIFY_TIMEOUT): anything but
// a finite number >= 0 gives the default, with a debug line.
double secondsOf(const QString &key, const QString &text, double fallback)
{
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(seconds) && seconds >= 0)
        return seconds;
    qDebug().noquote() << key << "is no number of seconds, taken as" << fallback << ":" << text;
    return fallback;
}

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

QStringList addressesOf(const QList<Def *> &defs)
{
    QStringList addresses;
    for (const Def *def : defs)
        addresses.append(def->address);
    return addresses;
}

// Columns of the grid: five identifying texts, the current and the to-be cell, then
// one column per mode.
constexpr int kCurrentColumn = 5;
constexpr int kToBeColumn = 6;
constexpr int kFirstModeColumn = 7;

// What the batch forming needs of a channel, as its cells stand now.
BatchChannel batchChannelOf(const Def *def)
{
    BatchChannel channel;
    channel.group = def->group;
    if (def->hasValueCells()) {
        channel.toBeInUse = def->toBeInUse();
        channel.toBe = def->toBeText();
        channel.current = def->currentText();
    } else {
        channel.toBeInUse = false;
    }
    return channel;
}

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
    connect(&modes, &Modes::selectedMode, this, [this](int mode) {
        selectedModeIndex = mode;
        undoneChange.clear();
    });
    connect(&defs, &Defs::modeCellEdited, this, [this] { setWindowModified(true); });
    connect(&modes, &Modes::captureMode, this, [this] { setWindowModified(true); });
    connect(&defs, &Defs::nodesListed, this, &Body::nameUnlistedNodes);
    connect(&defs, &Defs::toBeTyped, this, [this] {
        targetsTyped = true;
        selectedModeIndex = -1;
        undoneChange.clear();
    });
    connect(&defs, &Defs::matchInputsChanged, this, &Body::channelMatchChanged);

    matchCountsTimer = new QTimer(this);
    matchCountsTimer->setSingleShot(true);
    matchCountsTimer->setInterval(kMatchCountsMs);
    connect(matchCountsTimer, &QTimer::timeout, this, &Body::showMatchCounts);
    statusTimer = new QTimer(this);
    statusTimer->setInterval(kStatusRefreshMs);
    connect(statusTimer, &QTimer::timeout, this, &Body::showMatchCounts);

    // Relative names are taken where the log file's are: in the program's directory.
    const QString journalName = config.get(kJournalKey, QStringLiteral("changes.csv")).trimmed();
    journal = std::make_unique<ChangeJournal>(
        journalName.isEmpty() ? QString() : QDir::current().absoluteFilePath(journalName));
    journal->setMaxBytes(journalMaxBytesOf(
        config.get(kJournalMaxKey, QString::number(kDefaultJournalMaxBytes / kMiB))));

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

    setChangeState(Idle);

    waitForIdle = waitForIdleOf(config.get(kWaitForKey, QStringLiteral("report")));
    waitWarningSeconds = secondsOf(
        kWaitWarningKey, config.get(kWaitWarningKey, QString::number(kDefaultWaitWarningSeconds)),
        kDefaultWaitWarningSeconds);
    waitWarning = new QTimer(this);
    waitWarning->setSingleShot(true);
    waitWarningMs = int(qMin(waitWarningSeconds * 1000.0, double(INT_MAX)));
    connect(waitWarning, &QTimer::timeout, this, &Body::warnOfWaiting);

    verifyTimer = new QTimer(this);
    verifyTimer->setSingleShot(true);
    verifyTimeoutMs = int(
        qMin(secondsOf(kVerifyTimeoutKey,
                       config.get(kVerifyTimeoutKey, QString::number(kDefaultVerifyTimeoutSeconds)),
                       kDefaultVerifyTimeoutSeconds) *
                 1000.0,
             double(INT_MAX)));
    connect(verifyTimer, &QTimer::timeout, this, [this] { endVerification(); });

    connect(ModeChange_, &QPushButton::clicked, this, &Body::toggleModeChange);
    connect(PreviewChange_, &QPushButton::clicked, this, &Body::previewChange);
    connect(UndoChange_, &QPushButton::clicked, this, &Body::undoLastChange);
    connect(this, &Body::sigChangeNextGroup, this, &Body::changeNextGroup);
    connect(this, &Body::sigDoChange, this, &Body::doChange);
    connect(this, &Body::sigFinishedChangeGroup, this, &Body::changeNextGroup);
    connect(this, &Body::sigFinishedModeChange, this, &Body::finishedModeChange);

    connect(s_, &Stars::log, LogArea_, &LogArea::log);
    connect(s_, &Stars::log, this, &Body::noteLogLine);
    connect(s_, &Stars::anyAsk, this, &Body::askFromStars);
    connect(s_, &Stars::vlog, LogArea_, &LogArea::vlog);
    s_->setVerbose(LogArea_->isVerbose());
    connect(LogArea_, &LogArea::verboseChanged, s_, &Stars::setVerbose);
    remote = new RemoteControl(
        this, s_->client(),
        parseAllowedNodes(config.get(QStringLiteral("REMOTE_CONTROL"), QString())), this);
    connect(remote, &RemoteControl::log, this, &Body::sigLog);
    connect(this, &Body::changeStateChanged, remote, &RemoteControl::changeStateChanged);
    connect(s_, &Stars::starsIsReady, this, &Body::starsIsReady);
    connect(s_, &Stars::starsIsNotReady, this, &Body::starsLost);
    connect(s_->client(), &StarsClient::linesAhead, this, &Body::endBatchAhead);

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
    abandonModeChange();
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

QStringList Body::modeNames() const
{
    QStringList names;
    for (const Mode *mode : std::as_const(modes.modes))
        names.append(mode->name);
    return names;
}

int Body::modeIndex(const QString &name) const
{
    return int(modeNames().indexOf(name));
}

// The to-be cell as it stands, or, for a mode, what selecting it would put there.
static QString toBeTextOf(const Def *def, int mode)
{
    return mode < 0 ? def->toBeText() : def->modeText(mode);
}

static bool toBeInUseOf(const Def *def, int mode)
{
    return mode < 0 ? def->toBeInUse() : def->usedInMode(mode);
}

QList<BatchChannel> Body::planChannels(int mode) const
{
    QList<BatchChannel> channels;
    channels.reserve(defs.defs.size());
    for (const Def *def : std::as_const(defs.defs)) {
        BatchChannel channel = batchChannelOf(def);
        if (mode >= 0 || !def->hasValueCells()) {
            channel.toBeInUse = toBeInUseOf(def, mode);
            channel.toBe = toBeTextOf(def, mode);
        }
        channel.address = def->address;
        channels.append(std::move(channel));
    }
    markRepeatedAddresses(channels, sharedAddresses);
    return channels;
}

QList<PlanRow> Body::planRows(int mode) const
{
    QList<PlanRow> rows;
    for (const Def *def : std::as_const(defs.defs)) {
        rows.append({def->group, def->id, def->name, def->address, def->currentText(),
                     toBeTextOf(def, mode)});
    }
    return rows;
}

ChangePlan Body::planForMode(int mode) const
{
    return planChange(planChannels(mode));
}

ChangePlan Body::currentPlan() const
{
    return planChange(planChannels(-1));
}

void Body::previewChange()
{
    if (!planDialog) {
        planDialog = new ChangePlanDialog(this);
        connect(planDialog, &ChangePlanDialog::startRequested, this, &Body::startFromPlanDialog);
        connect(this, &Body::changeStateChanged, planDialog,
                [this](int state) { planDialog->setStartEnabled(state == Idle); });
    }
    const QList<BatchChannel> channels = planChannels(-1);
    const ChangePlan plan = planChange(channels);
    shownPlan = planSignature(plan, channels);
    planDialog->setStartEnabled(changeState == Idle);
    planDialog->showPlan(planTitle(), plan, planRows(-1), false);
}

void Body::startFromPlanDialog()
{
    if (changeState != Idle || !planDialog)
        return;
    // Values selected, commanded or read since the plan was shown may make the change
    // send what the operator never saw: only the plan shown is started.
    const QList<BatchChannel> channels = planChannels(-1);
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
    if (const Mode *mode = modes.modes.value(selectedModeIndex))
        return tr("Plan of mode %1 (file %2)").arg(mode->name, file);
    if (!undoneChange.isEmpty())
        return tr("Plan of undoing the change of %1 (mode %2)").arg(undoneChange, undoneMode);
    return tr("Plan of the to-be values as typed (file %1)").arg(file);
}

int Body::matchingMode() const
{
    const QList<int> in = modeMatch.modesIn();
    return in.isEmpty() ? -1 : in.first();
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
    changeStarter.clear();
}

void Body::closeEvent(QCloseEvent *event)
{
    // Nothing drops a running change or unsaved edits without a question.
    if (changeState != Idle) {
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
            if (changeState == Idle) {
                close();
                return;
            }
            closeWhenIdle = true;
            if (changeState == Running)
                toggleModeChange();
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
    if (changeState != Idle) {
        const QStringList awaited = verifying ? verificationAwaited() : batchAwaited();
        endDetail = awaited.isEmpty()
                        ? tr("Mode change stopped: the connection to Stars was lost.")
                        : tr("Mode change stopped: the connection to Stars was lost while waiting "
                             "for %1. Those devices may still be moving.")
                              .arg(awaited.join(QStringLiteral(", ")));
        abandonModeChange(kNotConnected);
    }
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
    if (changeState != Idle)
        abandonForReload();

    takeDownGrid();
    modes.clear();
    defs.clear();

    makeDefinitions(load);
    fillModesGrid(fname);
    loadedPath = path;
    selectedModeIndex = -1;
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
        // Made once here, not at every batch: a connection costs more than the
        // batch's own work. Bound to the channel: sender() would walk every
        // channel's connections.
        connect(def, &Def::finishMoving, this, [this, def] { noticedFinishMoving(def); });
        connect(def, &Def::reported, this, [this, def] { verifyChannel(def); });
        // Whatever deletes a channel of the batch ends the change before a stale
        // pointer could be used.
        connect(def, &QObject::destroyed, this, [this, def] {
            if (movingDefs.removeAll(def) > 0)
                abandonForReload();
        });
        defs.defs.append(def);
        defs.addToNode(def);
        for (const QString &value : row.values)
            def->addModeVal(value);
    }
    defs.showInTable(int(load.modes.size()));
    // A message from an address that two channels share may be for a channel of a
    // later batch: a batch is never ended ahead of such a message. The addresses are
    // the file's, so they are looked at once here, not at every change.
    sharedAddresses.clear();
    QSet<QString> seen;
    for (const Def *def : std::as_const(defs.defs)) {
        if (seen.contains(def->address))
            sharedAddresses.insert(def->address);
        else
            seen.insert(def->address);
    }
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
    if (changeState != Idle)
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
    if (verifying) {
        const double waited = verifyClock.isValid() ? verifyClock.elapsed() / 1000.0 : 0.0;
        text = ChangeStatus::fitNames(
            [waited](const QStringList &names) { return ChangeStatus::verifying(waited, names); },
            verificationAwaited(), metrics, room);
    } else if (changeState != Idle) {
        const QStringList waiting = batchAwaited();
        const double waited = batchClock.isValid() ? batchClock.elapsed() / 1000.0 : 0.0;
        text = ChangeStatus::fitNames(
            [this, waited](const QStringList &names) {
                return changeState == StopRequested
                           ? ChangeStatus::stopping(batchesSent, waited, names)
                           : ChangeStatus::running(batchesSent, plannedBatches, channelsSent,
                                                   plannedChannels, waited, names);
            },
            waiting, metrics, room);
    } else {
        if (changeRun)
            text = ChangeStatus::lastChange(plannedChannels, plannedBatches, lastSeconds,
                                            lastOutcome, batchesSent, notReachedCount) +
                   u' ';
        if (lastChangeUnrecorded)
            text += tr("Undo unavailable: the last change could not be recorded in the journal.") +
                    u' ';
        if (!idleNotice.isEmpty())
            text += idleNotice + u' ';
        // What a click on "Mode Change" would move to.
        if (const Mode *mode = modes.modes.value(selectedModeIndex))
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

void Body::noteJournalWrite(bool ok)
{
    if (!ok)
        lastChangeUnrecorded = true;
    if (ok || journalFailureLogged)
        return;
    journalFailureLogged = true;
    Q_EMIT sigLog(tr("The change journal %1 cannot be written: %2")
                      .arg(journal->path(), journal->errorString()),
                  Qt::red);
}

void Body::writeHeldJournalLines()
{
    if (reportsAfterSend.isEmpty())
        return;
    beginJournalWrite();
    endJournalWrite();
}

void Body::beginJournalWrite()
{
    const QList<HeldReport> held = std::exchange(reportsAfterSend, {});
    journal->hold();
    for (const HeldReport &report : held)
        noteJournalWrite(
            journal->reported(report.address, report.id, report.name, report.busy, report.at));
}

void Body::endJournalWrite()
{
    noteJournalWrite(journal->release());
}

void Body::writeJournalAfterRead()
{
    // The reports of one read go out in one write, once the read has been handled
    // (or with the next batch, if one of them lets it go): each write of the file
    // costs about as much as handling a report.
    UpdateBatch::atEndOnce(this, &journalWriteQueued, [this] { writeHeldJournalLines(); });
}

void Body::endJournal(const QString &outcome)
{
    writeHeldJournalLines();
    if (journal->change().isEmpty())
        return;
    noteJournalWrite(journal->end(abandonedByReload ? QStringLiteral("reloaded") : outcome));
}

void Body::startJournal(const QString &mode)
{
    const QString by =
        journalStarter(changeStarter.isEmpty() ? QStringLiteral("window") : changeStarter);
    changeStarter.clear();
    const JournalClash clash = journalClash(journal->path(), loadedPath, configFileName(config),
                                            s_->keyFileLE->text(), LogArea_->logFileName());
    if (clash == JournalClash::None) {
        noteJournalWrite(journal->start(journalModeFile(loadedPath), mode, by));
        return;
    }
    journal->skipChange();
    lastChangeUnrecorded = true;
    QString line;
    switch (clash) {
    case JournalClash::ModeFile:
        line = tr("The change journal cannot be %1: Quarvel reads it as its mode file.");
        break;
    case JournalClash::Configuration:
        line = tr("The change journal cannot be %1: Quarvel reads it as its configuration.");
        break;
    case JournalClash::KeyFile:
        line = tr("The change journal cannot be %1: Quarvel reads it as its key file.");
        break;
    default:
        line = tr("The change journal cannot be %1: Quarvel writes it as its log file.");
        break;
    }
    Q_EMIT sigLog(line.arg(journal->path()), Qt::red);
}

void Body::setChangeStarter(const QString &who)
{
    changeStarter = who;
}

JournalChange Body::undoableChange() const
{
    if (!journal->isOn())
        return {};
    QSet<QString> addresses;
    for (const Def *def : std::as_const(defs.defs))
        addresses.insert(def->address);
    return lastChangeInJournal(journal->path(), addresses);
}

void Body::updateUndoButton()
{
    undoAvailable = !lastChangeUnrecorded && !undoValues(undoableChange()).isEmpty();
    UndoChange_->setEnabled(undoAvailable && changeState == Idle);
}

void Body::updateUndoAfterChange()
{
    // The change just recorded sent channels of the grid only: when it sent one, it
    // is the one to undo. A change that sent nothing leaves the one before it.
    if (lastChangeUnrecorded || !journal->isOn() || channelsSent == 0) {
        updateUndoButton();
        return;
    }
    undoAvailable = true;
    UndoChange_->setEnabled(changeState == Idle);
}

void Body::undoLastChange()
{
    if (changeState != Idle)
        return;
    const JournalChange change = lastChangeUnrecorded ? JournalChange() : undoableChange();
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
    selectedModeIndex = -1;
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

void Body::setChangeState(int state, const QString &outcome)
{
    const bool changed = state != changeState;
    const bool wasIdle = changeState == Idle;
    changeState = state;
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
    if (changed) {
        if (wasIdle != (state == Idle)) {
            holdTargets(state != Idle);
            // Only a running change looks at a read's lines ahead: a flood of events
            // needs no such look.
            s_->client()->setLinesAheadWanted(state != Idle);
            // Its reports follow each batch within a moment, and are awaited so.
            s_->setAwaitingReplies(state != Idle);
        }
        if (state == Idle) {
            // Let go once the end is on screen: a thousand channels' texts are that
            // many scattered counts to take down.
            letGoAfterRepaint(this, std::exchange(changeChannels, {}));
            stopChangeTimers();
            lastOutcome = outcome;
            lastSeconds = changeClock.isValid() ? changeClock.elapsed() / 1000.0 : 0.0;
            endJournal(outcome);
            updateUndoAfterChange();
            if (!endDetail.isEmpty())
                Q_EMIT sigLog(std::exchange(endDetail, {}), Qt::red);
            if (std::exchange(closeWhenIdle, false))
                QTimer::singleShot(0, this, &QWidget::close);
            Q_EMIT sigLog(ChangeStatus::ended(plannedChannels, plannedBatches, lastSeconds, outcome,
                                              batchesSent, notReachedCount),
                          outcome == kCompleted ? QColor(Qt::black) : QColor(Qt::red));
        } else {
            UndoChange_->setEnabled(false);
        }
        // At the end, the counts held back while the change ran (scheduleViewRefresh).
        if (state == Idle)
            showMatchCounts();
        else
            showChangeStatus();
        Q_EMIT changeStateChanged(state, state == Idle ? outcome : QString());
    }
}

void Body::toggleModeChange()
{
    if (changeState == Idle) {
        startModeChange();
    } else if (changeState == Running && verifying) {
        // Nothing is awaited from the devices any more: the stop takes effect at once.
        endVerification(QStringLiteral("stopped"));
    } else if (changeState == Running) {
        stopModeChange();
    } else if (changeState == StopRequested) {
        // The way out when a device never reports: nothing is sent, so nothing to confirm.
        abandonChange();
    }
}

void Body::abandonChange()
{
    if (changeState == Idle)
        return;
    const QStringList awaited = batchAwaited();
    endDetail = awaited.isEmpty() ? tr("Mode change abandoned.")
                                  : tr("Mode change abandoned: no report from %1.")
                                        .arg(awaited.join(QStringLiteral(", ")));
    abandonModeChange();
}

bool Body::refuseConflicts(const QList<BatchChannel> &channels)
{
    const QList<AddressConflict> conflicts = addressConflicts(channels, sharedAddresses);
    if (conflicts.isEmpty())
        return false;
    QStringList lines;
    for (const AddressConflict &conflict : conflicts.mid(0, kMaxListedLines)) {
        const QString values = conflict.values.join(QStringLiteral(", "));
        lines.append(conflict.rows == 2
                         ? tr("Mode change refused: %1 is listed twice with different to-be "
                              "values (%2).")
                               .arg(conflict.address, values)
                         : tr("Mode change refused: %1 is listed %2 times with different to-be "
                              "values (%3).")
                               .arg(conflict.address)
                               .arg(conflict.rows)
                               .arg(values));
    }
    for (const QString &line : std::as_const(lines))
        Q_EMIT sigLog(line, Qt::red);
    lastStartResult = {StartResult::Refused, lines.first(), false};
    idleNotice = lines.first();
    showChangeStatus();
    return true;
}

void Body::startModeChange()
{
    lastStartResult = StartResult();
    idleNotice.clear();
    QList<BatchChannel> channels = planChannels(-1);
    if (refuseConflicts(channels))
        return;
    const ChangePlan plan = planChange(channels);
    if (plan.batches.isEmpty()) {
        // Nothing is journalled and nothing runs: the last change stays the one to undo.
        QStringList notANumber;
        QStringList notRead;
        for (const PlanSkip &skip : plan.skipped) {
            if (skip.reason == SkipReason::NotANumber)
                notANumber.append(channels.at(skip.index).address);
            else if (skip.reason == SkipReason::NotReadYet)
                notRead.append(channels.at(skip.index).address);
        }
        const bool unsendable = !notANumber.isEmpty() || !notRead.isEmpty();
        const QString text = ChangeStatus::nothingToMove(notANumber, notRead);
        lastStartResult = {StartResult::NothingToMove, text, unsendable};
        idleNotice = text;
        Q_EMIT sigLog(text, unsendable ? Qt::red : Qt::black);
        showChangeStatus();
        return;
    }

    // A batch of an earlier change may still be awaited; its reports must not count.
    stopChangeTimers();
    movingDefs.clear();
    movingValues.clear();
    ++changeSerial;
    notReachedCount = 0;
    for (Def *def : std::as_const(defs.defs))
        def->valueReadsAtSend = -1;

    changeChannels = std::move(channels);
    changeRun = true;
    plannedChannels = plan.channelCount();
    plannedBatches = int(plan.batches.size());
    batchesSent = 0;
    channelsSent = 0;
    batchClock.invalidate();
    changeClock.start();
    journalFailureLogged = false;
    lastChangeUnrecorded = false;
    const Mode *selected = modes.modes.value(selectedModeIndex);
    startJournal(selected ? selected->name : QString());

    setChangeState(Running);
    nextDef = 0;
    Q_EMIT sigChangeNextGroup();
}

void Body::stopModeChange()
{
    setChangeState(StopRequested);
}

void Body::changeNextGroup()
{
    movingDefs.clear();
    movingValues.clear();

    // A stop request takes effect here, once the batch awaited before has reported.
    if (changeState == StopRequested) {
        Q_EMIT sigFinishedModeChange();
        return;
    }

    // Only the channels from nextDef on that this batch examines are read. A reload
    // ends a change before its channels go, so the list read at the start still
    // stands; were it otherwise, the channels are read as they are now.
    const QList<Def *> &all = defs.defs;
    if (changeChannels.size() != all.size())
        changeChannels = planChannels(-1);
    Batch batch = formNextBatch(
        int(all.size()),
        [this, &all](int index) -> const BatchChannel & {
            // A cell out of use needs no current value: it does not move.
            BatchChannel &channel = changeChannels[index];
            if (channel.toBeInUse)
                channel.current = all.at(index)->currentText();
            return channel;
        },
        nextDef);
    nextDef = batch.nextDef;
    if (batch.moving.isEmpty()) {
        if (changeState == Running && !verifying)
            beginVerification();
        else
            Q_EMIT sigFinishedModeChange();
        return;
    }
    for (int index : batch.moving) {
        movingDefs.append(all.at(index));
        movingValues.append(changeChannels.at(index).toBe);
    }
    Q_EMIT sigDoChange();
}

void Body::doChange()
{
    // Values that cannot be sent would leave the channels marked moving for good.
    if (!s_->isConnected()) {
        movingDefs.clear();
        movingValues.clear();
        pendingOutcome = kNotConnected;
        endDetail = tr("Mode change stopped: not connected to Stars.");
        Q_EMIT sigFinishedModeChange();
        return;
    }
    const QList<Def *> batch = movingDefs;
    const QStringList values = movingValues;
    const QDateTime at = QDateTime::currentDateTimeUtc();
    for (qsizetype i = 0; i < batch.size(); ++i) {
        Def *def = batch.at(i);
        def->moving = true;
        def->waitForIdle = waitForIdle;
        def->valueReadsAtSend = def->valueReads;
        s_->sendCmdV(QString(), def->address, QStringLiteral("SetValue"), values.at(i));
    }
    // The batch goes out before its journal lines are made and written, and with it
    // the lines held since the last report. Nothing is read in between: the
    // channels' texts are as they were sent.
    s_->flushSends();
    beginJournalWrite();
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const Def *def = batch.at(i);
        noteJournalWrite(
            journal->sent(def->address, def->id, def->name, def->currentText(), values.at(i), at));
    }
    endJournalWrite();
    // Started once and left running from batch to batch (warnOfWaiting): a timer
    // started and stopped at every batch costs more than the batch's own work.
    if (waitWarningSeconds > 0 && !movingDefs.isEmpty() && !waitWarning->isActive())
        waitWarning->start(waitWarningMs);
    ++batchesSent;
    channelsSent += int(batch.size());
    batchClock.start();
    if (!statusTimer->isActive())
        statusTimer->start();
    // The addresses are listed only when asked for (the command line's run).
    if (batchAddressesWanted)
        Q_EMIT batchSent(addressesOf(movingDefs));
}

void Body::noticedFinishMoving(const Def *reported)
{
    // Only a channel of the batch awaited ends it; a batch ended ahead of its lines
    // (endBatchAhead) has no channel there any more.
    if (!movingDefs.contains(reported))
        return;
    noteReport(reported, reported->finishingBusy);
    for (const Def *def : std::as_const(movingDefs)) {
        if (def->moving) {
            writeJournalAfterRead();
            return;
        }
    }
    endBatch();
}

void Body::endBatchAhead(const QList<AMsgHead> &lines)
{
    if (movingDefs.isEmpty())
        return;
    // The reports that would end the batch, in their order: only while every line up
    // to the last of them is a plain reply or event of the batch's own channels.
    // Nothing else can come between, so the next batch is what it would be once they
    // are handled: no value of a later channel (nor of one sharing an address with
    // the batch), no stop, no other command.
    QList<std::pair<const Def *, QString>> reports;
    reports.reserve(movingDefs.size());
    qsizetype awaited = 0;
    for (const Def *def : std::as_const(movingDefs))
        awaited += def->moving ? 1 : 0;
    for (const AMsgHead &line : lines) {
        if (awaited == 0)
            break;
        if (!line.plain || (line.kind != KindEvent && line.kind != KindAns))
            return;
        const QLatin1StringView from(line.fromFull.data(), line.fromFull.size());
        bool ofBatch = false;
        for (const Def *def : std::as_const(movingDefs)) {
            // The lengths first: the comparison of the texts is called for every line.
            if (def->address.size() != from.size() || def->address != from)
                continue;
            if (sharedAddresses.contains(def->address))
                return;
            ofBatch = true;
            if (line.kind != KindEvent || line.cmdId != CmdChangedIsBusy || !def->moving)
                continue;
            const QString busy = QString::fromLatin1(line.val.data(), line.val.size());
            const bool counted = std::any_of(reports.cbegin(), reports.cend(),
                                             [def](const auto &r) { return r.first == def; });
            if (!counted && def->reportEndsMove(busy)) {
                reports.append({def, busy});
                --awaited;
            }
        }
        if (!ofBatch)
            return;
    }
    if (awaited > 0)
        return;
    // The lines are still handled in order once this returns; their channels are no
    // longer the batch awaited, so they end nothing again.
    for (const auto &[def, busy] : std::as_const(reports))
        noteReport(def, busy);
    endBatch();
}

void Body::noteReport(const Def *def, const QString &busy)
{
    // Written once the next batch is out, if this report lets it go.
    reportsAfterSend.append(
        {def->address, def->id, def->name, busy, QDateTime::currentDateTimeUtc()});
}

void Body::endBatch()
{
    if (batchAddressesWanted)
        Q_EMIT batchReported(addressesOf(movingDefs));
    Q_EMIT sigFinishedChangeGroup();
    writeHeldJournalLines();
}

void Body::finishedModeChange()
{
    QString outcome = pendingOutcome;
    pendingOutcome.clear();
    if (outcome.isEmpty())
        outcome =
            changeState == StopRequested ? QStringLiteral("stopped") : QStringLiteral("completed");
    setChangeState(Idle, outcome);
}

void Body::warnOfWaiting()
{
    // The batch awaited now may have been sent after the timer was started: it gets
    // its full time.
    const qint64 waited = batchClock.isValid() ? batchClock.elapsed() : waitWarningMs;
    if (waited < waitWarningMs) {
        waitWarning->start(int(waitWarningMs - waited));
        return;
    }
    const QStringList awaited = batchAwaited();
    if (awaited.isEmpty())
        return;
    Q_EMIT sigLog(tr("Mode change waiting for a report from %1 (%2 s).")
                      .arg(awaited.join(QStringLiteral(", ")), QString::number(waitWarningSeconds)),
                  Qt::red);
}

void Body::stopChangeTimers()
{
    if (waitWarning)
        waitWarning->stop();
    if (statusTimer)
        statusTimer->stop();
}

void Body::abandonForReload()
{
    // The journal says why the change ended.
    abandonedByReload = true;
    abandonModeChange();
    abandonedByReload = false;
    Q_EMIT sigLog(tr(kReloadedLine), Qt::black);
}

QStringList Body::abandonModeChange(const QString &outcome)
{
    stopChangeTimers();
    if (verifyTimer)
        verifyTimer->stop();
    verifying = false;
    clearVerification();
    QStringList awaited;
    for (Def *def : std::as_const(movingDefs)) {
        if (def->moving)
            awaited.append(def->address);
        def->moving = false;
    }
    movingDefs.clear();
    movingValues.clear();
    nextDef = 0;
    pendingOutcome.clear();
    if (changeState != Idle)
        setChangeState(Idle, outcome);
    return awaited;
}

// ---- The verification that ends a change

void Body::clearVerification()
{
    for (const VerifyItem &item : std::as_const(verifyItems))
        item.def->reportWanted = false;
    verifyItems.clear();
    verifyPending.clear();
}

void Body::beginVerification()
{
    clearVerification();
    const QList<Def *> &all = defs.defs;
    for (int i = 0; i < changeChannels.size() && i < all.size(); ++i) {
        const BatchChannel &channel = changeChannels.at(i);
        // A row sent with an earlier one of its address is checked with it.
        if (!asksForValue(channel) || channel.sentEarlier)
            continue;
        Def *def = all.at(i);
        verifyItems.append({def, channel.toBe, def->valueReadsAtSend >= 0});
        verifyPending.insert(def, int(verifyItems.size() - 1));
        def->reportWanted = true;
    }
    verifying = true;
    verifyClock.start();
    batchClock.invalidate();
    for (const VerifyItem &item : std::as_const(verifyItems))
        verifyChannel(item.def);
    if (!verifying)
        return;
    // The values of the last batch often come in the read that ended it: asked for
    // only when none has come once that read has been handled.
    const int serial = changeSerial;
    QTimer::singleShot(0, this, [this, serial] { askUnreportedValues(serial); });
    verifyTimer->start(verifyTimeoutMs);
    if (!statusTimer->isActive())
        statusTimer->start();
    showChangeStatus();
}

void Body::askUnreportedValues(int serial)
{
    if (!verifying || serial != changeSerial)
        return;
    for (const VerifyItem &item : std::as_const(verifyItems)) {
        if (item.sent && verifyPending.contains(item.def) &&
            item.def->valueReads == item.def->valueReadsAtSend)
            s_->sendCmd(QString(), item.def->address, QStringLiteral("GetValue"));
    }
}

namespace {

enum class Verified { Reached, NotReached, Busy, NotRead };

Verified verifiedOf(const Def *def, const QString &toBe, bool sent, QString *seen)
{
    *seen = def->currentText();
    if (def->valueReads == 0 || (sent && def->valueReads == def->valueReadsAtSend))
        return Verified::NotRead;
    if (def->isBusy())
        return Verified::Busy;
    return sameFiniteNumber(*seen, toBe) ? Verified::Reached : Verified::NotReached;
}

QString verifiedDetail(Verified verified)
{
    switch (verified) {
    case Verified::Reached:
        return QStringLiteral("reached");
    case Verified::NotReached:
        return QStringLiteral("not reached");
    case Verified::Busy:
        return QStringLiteral("busy");
    case Verified::NotRead:
        return QStringLiteral("not read");
    }
    return QString();
}

} // namespace

void Body::verifyChannel(const Def *def)
{
    const auto it = verifyPending.constFind(def);
    if (it == verifyPending.cend())
        return;
    const VerifyItem &item = verifyItems.at(*it);
    QString seen;
    if (verifiedOf(item.def, item.toBe, item.sent, &seen) != Verified::Reached)
        return;
    item.def->reportWanted = false;
    verifyPending.erase(it);
    // Ended once the read that brought the value has been handled: the cells and the
    // counts at Idle show it.
    if (verifyPending.isEmpty())
        UpdateBatch::atEndOnce(this, &verifyEndQueued, [this] { endVerification(); });
}

void Body::journalVerified(const Def *def, const QString &seen, const QString &toBe,
                           const QString &detail)
{
    noteJournalWrite(journal->verified(def->address, def->id, def->name, seen, toBe, detail));
}

QStringList Body::batchAwaited() const
{
    QStringList awaited;
    for (const Def *def : std::as_const(movingDefs)) {
        if (def->moving)
            awaited.append(def->address);
    }
    return awaited;
}

QStringList Body::verificationAwaited() const
{
    QStringList awaited;
    for (const VerifyItem &item : verifyItems) {
        if (verifyPending.contains(item.def))
            awaited.append(item.def->address);
    }
    return awaited;
}

void Body::endVerification(const QString &outcome)
{
    if (!verifying)
        return;
    verifyTimer->stop();
    verifying = false;
    QStringList problems;
    int notReached = 0;
    beginJournalWrite();
    for (const VerifyItem &item : std::as_const(verifyItems)) {
        QString seen;
        const Verified verified = verifiedOf(item.def, item.toBe, item.sent, &seen);
        journalVerified(item.def, seen, item.toBe, verifiedDetail(verified));
        if (verified == Verified::Reached)
            continue;
        ++notReached;
        const QString &address = item.def->address;
        switch (verified) {
        case Verified::NotRead:
            problems.append(ChangeStatus::notReachedUnread(address));
            break;
        case Verified::Busy:
            problems.append(ChangeStatus::notReachedBusy(address));
            break;
        default:
            problems.append(ChangeStatus::notReachedAt(address, seen, item.toBe));
            break;
        }
    }
    endJournalWrite();
    clearVerification();
    QString how = outcome;
    if (how.isEmpty()) {
        how = notReached > 0 ? kNotReached : kCompleted;
        notReachedCount = notReached;
        if (notReached > 0)
            endDetail = ChangeStatus::notReached(problems);
    }
    pendingOutcome = how;
    Q_EMIT sigFinishedModeChange();
}
