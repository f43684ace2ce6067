/*
 * Reads the options of a run without a window and drives the session through that run. HeadlessRun
 * is led by events: it begins in Waiting, goes on when the node list and the first values are in
 * or the wait times out, and leaves its event loop through finish with the exit status. A plan or
 * a comparison ends straight from there, while --apply passes through Changing and follows the
 * engine batch by batch. The slots for the client, the engine and the timers check the phase
 * first, so a late call has no effect. Signals take the same road, through a pipe that the event
 * loop reads. Comparing two mode files needs neither the loop nor a connection.
 */
#include "app/headless.h"

#include "app/changeengine.h"
#include "app/comparison.h"
#include "app/config.h"
#include "app/remotecontrol.h"
#include "app/session.h"
#include "app/startup.h"
#include "app/whowm.h"
#include "modes/def.h"
#include "modes/defs.h"
#include "stars/starsclient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kPlanOption = QStringLiteral("--plan");
const QString kApplyOption = QStringLiteral("--apply");
const QString kTimeoutOption = QStringLiteral("--timeout");
const QString kOnlyOption = QStringLiteral("--only");
const QString kSkipOption = QStringLiteral("--skip");
const QString kCompareOption = QStringLiteral("--compare");
const QString kCompareFileOption = QStringLiteral("--compare-file");
// What a current value shows before one has arrived. nodesListed and the watches it sets compare
// with it, so it has to stay equal to what Def::currentText gives.
const QString kNeverRead = QStringLiteral("--");
// Compared with the outcome the engine reports, so it is the engine's word and must not be
// translated.
const QString kCompleted = QStringLiteral("completed");
const QString kSeparator = QStringLiteral(", ");

// "ID ADDRESS", without the gap an empty ID would leave.
QString channelName(const PlanRow &row)
{
    return row.id.isEmpty() ? row.address : row.id + u' ' + row.address;
}

void printLine(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe or a file is buffered in blocks; flushing each line lets a reader follow a
    // long change while it runs.
    std::fflush(stdout);
}

// The rows that differ (values, or a channel only on one side), then the summary.
void printComparison(const QString &title, const Comparison &comparison, const QString &nameA,
                     const QString &nameB)
{
    for (const ComparisonRow &row : comparison.rows) {
        if (row.isDifference())
            printLine(rowLine(row, nameA, nameB));
    }
    printLine(comparisonSummary(title, comparison));
}

// Not a log line: what the run itself has to say about its end.
void printError(const QString &text)
{
    std::fputs(QStringLiteral("quarvel: %1\n").arg(text).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// The self-pipe: the handler only writes the signal's number, the event loop reads it.
int signalPipe[2] = {-1, -1};
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Runs in the middle of whatever the program was doing, so it may use only calls that are allowed
// in a signal handler: no Qt, no stdio, no memory allocation.
void onSignal(int number)
{
    // The interrupted code may stand between a failed call and its look at errno, which write can
    // overwrite.
    const int savedErrno = errno;
    const char byte = char(number);
    // Nothing to do when the pipe is full: a signal is waiting to be read already.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

bool installHeadlessSignalHandler()
{
    // A second call changes nothing, so the constructor of HeadlessRun can call this after an
    // earlier installation and bytes already waiting in the pipe are kept.
    if (signalPipe[0] >= 0)
        return true;
    // The pipe has to exist before the handlers are set, since a signal may arrive right after
    // sigaction.
    if (::pipe(signalPipe) != 0)
        return false;
    // Both ends are made non-blocking: a full pipe must not hang the handler, and readSignals
    // reads until nothing is left, which would otherwise block the event loop. Close-on-exec keeps
    // the pipe out of programs started from here.
    for (int fd : signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Lets system calls that a signal interrupts go on where possible, instead of failing with
    // EINTR in code that does not expect it.
    action.sa_flags = SA_RESTART;
    // Never given back to the default: a signal while the objects are taken down
    // would end the program with its own status instead of the run's.
    for (int number : kHandledSignals)
        ::sigaction(number, &action, nullptr);
    return true;
}

// Walks the arguments once and returns at the first error. For --plan High --only=4,6 the first
// option has no "=", so it takes the next argument as its mode and steps over it; the second is
// split into its name and "4,6". The result is Plan with mode High and two IDs. Rules between
// options wait until the end, because the options may come in any order.
HeadlessArgs parseHeadlessArgs(const QStringList &args)
{
    HeadlessArgs result;
    bool timeoutGiven = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString option = args.at(i);
        QString value;
        // Only the first "=" splits, so a value may hold more of them: --compare-file=a=b.csv
        // gives "a=b.csv".
        const qsizetype equals = option.indexOf(u'=');
        if (equals >= 0) {
            value = option.mid(equals + 1);
            option.truncate(equals);
        }
        // Only the option itself is passed over. A separate value after it is looked at as an
        // argument of its own in the next round.
        if (option != kPlanOption && option != kApplyOption && option != kTimeoutOption &&
            option != kOnlyOption && option != kSkipOption && option != kCompareOption &&
            option != kCompareFileOption)
            continue;
        // With "=" the next argument is never taken, so "--plan=" stays without a value and is
        // reported below. A negative number does count as a value: "--timeout -5" gets here and
        // then fails the range check, which can name it.
        if (equals < 0 && i + 1 < args.size() && !isOptionText(args.at(i + 1)))
            value = args.at(++i);
        if (option == kOnlyOption || option == kSkipOption) {
            // Blanks and empty parts are dropped, so "4, ,6," gives 4 and 6. A list with nothing
            // left is an error, because empty lists in the result mean that no choice of channels
            // was made.
            QStringList ids;
            for (const QString &id : value.split(u','))
                if (!id.trimmed().isEmpty())
                    ids.append(id.trimmed());
            if (ids.isEmpty()) {
                result.error = QStringLiteral("%1 needs channel IDs, as ID,ID,...").arg(option);
                return result;
            }
            // Since an empty list was turned away above, a list that is not empty shows that one
            // of the two options came before. This catches both a repeat and a mix.
            if (!result.onlyIds.isEmpty() || !result.skipIds.isEmpty()) {
                result.error = QStringLiteral("give one of --only and --skip, once");
                return result;
            }
            (option == kOnlyOption ? result.onlyIds : result.skipIds) = ids;
            continue;
        }
        if (option == kTimeoutOption) {
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            // The test for a finite number is needed for NaN, which would pass both comparisons
            // because each of them is false for it.
            if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > kMaxHeadlessTimeout) {
                result.error = QStringLiteral("--timeout needs a number of seconds above 0 and up "
                                              "to %1, not \"%2\"")
                                   .arg(kMaxHeadlessTimeout)
                                   .arg(value);
                return result;
            }
            result.timeoutSeconds = seconds;
            // A given 30 cannot be told from the default, so the flag remembers that the option
            // was there for the check at the end. A repeated --timeout is accepted and the last
            // one counts.
            timeoutGiven = true;
            continue;
        }
        // From here on the option is one of the four commands, and a command set earlier means
        // that this is the second.
        if (result.command != HeadlessCommand::None) {
            result.error =
                QStringLiteral("give one of --plan, --apply, --compare and --compare-file, once");
            return result;
        }
        if (value.isEmpty()) {
            result.error =
                QStringLiteral("%1 needs %2")
                    .arg(option, option == kCompareFileOption ? QStringLiteral("a FILE")
                                                              : QStringLiteral("a MODE"));
            return result;
        }
        if (option == kCompareFileOption) {
            result.command = HeadlessCommand::CompareFile;
            result.otherFile = value;
            continue;
        }
        result.command = option == kPlanOption    ? HeadlessCommand::Plan
                         : option == kApplyOption ? HeadlessCommand::Apply
                                                  : HeadlessCommand::Compare;
        result.mode = value;
    }
    // Just one of these two errors is reported when both apply, the timeout first. --compare-file
    // waits for nothing, so a timeout has no meaning there.
    if (timeoutGiven &&
        (result.command == HeadlessCommand::None || result.command == HeadlessCommand::CompareFile))
        result.error = QStringLiteral("--timeout goes with --plan, --apply or --compare");
    else if ((!result.onlyIds.isEmpty() || !result.skipIds.isEmpty()) &&
             result.command != HeadlessCommand::Plan && result.command != HeadlessCommand::Apply)
        result.error = QStringLiteral("--only and --skip go with --plan or --apply");
    return result;
}

QList<bool> ticksForIds(const QStringList &channelIds, const QStringList &ids, bool only,
                        QStringList *unknown)
{
    const QSet<QString> named(ids.cbegin(), ids.cend());
    QSet<QString> found;
    QList<bool> ticks;
    ticks.reserve(channelIds.size());
    for (const QString &id : channelIds) {
        const bool listed = named.contains(id);
        if (listed)
            found.insert(id);
        // One comparison serves both options. For channels 1, 2, 3 and the ID 2, --only gives
        // false, true, false and --skip gives true, false, true. Channels that share an ID are
        // treated alike.
        ticks.append(listed == only);
    }
    // Goes over the list and not the set, which has no order; an unknown ID given twice is
    // reported once. The caller's list must exist and is added to, not cleared.
    for (const QString &id : ids) {
        if (!found.contains(id) && !unknown->contains(id))
            unknown->append(id);
    }
    return ticks;
}

QStringList planLines(const ChangePlan &plan, const QList<PlanRow> &rows)
{
    QStringList lines;
    for (int b = 0; b < plan.batches.size(); ++b) {
        const QList<int> &batch = plan.batches.at(b);
        QStringList channels;
        for (int index : batch) {
            // The plan holds indices and no channels, so rows must come from the same mode and the
            // same state of the channels as the plan.
            const PlanRow &row = rows.at(index);
            // All three texts go in with one call of arg, so a "%1" inside a channel's text is not
            // taken for a place to fill.
            channels.append(
                QStringLiteral("%1 %2 -> %3").arg(channelName(row), row.current, row.toBe));
        }
        // The first row names the group for the whole batch; first() must not be called on an
        // empty batch.
        const QString group = batch.isEmpty() ? QString() : rows.at(batch.first()).group;
        lines.append(
            QStringLiteral("batch %1 (%2): %3").arg(b + 1).arg(group, channels.join(kSeparator)));
    }
    for (const PlanSkip &skip : plan.skipped) {
        const PlanRow &row = rows.at(skip.index);
        lines.append(QStringLiteral("skipped (%1): %2: %3")
                         .arg(row.group, channelName(row), skipReasonText(skip.reason)));
    }
    lines.append(countText(plan.channelCount(), int(plan.batches.size())));
    return lines;
}

QString outcomeLine(const QString &outcome, int channels, int batches,
                    const QStringList &unreported)
{
    QString line = outcome + QStringLiteral(": ") + countText(channels, batches);
    if (!unreported.isEmpty())
        line += QStringLiteral("; no report from ") + unreported.join(kSeparator);
    return line;
}

// The mode's name becomes an index here; runHeadless has already turned away a name that has none.
// The connections are made before exec starts the loop, so the slots are in place for whatever the
// loop delivers.
HeadlessRun::HeadlessRun(Session &session, const HeadlessArgs &args)
    : session(session), args(args), mode(session.engine()->planner().modeIndex(args.mode))
{
    waitTimer.setSingleShot(true);
    batchTimer.setSingleShot(true);
    connect(&waitTimer, &QTimer::timeout, this, &HeadlessRun::waitTimedOut);
    connect(&batchTimer, &QTimer::timeout, this, &HeadlessRun::batchTimedOut);

    connect(session.client(), &StarsClient::starsIsNotReady, this, &HeadlessRun::connectionClosed);
    connect(&session.definitions(), &Defs::nodesListed, this, &HeadlessRun::nodesListed);
    ChangeEngine *engine = session.engine();
    // The batch slots print and count addresses, so the engine is told that they are wanted before
    // a change can start.
    engine->setBatchAddressesWanted(true);
    connect(engine, &ChangeEngine::batchSent, this, &HeadlessRun::batchSent);
    connect(engine, &ChangeEngine::batchReported, this, &HeadlessRun::batchReported);
    connect(engine, &ChangeEngine::changeStateChanged, this, &HeadlessRun::changeStateChanged);

    // Only what the command line asks for moves the machine.
    session.remoteControl()->setHeadlessRun(true);

    if (installHeadlessSignalHandler()) {
        // Turns a byte in the pipe into a slot call from the event loop, where the engine may be
        // called and lines printed. A signal caught before this point still lies in the pipe and
        // is handled once the loop runs.
        signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(signalNotifier, &QSocketNotifier::activated, this, &HeadlessRun::readSignals);
    } else {
        printError(QStringLiteral("a signal will end the program at once: no pipe"));
    }
}

HeadlessRun::~HeadlessRun()
{
    // Removed before the members that readSignals works with are destroyed. The pipe stays open,
    // because the handlers stay installed and still write to it.
    delete signalNotifier;
}

int HeadlessRun::exec()
{
    QEventLoop eventLoop;
    // finish reaches the loop through this pointer. It is cleared afterwards because the loop
    // lives only as long as this call.
    loop = &eventLoop;
    // One span covers the connection, the node list and the first values together; batches are
    // timed on their own.
    waitTimer.start(timeoutMs());
    const int result = eventLoop.exec();
    loop = nullptr;
    return result;
}

int HeadlessRun::timeoutMs() const
{
    // Rounded up, so that a tiny timeout does not become 0: 0.0004 s gives 1 ms. The largest one
    // allowed gives 1000000000 ms, which fits an int.
    return int(std::ceil(args.timeoutSeconds * 1000.0));
}

void HeadlessRun::finish(int exitStatus)
{
    // The first status wins; a later call neither changes it nor leaves the loop again.
    if (phase == Done)
        return;
    phase = Done;
    waitTimer.stop();
    batchTimer.stop();
    if (loop)
        loop->exit(exitStatus);
}

void HeadlessRun::connectionClosed()
{
    // During a change the session has ended it already (not connected), and the run
    // with it.
    if (phase != Waiting)
        return;
    printError(QStringLiteral("Stars closed the connection before the values were read"));
    finish(kExitUsage);
}

void HeadlessRun::nodesListed()
{
    // Only the first list counts: a second one would watch the same cells again.
    if (phase != Waiting || listed)
        return;
    listed = true;
    const Defs &defs = session.definitions();
    const QSet<QString> listedNodes(defs.listedNodes.cbegin(), defs.listedNodes.cend());
    for (const Def *def : std::as_const(defs.defs)) {
        // A channel whose node is not in the list is not waited for, as it would hold up the run
        // until the timeout.
        if (def->currentText() != kNeverRead || !listedNodes.contains(def->driver))
            continue;
        unreadCells.insert(def);
        // The lambda looks at the text again, so a signal that comes while the cell is still
        // unread does not pass for its value.
        cellWatches.append(connect(def, &Def::matchInputsChanged, this, [this, def] {
            if (def->currentText() != kNeverRead)
                valueRead(def);
        }));
    }
    // Needed for the case that no cell is unread: no watch would then ever start the run.
    startWhenReady();
}

void HeadlessRun::valueRead(const QObject *cell)
{
    unreadCells.remove(cell);
    startWhenReady();
}

void HeadlessRun::startWhenReady()
{
    // The phase leaves Waiting within start, so the last value and a timeout cannot both start the
    // run.
    if (phase == Waiting && listed && unreadCells.isEmpty())
        start();
}

void HeadlessRun::waitTimedOut()
{
    if (phase != Waiting)
        return;
    const QString within = QStringLiteral("within %1 s").arg(args.timeoutSeconds);
    // Only a missing connection ends the run. Without a node list, or with some values missing, it
    // warns and goes on with the channels it has values for.
    if (!session.client()->isConnected()) {
        printError(QStringLiteral("no connection to Stars %1").arg(within));
        finish(kExitUsage);
        return;
    }
    // What the window would do as well: a channel without a value is not moved.
    if (!listed) {
        printError(
            QStringLiteral("no node list from Stars %1; no channel has a value").arg(within));
    } else {
        // Collected from the channels and not from the set, so that the addresses come in channel
        // order.
        QStringList names;
        for (const Def *def : std::as_const(session.definitions().defs)) {
            if (unreadCells.contains(def))
                names.append(def->address);
        }
        printError(QStringLiteral("no value %1 from %2; they are not moved")
                       .arg(within, names.join(kSeparator)));
    }
    start();
}

void HeadlessRun::start()
{
    waitTimer.stop();
    // Current values go on changing while channels move; without this, valueRead would be called
    // for them during the change.
    for (const QMetaObject::Connection &watch : std::as_const(cellWatches))
        disconnect(watch);
    cellWatches.clear();
    unreadCells.clear();

    if (args.command == HeadlessCommand::Compare) {
        const QList<Def *> &defs = session.definitions().defs;
        const Comparison comparison = compareChannels(modeSide(defs, mode), currentSide(defs));
        printComparison(machineTitle(args.mode), comparison, QString(), QString());
        finish(comparison.allMatch() ? kExitDone : kExitNotCompleted);
        return;
    }
    // For --apply this plan only supplies the counts in the line printed below. The change itself
    // is started through the engine, which is not handed this plan.
    const ChangePlan plan = session.engine()->planner().planForMode(mode);
    if (args.command == HeadlessCommand::Plan) {
        const QStringList lines = planLines(plan, session.engine()->planner().planRows(mode));
        for (const QString &line : lines)
            printLine(line);
        finish(kExitDone);
        return;
    }
    printLine(QStringLiteral("applying %1: %2")
                  .arg(args.mode, countText(plan.channelCount(), int(plan.batches.size()))));
    // Set before toggle, because batchSent drops calls outside this phase and the engine may send
    // the first batch from within toggle.
    phase = Changing;
    ChangeEngine *engine = session.engine();
    // The starter is set only around toggle and cleared right after, so that a later change is not
    // put down to this run.
    engine->setChangeStarter(QStringLiteral("headless"));
    engine->selectMode(mode);
    engine->toggle();
    engine->setChangeStarter(QString());
    // Nothing to move, or refused: no change ran, and none will end.
    const ChangeEngine::StartResult &result = engine->lastStart();
    if (result.kind != ChangeEngine::StartResult::Started) {
        printLine(result.text);
        // With nothing to move the machine already stands as asked, which counts as done, unless
        // the result also reports unsendable channels. A refusal gives status 1.
        finish(result.kind == ChangeEngine::StartResult::NothingToMove && !result.unsendable
                   ? kExitDone
                   : kExitNotCompleted);
    }
}

void HeadlessRun::batchSent(const QStringList &addresses)
{
    if (phase != Changing)
        return;
    ++batchesSent;
    batchInProgress = addresses;
    printLine(QStringLiteral("batch %1 sent: %2").arg(batchesSent).arg(addresses.join(kSeparator)));
    // The timer runs from the sending of a batch to its report, so each batch has the full time:
    // five batches at the default 30 s may take nearly 150 s.
    batchTimer.start(timeoutMs());
}

void HeadlessRun::batchReported(const QStringList &addresses)
{
    if (phase != Changing)
        return;
    batchTimer.stop();
    batchInProgress.clear();
    ++batchesReported;
    channelsReported += int(addresses.size());
    printLine(QStringLiteral("batch %1 reported").arg(batchesSent));
}

QStringList HeadlessRun::unreportedChannels() const
{
    QStringList names;
    for (const Def *def : std::as_const(session.definitions().defs)) {
        // Both tests are needed: the batch alone would include channels that have reported, and
        // the flag alone would include a moving channel outside the batch.
        if (def->moving && batchInProgress.contains(def->address))
            names.append(def->address);
    }
    return names;
}

void HeadlessRun::batchTimedOut()
{
    if (phase != Changing)
        return;
    // Taken before the change is abandoned, because changeStateChanged prints this list when the
    // engine goes idle.
    unreported = unreportedChannels();
    printLine(QStringLiteral("batch %1 timed out after %2 s: no report from %3")
                  .arg(batchesSent)
                  .arg(args.timeoutSeconds)
                  .arg(unreported.join(kSeparator)));
    // No call of finish here: the engine's return to Idle brings changeStateChanged, which prints
    // the last line and sets the status.
    session.engine()->abandonChange();
}

void HeadlessRun::changeStateChanged(int state, const QString &outcome)
{
    // The one place where a change that started turns into an exit status, whether it completed,
    // was stopped or was abandoned. Other states only pass by.
    if (phase != Changing || state != ChangeEngine::Idle)
        return;
    printLine(outcomeLine(outcome, channelsReported, batchesReported, unreported));
    finish(outcome == kCompleted ? kExitDone : kExitNotCompleted);
}

void HeadlessRun::readSignals()
{
    char bytes[16];
    ssize_t got = 0;
    // Empties the pipe, one call per byte, so two signals sent in quick succession count as two:
    // the first asks for a stop, the second abandons.
    while ((got = ::read(signalPipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < got; ++i)
            handleSignal();
    }
}

void HeadlessRun::handleSignal()
{
    switch (phase) {
    case Waiting:
        printLine(QStringLiteral("interrupted"));
        finish(kExitNotCompleted);
        break;
    case Changing:
        if (session.engine()->state() == ChangeEngine::Running) {
            printLine(QStringLiteral("stopping after the batch in progress; a second signal "
                                     "abandons the change"));
            // The batch timer keeps running after this request, so a batch that does not report
            // still ends the change at its timeout.
            session.engine()->toggle();
        } else if (session.engine()->state() == ChangeEngine::StopRequested) {
            unreported = unreportedChannels();
            session.engine()->abandonChange();
        }
        break;
    case Done:
        break;
    }
}

int runHeadless(Session &session, const HeadlessArgs &args)
{
    const QStringList modes = session.engine()->planner().modeNames();
    // A mode file that could not be read leaves no modes; the log above says why.
    if (modes.isEmpty()) {
        printError(QStringLiteral("no modes loaded from the mode file"));
        return kExitUsage;
    }
    if (session.engine()->planner().modeIndex(args.mode) < 0) {
        printError(QStringLiteral("no mode named \"%1\"; the modes are: %2")
                       .arg(args.mode, modes.join(kSeparator)));
        return kExitUsage;
    }
    if (!args.onlyIds.isEmpty() || !args.skipIds.isEmpty()) {
        // parseHeadlessArgs lets at most one of the two lists through, so one flag is enough to
        // tell them apart.
        const bool only = !args.onlyIds.isEmpty();
        QList<Def *> &defs = session.definitions().defs;
        QStringList channelIds;
        channelIds.reserve(defs.size());
        for (const Def *def : std::as_const(defs))
            channelIds.append(def->id);
        QStringList unknown;
        const QList<bool> ticks =
            ticksForIds(channelIds, only ? args.onlyIds : args.skipIds, only, &unknown);
        // Checked before any tick is set: a mistyped ID ends the run with the selection untouched.
        if (!unknown.isEmpty()) {
            for (const QString &id : std::as_const(unknown))
                printError(QCoreApplication::translate("HeadlessRun", "No channel has the ID %1.")
                               .arg(id));
            return kExitUsage;
        }
        // The ticks stand in the order of channelIds, which was built from these channels, so both
        // share one index.
        for (qsizetype i = 0; i < defs.size(); ++i)
            defs.at(i)->setSelected(ticks.at(i));
    }
    HeadlessRun run(session, args);
    return run.exec();
}

int compareModesFiles(Session &session, const HeadlessArgs &args)
{
    const QString modesFile = config.get(QStringLiteral("Modes_File"), QStringLiteral("modes.csv"));
    // The configured file is loaded into the session's channels, while the other one is only read
    // into a structure of its own and leaves the session as it is.
    if (!session.loadModesFile(modesFile)) {
        printError(QStringLiteral("no modes loaded from the mode file"));
        return kExitUsage;
    }
    ModesFileLoad other;
    QString otherPath;
    if (!session.readModesFile(args.otherFile, &other, &otherPath)) {
        printError(QStringLiteral("cannot read the mode file %1").arg(args.otherFile));
        return kExitUsage;
    }
    const QString nameA = QFileInfo(modesFile).fileName();
    const QString nameB = QFileInfo(otherPath).fileName();
    QStringList otherModes;
    // Keeps the order of the columns, so that an index into these names is also the index loadSide
    // needs.
    for (const ModeColumn &column : std::as_const(other.modes))
        otherModes.append(column.name);
    const QStringList gridModes = session.engine()->planner().modeNames();
    const ModePairs pairs = pairModes(gridModes, otherModes);

    bool allMatch = pairs.onlyInA.isEmpty() && pairs.onlyInB.isEmpty();
    for (const QString &name : pairs.both) {
        // A mode is found by name on each side, since it may be the first column in one file and
        // the third in the other.
        const Comparison comparison =
            compareChannels(modeSide(session.definitions().defs, int(gridModes.indexOf(name))),
                            loadSide(other, int(otherModes.indexOf(name))));
        printComparison(fileTitle(name, nameA, nameB), comparison, nameA, nameB);
        // The comparison is made and printed before this line, so a mismatch in one mode does not
        // hide the later ones.
        allMatch = allMatch && comparison.allMatch();
    }
    for (const QString &name : pairs.onlyInA)
        printLine(modeOnlyInText(name, nameA));
    for (const QString &name : pairs.onlyInB)
        printLine(modeOnlyInText(name, nameB));
    return allMatch ? kExitDone : kExitNotCompleted;
}

int headlessMain(const HeadlessArgs &args, int argc, char **argv)
{
    StartUp startUp(argc, argv);
    // The window starts on defaults; a run without one must not move a machine that
    // a configuration it could not read would have named.
    if (!startUp.configRead())
        return kExitUsage;
    startUp.installCatalogue();

    // Declared before the session, which holds a pointer to it, so that it is destroyed after the
    // session.
    StarsClient client;
    applyStarsSetup(client, starsSetupOf(config));
    Session session(&client);
    // Set before a mode file is loaded or the session starts, so that log lines stay out of the
    // results on standard output.
    session.logToStandardError();
    // Two files, no machine: no connection to Stars.
    if (args.command == HeadlessCommand::CompareFile)
        return compareModesFiles(session, args);
    session.start();
    return runHeadless(session, args);
}
