#include "app/changeengine.h"

#include "app/batch.h"
#include "app/changestatus.h"
#include "app/config.h"
#include "app/lastchange.h"
#include "app/startup.h"
#include "modes/def.h"
#include "modes/defs.h"
#include "stars/starsclient.h"
#include "util/boundedfile.h"
#include "util/number.h"
#include "util/updatebatch.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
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

const char kReloadedLine[] =
    QT_TRANSLATE_NOOP("ChangeEngine", "Mode change abandoned: the mode definitions were reloaded.");

// A refusal names at most this many addresses.
constexpr int kMaxListedLines = 10;

const QString kWaitWarningKey = QStringLiteral("CHANGE_WAIT_WARNING");
const QString kJournalKey = QStringLiteral("CHANGE_JOURNAL");
const QString kJournalMaxKey = QStringLiteral("CHANGE_JOURNAL_MAX");
// The waiting time on the status line is refreshed this often while a batch waits.
constexpr int kStatusRefreshMs = 200;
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
const QString kRefused = QStringLiteral("refused");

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

QStringList addressesOf(const QList<Def *> &defs)
{
    QStringList addresses;
    for (const Def *def : defs)
        addresses.append(def->address);
    return addresses;
}

} // namespace

ChangeEngine::ChangeEngine(Defs *defs, StarsClient *stars, QObject *parent)
    : QObject(parent), defs(defs), stars(stars), plans(*defs)
{
    // Relative names are taken where the log file's are: in the program's directory.
    const QString journalName = config.get(kJournalKey, QStringLiteral("changes.csv")).trimmed();
    changeJournal = std::make_unique<ChangeJournal>(
        journalName.isEmpty() ? QString() : QDir::current().absoluteFilePath(journalName));
    changeJournal->setMaxBytes(journalMaxBytesOf(
        config.get(kJournalMaxKey, QString::number(kDefaultJournalMaxBytes / kMiB))));

    progressTimer = new QTimer(this);
    progressTimer->setInterval(kStatusRefreshMs);
    connect(progressTimer, &QTimer::timeout, this, &ChangeEngine::progressChanged);

    waitForIdle = waitForIdleOf(config.get(kWaitForKey, QStringLiteral("report")));
    waitWarningSeconds = secondsOf(
        kWaitWarningKey, config.get(kWaitWarningKey, QString::number(kDefaultWaitWarningSeconds)),
        kDefaultWaitWarningSeconds);
    waitWarning = new QTimer(this);
    waitWarning->setSingleShot(true);
    waitWarningMs = int(qMin(waitWarningSeconds * 1000.0, double(INT_MAX)));
    connect(waitWarning, &QTimer::timeout, this, &ChangeEngine::warnOfWaiting);

    verifyTimer = new QTimer(this);
    verifyTimer->setSingleShot(true);
    verifyTimeoutMs = int(
        qMin(secondsOf(kVerifyTimeoutKey,
                       config.get(kVerifyTimeoutKey, QString::number(kDefaultVerifyTimeoutSeconds)),
                       kDefaultVerifyTimeoutSeconds) *
                 1000.0,
             double(INT_MAX)));
    connect(verifyTimer, &QTimer::timeout, this, [this] { endVerification(); });

    connect(this, &ChangeEngine::sigChangeNextGroup, this, &ChangeEngine::changeNextGroup);
    connect(this, &ChangeEngine::sigDoChange, this, &ChangeEngine::doChange);
    connect(this, &ChangeEngine::sigFinishedChangeGroup, this, &ChangeEngine::changeNextGroup);
    connect(this, &ChangeEngine::sigFinishedModeChange, this, &ChangeEngine::finishedModeChange);
    connect(stars, &StarsClient::linesAhead, this, &ChangeEngine::endBatchAhead);
    connect(stars, &StarsClient::errorAnswer, this, &ChangeEngine::noticedErrorAnswer);
}

ChangeEngine::~ChangeEngine()
{
    // The channels may go after this object: none of them is left waiting or told.
    abandonModeChange();
}

void ChangeEngine::channelsLoaded(const QStringList &modeNames)
{
    plans.channelsLoaded(modeNames);
    for (Def *def : std::as_const(defs->defs)) {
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
    }
}

JournalChange ChangeEngine::journalledChange() const
{
    if (!changeJournal->isOn() || defs->defs.isEmpty())
        return {};
    QSet<QString> addresses;
    for (const Def *def : std::as_const(defs->defs))
        addresses.insert(def->address);
    return lastChangeInJournal(changeJournal->path(), addresses);
}

void ChangeEngine::showJournalledOutcomes(const JournalChange &change, const QString &modeFile)
{
    if (!change.found())
        return;
    // The start names the file first; what may follow it is set off by a space.
    const QString file = journalModeFile(modeFile);
    const QString &named = change.events.constFirst().detail;
    if (named != file && !named.startsWith(file + QLatin1Char(' ')))
        return;
    const QHash<QString, ChangeOutcome> outcomes = outcomesOfChange(change);
    const UpdateBatch batch;
    for (Def *def : std::as_const(defs->defs)) {
        const auto it = outcomes.constFind(def->address);
        if (it != outcomes.cend())
            def->setLastChange(*it);
    }
}

void ChangeEngine::selectMode(int mode)
{
    if (mode < 0 || mode >= plans.modeNames().size())
        return;
    defs->selectedMode(mode);
    noteModeSelected(mode);
}

void ChangeEngine::noteModeSelected(int mode)
{
    plans.setSelectedMode(mode);
    Q_EMIT modeSelected(mode);
}

double ChangeEngine::batchWaitSeconds() const
{
    return batchClock.isValid() ? batchClock.elapsed() / 1000.0 : 0.0;
}

double ChangeEngine::verifyWaitSeconds() const
{
    return verifyClock.isValid() ? verifyClock.elapsed() / 1000.0 : 0.0;
}

void ChangeEngine::connectionLost()
{
    if (changeState == Idle)
        return;
    const QStringList awaited = verifying ? verificationAwaited() : batchAwaited();
    endDetail = awaited.isEmpty()
                    ? tr("Mode change stopped: the connection to Stars was lost.")
                    : tr("Mode change stopped: the connection to Stars was lost while waiting "
                         "for %1. Those devices may still be moving.")
                          .arg(awaited.join(QStringLiteral(", ")));
    abandonModeChange(kNotConnected);
}

void ChangeEngine::noteJournalWrite(bool ok)
{
    if (!ok)
        unrecorded = true;
    if (ok || journalFailureLogged)
        return;
    journalFailureLogged = true;
    Q_EMIT log(tr("The change journal %1 cannot be written: %2")
                   .arg(changeJournal->path(), changeJournal->errorString()),
               LogTone::Alert);
}

void ChangeEngine::writeHeldJournalLines()
{
    if (reportsAfterSend.isEmpty())
        return;
    beginJournalWrite();
    endJournalWrite();
}

void ChangeEngine::beginJournalWrite()
{
    const QList<HeldReport> held = std::exchange(reportsAfterSend, {});
    changeJournal->hold();
    for (const HeldReport &report : held)
        noteJournalWrite(changeJournal->reported(report.address, report.id, report.name,
                                                 report.busy, report.at));
}

void ChangeEngine::endJournalWrite()
{
    noteJournalWrite(changeJournal->release());
}

void ChangeEngine::writeJournalAfterRead()
{
    // The reports of one read go out in one write, once the read has been handled
    // (or with the next batch, if one of them lets it go): each write of the file
    // costs about as much as handling a report.
    UpdateBatch::atEndOnce(this, &journalWriteQueued, [this] { writeHeldJournalLines(); });
}

void ChangeEngine::endJournal(const QString &outcome)
{
    writeHeldJournalLines();
    if (changeJournal->change().isEmpty())
        return;
    noteJournalWrite(changeJournal->end(abandonedByReload ? QStringLiteral("reloaded") : outcome));
}

void ChangeEngine::startJournal(const QString &mode)
{
    const QString by =
        journalStarter(changeStarter.isEmpty() ? QStringLiteral("window") : changeStarter);
    changeStarter.clear();
    const FilesInUse files = filesInUse ? filesInUse() : FilesInUse();
    const JournalClash clash = journalClash(changeJournal->path(), files.modeFile,
                                            configFileName(config), files.keyFile, files.logFile);
    if (clash == JournalClash::None) {
        int selected = 0;
        for (const Def *def : std::as_const(defs->defs))
            selected += def->isSelected() ? 1 : 0;
        noteJournalWrite(changeJournal->start(journalModeFile(files.modeFile), mode, by,
                                              QDateTime::currentDateTimeUtc(),
                                              selectionNote(selected, int(defs->defs.size()))));
        return;
    }
    changeJournal->skipChange();
    unrecorded = true;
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
    Q_EMIT log(line.arg(changeJournal->path()), LogTone::Alert);
}

void ChangeEngine::setChangeState(int state, const QString &outcome)
{
    const bool changed = state != changeState;
    const bool wasIdle = changeState == Idle;
    changeState = state;
    if (changed) {
        if (wasIdle != (state == Idle)) {
            // Only a running change looks at a read's lines ahead: a flood of events
            // needs no such look.
            stars->setLinesAheadWanted(state != Idle);
            // Its reports follow each batch within a moment, and are awaited so.
            stars->setAwaitingReplies(state != Idle);
        }
        if (state == Idle) {
            // Let go once the end is on screen: a thousand channels' texts are that
            // many scattered counts to take down.
            letGoAfterRepaint(this, std::exchange(changeChannels, {}));
            stopChangeTimers();
            outcomeOfLast = outcome;
            secondsOfLast = changeClock.isValid() ? changeClock.elapsed() / 1000.0 : 0.0;
            endJournal(outcome);
            if (!endDetail.isEmpty())
                Q_EMIT log(std::exchange(endDetail, {}), LogTone::Alert);
            Q_EMIT log(ChangeStatus::ended(planned.channels, planned.batches, secondsOfLast,
                                           outcome, sentBatches, notReached, refused, sentChannels),
                       outcome == kCompleted ? LogTone::Plain : LogTone::Alert);
        } else {
            Q_EMIT progressChanged();
        }
        Q_EMIT changeStateChanged(state, state == Idle ? outcome : QString());
    }
}

void ChangeEngine::toggle()
{
    if (changeState == Idle) {
        startModeChange();
    } else if (changeState == Running && verifying) {
        // Nothing is awaited from the devices any more: the stop takes effect at once.
        endVerification(QStringLiteral("stopped"));
    } else if (changeState == Running) {
        setChangeState(StopRequested);
    } else if (changeState == StopRequested) {
        // The way out when a device never reports: nothing is sent, so nothing to confirm.
        abandonChange();
    }
}

void ChangeEngine::abandonChange()
{
    if (changeState == Idle)
        return;
    const QStringList awaited = batchAwaited();
    endDetail = awaited.isEmpty() ? tr("Mode change abandoned.")
                                  : tr("Mode change abandoned: no report from %1.")
                                        .arg(awaited.join(QStringLiteral(", ")));
    abandonModeChange();
}

bool ChangeEngine::refuseConflicts(const QList<BatchChannel> &channels)
{
    const QList<AddressConflict> conflicts = addressConflicts(channels, plans.sharedAddresses());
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
        Q_EMIT log(line, LogTone::Alert);
    lastStartResult = {StartResult::Refused, lines.first(), false};
    notice = lines.first();
    Q_EMIT progressChanged();
    return true;
}

void ChangeEngine::startModeChange()
{
    lastStartResult = StartResult();
    notice.clear();
    QList<BatchChannel> channels = plans.planChannels(-1);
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
        notice = text;
        Q_EMIT log(text, unsendable ? LogTone::Alert : LogTone::Plain);
        Q_EMIT progressChanged();
        return;
    }

    // A batch of an earlier change may still be awaited; its reports must not count.
    stopChangeTimers();
    movingDefs.clear();
    movingValues.clear();
    ++changeSerial;
    notReached = 0;
    refused.clear();
    for (Def *def : std::as_const(defs->defs))
        def->valueReadsAtSend = -1;

    changeChannels = std::move(channels);
    changeRun = true;
    planned.channels = plan.channelCount();
    planned.batches = int(plan.batches.size());
    sentBatches = 0;
    sentChannels = 0;
    batchClock.invalidate();
    changeClock.start();
    journalFailureLogged = false;
    unrecorded = false;
    startJournal(plans.selectedModeName());

    // The outcomes of the last change go, told as one range; the first batch and the
    // channels it passes over are told with them.
    const UpdateBatch batch;
    outcomeTexts = {sentOutcome(), reachedOutcome(), busyOutcome(), {}};
    for (Def *def : std::as_const(defs->defs))
        def->setLastChange({});
    setChangeState(Running);
    nextDef = 0;
    Q_EMIT sigChangeNextGroup();
}

void ChangeEngine::changeNextGroup()
{
    movingDefs.clear();
    movingValues.clear();

    // Later batches may count on this one: a refusal ends the change, ahead of a stop.
    if (!refused.isEmpty()) {
        pendingOutcome = kRefused;
        Q_EMIT sigFinishedModeChange();
        return;
    }
    // A stop request takes effect here, once the batch awaited before has reported.
    if (changeState == StopRequested) {
        Q_EMIT sigFinishedModeChange();
        return;
    }

    // Only the channels from nextDef on that this batch examines are read. A reload
    // ends a change before its channels go, so the list read at the start still
    // stands; were it otherwise, the channels are read as they are now.
    const QList<Def *> &all = defs->defs;
    if (changeChannels.size() != all.size())
        changeChannels = plans.planChannels(-1);
    const int firstExamined = nextDef;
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
    noteSkipped(firstExamined, batch);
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

void ChangeEngine::doChange()
{
    // Values that cannot be sent would leave the channels marked moving for good.
    if (!stars->isConnected()) {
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
        def->setLastChange(outcomeTexts.sent);
        stars->sendCmdV(QString(), def->address, QStringLiteral("SetValue"), values.at(i));
    }
    // The batch goes out before its journal lines are made and written, and with it
    // the lines held since the last report. Nothing is read in between: the
    // channels' texts are as they were sent.
    stars->flushSends();
    beginJournalWrite();
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const Def *def = batch.at(i);
        noteJournalWrite(changeJournal->sent(def->address, def->id, def->name, def->currentText(),
                                             values.at(i), at));
    }
    endJournalWrite();
    // Started once and left running from batch to batch (warnOfWaiting): a timer
    // started and stopped at every batch costs more than the batch's own work.
    if (waitWarningSeconds > 0 && !movingDefs.isEmpty() && !waitWarning->isActive())
        waitWarning->start(waitWarningMs);
    ++sentBatches;
    sentChannels += int(batch.size());
    batchClock.start();
    if (!progressTimer->isActive())
        progressTimer->start();
    // The addresses are listed only when asked for (the command line's run).
    if (batchAddressesWanted)
        Q_EMIT batchSent(addressesOf(movingDefs));
}

void ChangeEngine::noticedFinishMoving(const Def *reported)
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

void ChangeEngine::endBatchAhead(const QList<AMsgHead> &lines)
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
        // A refusal among them ends the change, not just the batch: handled in order.
        if (line.kind == KindAns && line.val.startsWith("Er:"))
            return;
        const QLatin1StringView from(line.fromFull.data(), line.fromFull.size());
        bool ofBatch = false;
        for (const Def *def : std::as_const(movingDefs)) {
            // The lengths first: the comparison of the texts is called for every line.
            if (def->address.size() != from.size() || def->address != from)
                continue;
            if (plans.sharedAddresses().contains(def->address))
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

void ChangeEngine::noticedErrorAnswer(const AMsgHead &head, QByteArrayView text)
{
    if (movingDefs.isEmpty() || head.cmd != QByteArrayView("SetValue"))
        return;
    // A plain line's sender is ASCII; another line's may be any UTF-8.
    const QString from =
        head.plain ? QString(QLatin1StringView(head.fromFull.data(), head.fromFull.size()))
                   : QString::fromUtf8(head.fromFull);
    bool found = false;
    for (qsizetype i = 0; i < movingDefs.size(); ++i) {
        Def *def = movingDefs.at(i);
        if (!def->moving || def->address != from)
            continue;
        def->moving = false;
        found = true;
        const QString said = QString::fromUtf8(text);
        def->setLastChange(refusedOutcome(said));
        if (!refused.contains(def->address))
            refused.append(def->address);
        // The line ends as a sentence whether or not the device's text does.
        const QString line = tr("%1 refused %2: %3").arg(def->address, movingValues.at(i), said);
        Q_EMIT log(line.endsWith(u'.') ? line : line + u'.', LogTone::Alert);
        beginJournalWrite();
        noteJournalWrite(
            changeJournal->refused(def->address, def->id, def->name, movingValues.at(i), said));
        endJournalWrite();
    }
    if (!found)
        return;
    Q_EMIT progressChanged();
    for (const Def *def : std::as_const(movingDefs)) {
        if (def->moving)
            return;
    }
    endBatch();
}

void ChangeEngine::noteReport(const Def *def, const QString &busy)
{
    // Written once the next batch is out, if this report lets it go.
    reportsAfterSend.append(
        {def->address, def->id, def->name, busy, QDateTime::currentDateTimeUtc()});
}

void ChangeEngine::noteSkipped(int first, const Batch &batch)
{
    const QList<Def *> &all = defs->defs;
    qsizetype m = 0;
    for (int i = first; i < batch.nextDef && i < changeChannels.size() && i < all.size(); ++i) {
        if (m < batch.moving.size() && batch.moving.at(m) == i) {
            ++m;
            continue;
        }
        const SkipReason reason = skipReasonOf(changeChannels.at(i));
        auto it = outcomeTexts.skipped.find(int(reason));
        if (it == outcomeTexts.skipped.end())
            it = outcomeTexts.skipped.insert(int(reason), skippedOutcome(reason));
        all.at(i)->setLastChange(*it);
    }
}

void ChangeEngine::endBatch()
{
    if (batchAddressesWanted)
        Q_EMIT batchReported(addressesOf(movingDefs));
    Q_EMIT sigFinishedChangeGroup();
    writeHeldJournalLines();
}

void ChangeEngine::finishedModeChange()
{
    QString outcome = pendingOutcome;
    pendingOutcome.clear();
    if (outcome.isEmpty())
        outcome =
            changeState == StopRequested ? QStringLiteral("stopped") : QStringLiteral("completed");
    setChangeState(Idle, outcome);
}

void ChangeEngine::warnOfWaiting()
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
    Q_EMIT log(tr("Mode change waiting for a report from %1 (%2 s).")
                   .arg(awaited.join(QStringLiteral(", ")), QString::number(waitWarningSeconds)),
               LogTone::Alert);
}

void ChangeEngine::stopChangeTimers()
{
    if (waitWarning)
        waitWarning->stop();
    if (progressTimer)
        progressTimer->stop();
}

void ChangeEngine::abandonForReload()
{
    // The journal says why the change ended.
    abandonedByReload = true;
    abandonModeChange();
    abandonedByReload = false;
    Q_EMIT log(tr(kReloadedLine), LogTone::Plain);
}

QStringList ChangeEngine::abandonModeChange(const QString &outcome)
{
    stopChangeTimers();
    if (verifyTimer)
        verifyTimer->stop();
    verifying = false;
    clearVerification();
    QStringList awaited;
    const UpdateBatch batch;
    for (Def *def : std::as_const(movingDefs)) {
        if (def->moving) {
            awaited.append(def->address);
            // Still awaited when the change ended.
            def->setLastChange(outcomeTexts.busy);
        }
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

void ChangeEngine::clearVerification()
{
    for (const VerifyItem &item : std::as_const(verifyItems))
        item.def->reportWanted = false;
    verifyItems.clear();
    verifyPending.clear();
}

void ChangeEngine::beginVerification()
{
    clearVerification();
    const QList<Def *> &all = defs->defs;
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
    if (!progressTimer->isActive())
        progressTimer->start();
    Q_EMIT progressChanged();
}

void ChangeEngine::askUnreportedValues(int serial)
{
    if (!verifying || serial != changeSerial)
        return;
    for (const VerifyItem &item : std::as_const(verifyItems)) {
        if (item.sent && verifyPending.contains(item.def) &&
            item.def->valueReads == item.def->valueReadsAtSend)
            stars->sendCmd(QString(), item.def->address, QStringLiteral("GetValue"));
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
    return withinTolerance(*seen, toBe, def->matchTolerance()) ? Verified::Reached
                                                               : Verified::NotReached;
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

void ChangeEngine::verifyChannel(const Def *def)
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

void ChangeEngine::journalVerified(const Def *def, const QString &seen, const QString &toBe,
                                   const QString &detail)
{
    noteJournalWrite(changeJournal->verified(def->address, def->id, def->name, seen, toBe, detail));
}

QStringList ChangeEngine::batchAwaited() const
{
    QStringList awaited;
    for (const Def *def : std::as_const(movingDefs)) {
        if (def->moving)
            awaited.append(def->address);
    }
    return awaited;
}

QStringList ChangeEngine::verificationAwaited() const
{
    QStringList awaited;
    for (const VerifyItem &item : verifyItems) {
        if (verifyPending.contains(item.def))
            awaited.append(item.def->address);
    }
    return awaited;
}

void ChangeEngine::endVerification(const QString &outcome)
{
    if (!verifying)
        return;
    verifyTimer->stop();
    verifying = false;
    QStringList problems;
    int unreached = 0;
    const UpdateBatch batch;
    beginJournalWrite();
    for (const VerifyItem &item : std::as_const(verifyItems)) {
        QString seen;
        const Verified verified = verifiedOf(item.def, item.toBe, item.sent, &seen);
        journalVerified(item.def, seen, item.toBe, verifiedDetail(verified));
        // A channel passed over keeps its reason.
        if (item.sent)
            item.def->setLastChange(verified == Verified::Reached      ? outcomeTexts.reached
                                    : verified == Verified::NotReached ? notReachedOutcome(seen)
                                                                       : outcomeTexts.busy);
        if (verified == Verified::Reached)
            continue;
        ++unreached;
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
        how = unreached > 0 ? kNotReached : kCompleted;
        notReached = unreached;
        if (unreached > 0)
            endDetail = ChangeStatus::notReached(problems);
    }
    pendingOutcome = how;
    Q_EMIT sigFinishedModeChange();
}
