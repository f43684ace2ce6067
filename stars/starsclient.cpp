#include "stars/starsclient.h"

#include "util/boundedfile.h"
#include "util/lineutil.h"
#include "util/updatebatch.h"

#include <QAbstractEventDispatcher>
#include <QBuffer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QVarLengthArray>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The head of an answer "FROM>TO @CMD Er: ..." that is no plain line: kind KindAns
// and said the text from "Er:" to the end, or kind KindNone for any other line.
AMsgHead errorAnswerHead(QByteArrayView line, QByteArrayView *said)
{
    AMsgHead head;
    const qsizetype mark = line.indexOf('>');
    const qsizetype space = line.indexOf(' ');
    if (mark <= 0 || space < mark || space + 1 >= line.size() || line.at(space + 1) != '@')
        return head;
    const qsizetype cmdEnd = line.indexOf(' ', space + 1);
    if (cmdEnd < 0 || !line.sliced(cmdEnd + 1).startsWith("Er:"))
        return head;
    head.kind = KindAns;
    head.fromFull = line.first(mark);
    head.cmd = line.sliced(space + 2, cmdEnd - space - 2);
    *said = line.sliced(cmdEnd + 1);
    head.val = *said;
    return head;
}

// ppoll on one descriptor for at most timeout, again when a signal interrupts it.
int pollSocket(pollfd *wanted, const timespec &timeout)
{
    int ready;
    do {
        ready = ::ppoll(wanted, 1, &timeout, nullptr);
    } while (ready < 0 && errno == EINTR);
    return ready;
}

const QString kSystemNode = QStringLiteral("System");
const QString kNotReady = QStringLiteral("Stars is not ready (");
const QString kRefusalMark = QStringLiteral("Er:");
// Shown in place of the key; fixed so that it tells neither the characters nor the length.
const QString kKeyMask = QStringLiteral("********");
constexpr char kLineEnd = '\n';
constexpr qint64 kMaxKeyFileBytes = 1 * kMiB;
constexpr quint16 kPortMask = 0xFFFF;

} // namespace

StarsClient::StarsClient(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<AMsg>("AMsg");

    cmdTable.add(CmdHello, QStringLiteral("Hello"), QStringLiteral("Answer greeting message"));
    cmdTable.add(CmdHelp, QStringLiteral("Help"), QStringLiteral("Show help message"));
    cmdTable.add(CmdIsBusy, QStringLiteral("IsBusy"), QStringLiteral("Answer if kLindo is busy"));
    cmdTable.add(CmdListNodes, QStringLiteral("listnodes"), QString());
    cmdTable.add(CmdGetValue, QStringLiteral("GetValue"), QString());
    cmdTable.add(CmdChangedIsBusy, QStringLiteral("ChangedIsBusy"), QString());
    cmdTable.add(CmdChangedValue, QStringLiteral("ChangedValue"), QString());
    cmdTable.add(CmdGetModeList, QStringLiteral("GetModeList"),
                 QStringLiteral("Answer the mode names, quoted where needed"));
    cmdTable.add(CmdGetMode, QStringLiteral("GetMode"),
                 QStringLiteral("Answer the mode that all channels in use match"));
    cmdTable.add(CmdGetChangeState, QStringLiteral("GetChangeState"),
                 QStringLiteral("Answer Idle, Running or StopRequested"));
    cmdTable.add(CmdPlanChange, QStringLiteral("PlanChange"),
                 QStringLiteral("Answer how many channels and batches a change to a mode sends"));
    cmdTable.add(CmdChangeMode, QStringLiteral("ChangeMode"),
                 QStringLiteral("Select a mode and start the change to it"));
    cmdTable.add(CmdStopChange, QStringLiteral("StopChange"),
                 QStringLiteral("Stop the running mode change after its current batch"));

    // Constant answers: they may come after the lines behind them.
    setDeferrableCommands(
        this, {QStringLiteral("Hello"), QStringLiteral("Help"), QStringLiteral("IsBusy")});

    socket = new QTcpSocket;
    // Qt would otherwise take all the server sends, line feed or not: the buffer
    // holds the longest line with its line feed, and no more.
    socket->setReadBufferSize(kMaxLineBytes + 1);
    connect(socket, &QTcpSocket::disconnected, this, &StarsClient::disconnectedFromStars);
    connect(socket, &QTcpSocket::readyRead, this, &StarsClient::receive);
    connect(socket, &QTcpSocket::connected, this, [this] {
        tcpEstablished = true;
        // Every line is a message of its own, sent as soon as it is written: without
        // this the system holds a short line back until the last one is acknowledged,
        // which a peer may delay by 40 ms.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, &StarsClient::socketError);
    // A line written in a read that a nested event loop holds up (a dialog opened by
    // a handler) goes out before that loop waits.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (!unsent.isEmpty())
                flushSends();
        });

    deferredTimer = new QTimer(this);
    deferredTimer->setSingleShot(true);
    deferredTimer->setTimerType(Qt::PreciseTimer);
    connect(deferredTimer, &QTimer::timeout, this, [this] {
        if (deferredCount > 0)
            receive();
    });

    reconnectTimer = new QTimer(this);
    reconnectTimer->setSingleShot(true);
    connect(reconnectTimer, &QTimer::timeout, this, &StarsClient::startAttempt);

    setBusy(false);
}

StarsClient::~StarsClient()
{
    // Nothing may call back into this half-destroyed client while the socket closes.
    socket->disconnect(this);
    if (state_ == Connected) {
        flushSends();
        socket->close();
    }
    socket->deleteLater();
}

void StarsClient::setState(State state)
{
    if (state == state_)
        return;
    state_ = state;
    Q_EMIT stateChanged(state);
}

void StarsClient::setEmitEveryMessage(bool on)
{
    emitEvery = on;
}

void StarsClient::setLinesAheadWanted(bool on)
{
    linesAheadWanted = on;
}

bool StarsClient::isConnected() const
{
    return state_ == Connected;
}

double StarsClient::reconnectSecondsOf(const QString &text)
{
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(seconds) && seconds >= 0)
        return seconds;
    qDebug().noquote() << "STARS_RECONNECT is no number of seconds, taken as"
                       << kDefaultReconnectSeconds << ":" << text;
    return kDefaultReconnectSeconds;
}

quint16 StarsClient::portOf(const QString &text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    return quint16((ok ? number : 0) & kPortMask);
}

int StarsClient::reconnectDelayMs(double seconds, int failures)
{
    // Beyond 2^30 the cap has long been reached; the power stays finite.
    const double doubled = seconds * std::ldexp(1.0, qBound(0, failures, 30));
    const double wait = qMin(doubled, qMax(seconds, kMaxReconnectSeconds));
    return int(qBound(1.0, wait * 1000.0, double(INT_MAX)));
}

bool StarsClient::isRefusal(const QString &line, QString *reason)
{
    QStringView text = QStringView(line).trimmed();
    if (!text.startsWith(kRefusalMark)) {
        // Behind the header "System>me".
        const qsizetype space = text.indexOf(u' ');
        if (space < 0 || !text.first(space).contains(u'>'))
            return false;
        text = text.sliced(space + 1);
        if (!text.startsWith(kRefusalMark))
            return false;
    }
    if (reason)
        *reason = text.sliced(kRefusalMark.size()).trimmed().toString();
    return true;
}

bool StarsClient::reconnectPending() const
{
    return reconnectTimer->isActive();
}

void StarsClient::setReconnectSeconds(double seconds)
{
    reconnectSecs = seconds;
    if (seconds <= 0)
        stopReconnecting();
}

void StarsClient::stopReconnecting()
{
    reconnectTimer->stop();
    reconnecting = false;
    reconnectFailures = 0;
}

void StarsClient::connectToStars()
{
    if (state_ == Connected) {
        // The operator's disconnect: nothing tries again until the next connect.
        wantConnection = false;
        stopReconnecting();
        closingByUs = true;
        flushSends();
        socket->disconnectFromHost();
        return;
    }
    wantConnection = true;
    stopReconnecting();
    startAttempt();
}

void StarsClient::startAttempt()
{
    reconnectTimer->stop();
    // An attempt given up here ends without the refusal line, and is no failure.
    keyAwaitsAnswer = false;
    unsent.clear();
    dropDeferred();
    closingByUs = true;
    attemptOver = true;
    socket->abort();
    attemptOver = false;
    attemptHost = host_;
    attemptPort = port_;
    tcpEstablished = false;
    closingByUs = false;
    socket->connectToHost(attemptHost, attemptPort, QIODevice::ReadWrite,
                          QAbstractSocket::AnyIPProtocol);
}

void StarsClient::receive()
{
    // New bytes while lines wait for their turn: they are taken after those, when it comes.
    if (resumePending && readDepth == 0)
        return;
    // What the handlers write is gathered and sent after each line (flushSends).
    struct Reading
    {
        StarsClient *stars;
        explicit Reading(StarsClient *s) : stars(s) { ++stars->readDepth; }
        ~Reading()
        {
            if (--stars->readDepth == 0 && !stars->unsent.isEmpty())
                stars->flushSends();
        }
    } reading(this);
    if (readDepth == 1)
        turnClock.start();
    QElapsedTimer held;
    for (;;) {
        {
            // The lines of one read are handled before anything repaints; let the
            // widgets they change take only their final state. Each read of a held call
            // on its own: the cells a read changes are set while the relay works on the
            // batch sent ahead of them, not all at once after some forty batches.
            const UpdateBatch batch;
            const Took took = receiveLines();
            if (took == Took::Closed || took == Took::Yielded)
                return;
        }
        if (deferredCount > 0 && deferredDue()) {
            if (turnSpent()) {
                resumeNextTurn();
                return;
            }
            // Nothing else waits: some of the deferred commands, then what came
            // meanwhile goes first again.
            if (!answerDeferred())
                return;
            takeArrived();
            continue;
        }
        if (awaitMoreLines(held))
            continue;
        if (deferredCount > 0)
            answerDeferredLater();
        return;
    }
}

bool StarsClient::deferredDue() const
{
    // The server takes the lines of one connection in their order: answers written
    // faster than it passes them on would wait there ahead of what is sent next (a
    // mode change's batch). They go out a slice at a time with a pause between,
    // unless the queue has no room left.
    if (!deferredClock.isValid() || !deferredRoomFor(kMaxLineBytes + 1))
        return true;
    return deferredClock.nsecsElapsed() >= kDeferredPauseNs;
}

void StarsClient::answerDeferredLater()
{
    const qint64 left =
        kDeferredPauseNs - (deferredClock.isValid() ? deferredClock.nsecsElapsed() : 0);
    deferredTimer->start(int(qBound<qint64>(0, (left + 999'999) / 1'000'000, kDeferredPauseNs)));
}

bool StarsClient::answerDeferred()
{
    // A report that comes while these are answered waits at most for this.
    constexpr int kSliceLines = 64;
    constexpr qint64 kSliceNs = 200'000;
    QElapsedTimer slice;
    slice.start();
    for (int n = 0; n < kSliceLines && deferredCount > 0; ++n) {
        if (state_ != Connected)
            return false;
        if (n > 0 && (slice.nsecsElapsed() > kSliceNs || turnSpent()))
            break;
        // Taken off the queue before it is handled: a nested read that a handler starts
        // goes on with the next.
        const qsizetype end = deferred.indexOf(kLineEnd, deferredAt);
        const QString line = QString::fromUtf8(deferred.constData() + deferredAt, end - deferredAt);
        deferredAt = end + 1;
        if (--deferredCount == 0) {
            deferred.resize(0);
            deferredAt = 0;
        }
        dispatch(message(line));
    }
    // What is answered leaves the queue's memory once it is most of it.
    constexpr qsizetype kKeptAnsweredBytes = 64 * 1024;
    if (deferredAt > kKeptAnsweredBytes && deferredAt > deferred.size() / 2) {
        deferred.remove(0, deferredAt);
        deferredAt = 0;
    }
    // The slice's answers go out together.
    if (wroteDuringRead)
        flushSends();
    deferredClock.start();
    return state_ == Connected;
}

void StarsClient::takeArrived()
{
    if (socket->canReadLine() || state_ != Connected ||
        socket->state() != QAbstractSocket::ConnectedState)
        return;
    pollfd wanted{int(socket->socketDescriptor()), POLLIN, 0};
    const timespec now{0, 0};
    if (pollSocket(&wanted, now) > 0 && (wanted.revents & POLLIN))
        socket->waitForReadyRead(0);
}

bool StarsClient::defers(int cmdId) const
{
    for (const AnswerTaker &taker : std::as_const(deferringReceivers)) {
        if (taker.receiver && taker.cmdIds.contains(cmdId))
            return true;
    }
    return false;
}

bool StarsClient::deferredRoomFor(qsizetype bytes, qsizetype aheadLines, qsizetype aheadBytes) const
{
    const qsizetype lines = deferredCount + aheadLines;
    // An empty queue takes any line: it overtakes nothing.
    return lines == 0 ||
           (lines < maxDeferredLines && deferredBytes() + aheadBytes + bytes <= maxDeferredBytes);
}

void StarsClient::dropDeferred()
{
    // Their senders asked within the session that ended: nowhere to answer them.
    deferred = QByteArray();
    deferredAt = 0;
    deferredCount = 0;
    deferredTimer->stop();
}

void StarsClient::setDeferrableCommands(QObject *receiver, const QStringList &commands)
{
    forgetDeferrableCommands(receiver);
    QList<int> ids;
    for (const QString &name : commands) {
        const int id = cmdTable.idOf(name);
        if (id != CmdNotFound)
            ids.append(id);
    }
    deferringReceivers.append({receiver, ids});
}

void StarsClient::forgetDeferrableCommands(QObject *receiver)
{
    deferringReceivers.removeIf(
        [receiver](const AnswerTaker &t) { return !t.receiver || t.receiver == receiver; });
}

void StarsClient::setMaxDeferred(qsizetype lines, qsizetype bytes)
{
    maxDeferredLines = qMax<qsizetype>(1, lines);
    maxDeferredBytes = qMax<qsizetype>(1, bytes);
}

bool StarsClient::turnSpent() const
{
    return turnClock.isValid() && turnClock.nsecsElapsed() > kTurnNs;
}

void StarsClient::resumeNextTurn()
{
    // Queued behind what the event loop has waiting (a repaint, a click, what a
    // handler posted), as no readyRead comes for lines that are in the socket's buffer
    // already. Only the latest goes on: one queued before what the lines since posted
    // would come ahead of it.
    const quint64 turn = ++resumeTurn;
    resumePending = true;
    QMetaObject::invokeMethod(
        this,
        [this, turn] {
            if (turn != resumeTurn)
                return;
            resumePending = false;
            if (socket->canReadLine() || deferredCount > 0)
                receive();
        },
        Qt::QueuedConnection);
}

StarsClient::Took StarsClient::receiveLines()
{
    while (socket->canReadLine()) {
        if (turnSpent()) {
            resumeNextTurn();
            return Took::Yielded;
        }
        if (state_ == Connected) {
            const Took took = receiveMessages();
            if (took != Took::All)
                return took;
            continue;
        }
        const QByteArray bytes = nextLine();
        // The bounded read buffer keeps such a line from coming whole; the rule stands
        // without it, as the relay's does.
        if (bytes.size() - 1 > kMaxLineBytes) {
            closeForLongLine();
            return Took::Closed;
        }
        if (logsReceived())
            logReceived(bytes);
        const QString line = QString::fromUtf8(bytes);
        QString reason;
        if (isRefusal(line, &reason)) {
            refuseConnection(reason);
            return Took::Closed;
        }
        switch (state_) {
        case Disconnected:
            sendKey(line);
            setState(Connecting);
            break;
        case Connecting:
            if (isKeyAccepted(line)) {
                keyAwaitsAnswer = false;
                const bool again = reconnecting;
                stopReconnecting();
                setState(Connected);
                Q_EMIT starsIsReady();
                if (again)
                    Q_EMIT log(tr("Connected to Stars again."));
                else
                    Q_EMIT log(QStringLiteral("Connected To Stars"));
            } else {
                reportRefusedKey();
                closingByUs = true;
                socket->disconnectFromHost();
            }
            break;
        default:
            break;
        }
    }
    if (socket->bytesAvailable() > kMaxLineBytes) {
        closeForLongLine();
        return Took::Closed;
    }
    return Took::All;
}

bool StarsClient::awaitMoreLines(QElapsedTimer &held)
{
    // While a mode change awaits its reports, the lines that come within a moment of
    // the last are taken in the same call: a wait on the socket alone costs less than
    // a round of the event loop, which at every batch was a tenth of its work. The
    // window still repaints and takes input within a quarter of a frame. Only the
    // outermost read waits; a close, an error or the end of the stream is left to
    // the event loop.
    constexpr qint64 kHoldNs = 4'000'000;
    constexpr long kWaitNs = 500'000;
    if (!awaitingReplies || readDepth != 1 || state_ != Connected ||
        socket->state() != QAbstractSocket::ConnectedState || turnSpent())
        return false;
    // What the end of the read's batch of updates wrote goes out before the wait.
    flushSends();
    if (socket->bytesToWrite() > 0)
        return false;
    if (!held.isValid())
        held.start();
    else if (held.nsecsElapsed() > kHoldNs)
        return false;
    pollfd wanted{int(socket->socketDescriptor()), POLLIN | POLLRDHUP, 0};
    // From a relay nearby the answer to a batch comes sooner than a wake-up from a
    // sleep takes: it is looked for without sleeping for at most kSpinNs, then
    // waited for once. A server farther away costs that much processor time a
    // batch, and only while a change awaits its reports (docs/benchmarks.md has
    // what the spin buys).
    constexpr qint64 kSpinNs = 60'000;
    const timespec now{0, 0};
    const timespec wait{0, kWaitNs};
    QElapsedTimer spun;
    spun.start();
    int ready;
    for (;;) {
        const bool spinning = spun.nsecsElapsed() < kSpinNs;
        ready = pollSocket(&wanted, spinning ? now : wait);
        if (ready != 0 || !spinning)
            break;
    }
    if (ready <= 0 || wanted.revents != POLLIN)
        return false;
    const qint64 before = socket->bytesAvailable();
    socket->waitForReadyRead(0);
    return socket->bytesAvailable() > before;
}

StarsClient::Took StarsClient::receiveMessages()
{
    // The lines are taken some at a time before the first of them is handled, so
    // that a listener sees what comes: the mode change ends a batch from its last
    // report before the lines ahead of it are handled. What it needs is read from
    // each line's bytes, without a parse.
    constexpr int kLinesAhead = 64;
    // Deferred commands are taken beyond those, up to this many lines in all: they
    // cost no more than their copy here.
    constexpr int kChunkLines = 512;
    // The lines that lie whole in this much of the buffer are taken in one copy;
    // a longer line is taken alone, through nextLine().
    constexpr qint64 kChunkBytes = 16 * 1024;
    const bool deferring = !deferringReceivers.isEmpty();
    const bool ahead = linesAheadWanted;
    const bool wantHeads = ahead || deferring || eventSink || !answerTakers.isEmpty();
    const QByteArray chunk = socket->peek(qMin(socket->bytesAvailable(), kChunkBytes));
    QVarLengthArray<QByteArrayView, kChunkLines> lines;
    QList<AMsgHead> heads;
    QList<AMsgHead> shownAhead;
    qsizetype taken = 0;
    int handledNow = 0;
    // What the deferred commands of this chunk add to the queue, to know where it is full.
    qsizetype addedLines = 0;
    qsizetype addedBytes = 0;
    bool full = false;
    while (lines.size() < kChunkLines && handledNow < kLinesAhead) {
        const qsizetype end = chunk.indexOf(kLineEnd, taken);
        if (end < 0)
            break;
        const QByteArrayView bytes = QByteArrayView(chunk).sliced(taken, end + 1 - taken);
        if (wantHeads) {
            AMsgHead head = AMsgHead::of(bytes);
            if (head.plain)
                head.cmdId = cmdTable.idOf(QLatin1StringView(head.cmd.data(), head.cmd.size()));
            if (deferring && head.plain && head.kind == KindAsk && defers(head.cmdId)) {
                if (!deferredRoomFor(bytes.size(), addedLines, addedBytes)) {
                    full = true;
                    break;
                }
                ++addedLines;
                addedBytes += bytes.size();
            } else {
                ++handledNow;
                if (ahead)
                    shownAhead.append(head);
            }
            heads.append(head);
        } else {
            ++handledNow;
        }
        lines.append(bytes);
        taken = end + 1;
    }
    QByteArray longer;
    const bool fromChunk = !lines.isEmpty();
    if (!fromChunk) {
        if (full)
            return Took::Full;
        // A line of any length has to find room behind the deferred commands, should it
        // be one: it is taken only then, as it cannot be put back.
        if (!deferredRoomFor(kMaxLineBytes + 1))
            return Took::Full;
        longer = nextLine();
        // The bounded read buffer keeps such a line from coming whole; the rule stands
        // without it, as the relay's does.
        if (longer.size() - 1 > kMaxLineBytes) {
            closeForLongLine();
            return Took::Closed;
        }
        lines.append(longer);
        if (wantHeads) {
            AMsgHead head = AMsgHead::of(longer);
            if (head.plain)
                head.cmdId = cmdTable.idOf(QLatin1StringView(head.cmd.data(), head.cmd.size()));
            const bool defer =
                deferring && head.plain && head.kind == KindAsk && defers(head.cmdId);
            if (ahead && !defer)
                shownAhead.append(head);
            heads.append(head);
        }
    }
    if (ahead && !shownAhead.isEmpty())
        Q_EMIT linesAhead(shownAhead);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A handler may have closed the connection: what is left of the read goes.
        if (state_ != Connected)
            return Took::Closed;
        // A line leaves the socket as it is handled: one that a nested read (a dialog
        // a handler opens) or the next turn takes is one not handled yet.
        if (i > 0 && turnSpent()) {
            resumeNextTurn();
            return Took::Yielded;
        }
        // Without its line feed: the parse would otherwise copy the line to drop it.
        QByteArrayView text = lines.at(i);
        if (text.endsWith(kLineEnd))
            text.chop(1);
        // A plain line's command was named from its head: the same text (AMsgHead).
        const AMsgHead *head = i < heads.size() && heads.at(i).plain ? &heads.at(i) : nullptr;
        bool defer = deferring && head && head->kind == KindAsk && defers(head->cmdId);
        // Another line is known for a command only once it is parsed.
        AMsg parsed;
        const bool wasParsed = deferring && !head;
        if (wasParsed) {
            parsed = message(QString::fromUtf8(text));
            defer = parsed.valid && parsed.kind == KindAsk && defers(parsed.cmdId);
            if (defer && fromChunk && !deferredRoomFor(lines.at(i).size()))
                return Took::Full;
        }
        if (fromChunk)
            socket->skip(lines.at(i).size());
        if (logsReceived())
            logReceived(lines.at(i));
        if (defer) {
            deferred.append(lines.at(i).data(), lines.at(i).size());
            if (!deferred.endsWith(kLineEnd))
                deferred.append(kLineEnd);
            ++deferredCount;
            continue;
        }
        if (head && head->kind == KindAns) {
            if (ahead && head->val.startsWith("Er:")) {
                const QByteArrayView said(head->val.data(),
                                          text.data() + text.size() - head->val.data());
                Q_EMIT errorAnswer(*head, said);
                if (state_ != Connected)
                    return Took::Closed;
            }
            if (answerUntaken(head->cmdId))
                continue;
        } else if (!head && ahead) {
            // A device's error text may be anything (quotes, non-ASCII): such a line
            // is no plain line, but its error is told as a plain one's is.
            QByteArrayView said;
            const AMsgHead error = errorAnswerHead(text, &said);
            if (error.kind == KindAns) {
                Q_EMIT errorAnswer(error, said);
                if (state_ != Connected)
                    return Took::Closed;
            }
        }
        if (head && head->kind == KindEvent && eventSink) {
            eventSink->plainEvent(*head);
            // The sink has had the event; the signal carries it only to watchers.
            if (emitEvery)
                Q_EMIT anyEvent(message(QString::fromUtf8(text), head->cmdId));
        } else if (wasParsed) {
            dispatch(parsed);
        } else {
            dispatch(message(QString::fromUtf8(text), head ? head->cmdId : -1));
        }
        // What handling the line wrote (the next batch of a mode change, a reply)
        // goes out now: the socket would send it only once the whole read has been
        // handled and the event loop runs again.
        if (wroteDuringRead)
            flushSends();
    }
    return full ? Took::Full : Took::All;
}

QByteArray StarsClient::nextLine()
{
    // Read through a buffer kept from line to line: QIODevice::readLine() without a
    // size reserves 16 KiB for every line it returns. canReadLine() has found the
    // line feed, within the bounded read buffer.
    constexpr qsizetype kFirstBytes = 256;
    constexpr qsizetype kKeptBytes = 64 * 1024;
    qsizetype got = 0;
    for (;;) {
        if (lineBuffer.size() < got + 2)
            lineBuffer.resize(qMax(kFirstBytes, lineBuffer.size() * 2));
        const qint64 n = socket->readLine(lineBuffer.data() + got, lineBuffer.size() - got);
        if (n <= 0)
            break;
        got += qsizetype(n);
        if (lineBuffer.at(got - 1) == kLineEnd || got > kMaxLineBytes + 1)
            break;
    }
    QByteArray line(lineBuffer.constData(), got);
    if (lineBuffer.size() > kKeptBytes)
        lineBuffer = QByteArray();
    return line;
}

void StarsClient::logReceived(QByteArrayView bytes)
{
    Q_EMIT vlog(QStringLiteral("msg from stars[") + QString::fromUtf8(bytes).simplified() + u']');
}

AMsg StarsClient::message(const QString &line, int cmdId) const
{
    AMsg aMsg;
    aMsg.parse(line);
    aMsg.cmdId = cmdId >= 0 ? cmdId : cmdTable.idOf(aMsg.cmd);
    return aMsg;
}

void StarsClient::setEventSink(EventSink *sink)
{
    eventSink = sink;
}

void StarsClient::unsetEventSink(EventSink *sink)
{
    if (eventSink == sink)
        eventSink = nullptr;
}

void StarsClient::takeOnlyAnswersTo(QObject *receiver, const QList<int> &cmdIds)
{
    forgetAnswerTaker(receiver);
    answerTakers.append({receiver, cmdIds});
}

void StarsClient::forgetAnswerTaker(QObject *receiver)
{
    answerTakers.removeIf(
        [receiver](const AnswerTaker &t) { return !t.receiver || t.receiver == receiver; });
}

bool StarsClient::answerUntaken(int cmdId) const
{
    if (emitEvery)
        return false;
    bool anyTaker = false;
    for (const AnswerTaker &taker : std::as_const(answerTakers)) {
        if (!taker.receiver)
            continue;
        if (taker.cmdIds.contains(cmdId))
            return false;
        anyTaker = true;
    }
    return anyTaker;
}

void StarsClient::closeForLongLine()
{
    Q_EMIT log(tr("Connection to Stars closed: a line longer than 4 MiB arrived without its end."));
    // Ours is the close: no refusal of the key and no lost session to report.
    keyAwaitsAnswer = false;
    closingByUs = true;
    unsent.clear();
    socket->abort();
}

void StarsClient::reportRefusedKey()
{
    if (!keyAwaitsAnswer)
        return;
    keyAwaitsAnswer = false;
    // The key has to be mended first: the same one would be refused again.
    wantConnection = false;
    Q_EMIT log(tr("Stars closed the connection after the key: the key was probably refused "
                  "(KEY_ON_STARS %1).")
                   .arg(sentKeyFile));
}

void StarsClient::refuseConnection(const QString &reason)
{
    keyAwaitsAnswer = false;
    // A name in use or a key refused stays so until the operator changes it.
    wantConnection = false;
    stopReconnecting();
    Q_EMIT log(tr("Stars refused the connection: %1").arg(reason), Alarm);
    closingByUs = true;
    socket->disconnectFromHost();
}

void StarsClient::sendKey(const QString &challenge)
{
    readKeyFile();
    if (keys.isEmpty()) {
        Q_EMIT log(QStringLiteral("I have no key to exchange with Stars."));
        // Nothing to try again with until the key file is mended.
        wantConnection = false;
        return;
    }
    bool ok = false;
    const qsizetype number = challenge.trimmed().toInt(&ok);
    qsizetype index = (ok ? number : 0) % keys.size();
    // A negative challenge still has to pick one of the keys.
    if (index < 0)
        index += keys.size();

    const QString name = name_;
    Q_EMIT log(QStringLiteral("sending key [%1][%2]").arg(name, kKeyMask));
    socket->write((name + u' ' + keys.at(index) + QLatin1Char(kLineEnd)).toLatin1());
    if (verbose)
        Q_EMIT vlog(QStringLiteral("msg to stars[%1 %2]").arg(name, kKeyMask));
    keyAwaitsAnswer = true;
    sentKeyFile = keyFile_;
}

void StarsClient::readKeyFile()
{
    keys.clear();
    const QFileInfo info(keyFile_);
    const QString path = info.absoluteFilePath();
    Q_EMIT log(QStringLiteral("opening key file [%1]").arg(path));
    // A FIFO would hold the program at every challenge, a device never end.
    const FileRead read = readRegularFile(path, kMaxKeyFileBytes);
    if (!read.ok()) {
        Q_EMIT log(QStringLiteral("Can't open key file [%1]").arg(path));
        if (read.refused())
            Q_EMIT log(QStringLiteral("Reason: %1").arg(read.reason(kMaxKeyFileBytes)));
        return;
    }
    const QStringList lines = textLinesOf(read.bytes);
    for (const QString &line : lines)
        keys.append(line.simplified());
}

bool StarsClient::isKeyAccepted(const QString &line) const
{
    return line.startsWith(kSystemNode + u'>' + name_ + QStringLiteral(" Ok:"));
}

void StarsClient::disconnectedFromStars()
{
    // After the key, a close that was not ours is how Stars refuses it.
    if (state_ == Connecting)
        reportRefusedKey();
    unsent.clear();
    dropDeferred();
    socket->close();
    setState(Disconnected);
    if (!closingByUs)
        attemptEnded();
    Q_EMIT starsIsNotReady();
}

void StarsClient::attemptEnded()
{
    if (attemptOver)
        return;
    attemptOver = true;
    if (!wantConnection || reconnectSecs <= 0)
        return;
    reconnecting = true;
    const int ms = reconnectDelayMs(reconnectSecs, reconnectFailures++);
    reconnectTimer->start(ms);
    Q_EMIT reconnectScheduled(ms);
}

void StarsClient::socketError(QAbstractSocket::SocketError error)
{
    // Qt reports both an orderly close and a reset by the far end this way. It is
    // news only when an established session is lost: during authentication it is
    // how a refused key ends, and a close asked for here is no failure.
    if (error == QAbstractSocket::RemoteHostClosedError && (state_ != Connected || closingByUs))
        return;
    const bool lost = state_ == Connected && !closingByUs;
    // While connections are tried again, only a lost session is news: one line said
    // that the attempts are made.
    if (lost || !reconnecting) {
        const QString where = attemptHost + u':' + QString::number(attemptPort);
        // A close while the key awaits its answer is a refusal, which is not tried again.
        const bool retries = wantConnection && reconnectSecs > 0 && !keyAwaitsAnswer;
        QString text;
        if (retries)
            text =
                (tcpEstablished ? tr("Connection to Stars lost [%1]: %2; trying again every %3 s.")
                                : tr("Can't connect to Stars [%1]: %2; trying again every %3 s."))
                    .arg(where, socket->errorString(), QString::number(reconnectSecs));
        else
            text = (tcpEstablished ? QStringLiteral("Connection to Stars lost [%1]: %2")
                                   : QStringLiteral("Can't connect to Stars [%1]: %2"))
                       .arg(where, socket->errorString());
        Q_EMIT log(text, Alarm);
    }
    // A connection that never came up ends here: no close follows.
    if (!tcpEstablished)
        attemptEnded();
}

void StarsClient::dispatch(const AMsg &aMsg)
{
    if (!aMsg.valid)
        return;

    if (aMsg.kind == KindAsk) {
        switch (aMsg.cmdId) {
        case CmdHello:
            sendAns(aMsg, QStringLiteral("Hello! I am %1. Nice to meet you!").arg(name_));
            return;
        case CmdHelp:
            answerHelp(aMsg);
            return;
        case CmdIsBusy:
            sendAns(aMsg, QString::number(busyFlag ? 1 : 0));
            return;
        default:
            break;
        }
    }

    switch (aMsg.kind) {
    case KindAsk:
        Q_EMIT anyAsk(aMsg);
        break;
    case KindEvent:
        if (eventSink) {
            eventSink->parsedEvent(aMsg);
            if (!emitEvery)
                break;
        }
        Q_EMIT anyEvent(aMsg);
        break;
    case KindAns:
        Q_EMIT anyAns(aMsg);
        break;
    default:
        break;
    }
}

void StarsClient::answerHelp(const AMsg &aMsg)
{
    if (aMsg.params.isEmpty()) {
        sendAns(aMsg, QStringLiteral("Commands : ") + cmdTable.names());
        return;
    }
    if (cmdTable.idOf(aMsg.val) == CmdNotFound) {
        sendAns(aMsg, QStringLiteral("Er: Command [%1] not found.").arg(echoText(aMsg.val)));
        return;
    }
    sendAns(aMsg, QStringLiteral(": ") + cmdTable.helpOf(aMsg.val));
}

QString StarsClient::sendMsg(const QString &node, const QString &channel, const QString &to,
                             const QString &text)
{
    QString sender = node;
    if (!channel.isEmpty())
        sender += u'.' + channel;
    const QString line = sender + u'>' + to + u' ' + text;
    if (state_ != Connected)
        return kNotReady + line + u')';

    writeLine({node, channel, to, text, {}});
    if (logSendingMsg)
        Q_EMIT log(QStringLiteral("---- Snd ") + line, Sent);
    return line;
}

void StarsClient::flushSends()
{
    wroteDuringRead = false;
    if (!unsent.isEmpty()) {
        const QByteArray bytes = std::exchange(unsent, QByteArray());
        // Qt's socket turns its write notifier on and off around every flush, two
        // wake-ups of the event loop for each batch of a mode change. What the system
        // takes at once is written here; the rest, and anything behind what Qt still
        // holds, goes through Qt, which reports a failure as for any write.
        qsizetype sent = 0;
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0)
            sent = sendNow(bytes);
        if (sent < bytes.size())
            socket->write(bytes.constData() + sent, bytes.size() - sent);
    }
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0)
        socket->flush();
}

qsizetype StarsClient::sendNow(const QByteArray &bytes)
{
    const int fd = int(socket->socketDescriptor());
    if (fd < 0)
        return 0;
    ssize_t sent;
    do {
        sent = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    return sent > 0 ? qsizetype(sent) : 0;
}

void StarsClient::sendCmd(const QString &fromCh, const QString &to, const QString &cmd)
{
    sendCmdV(fromCh, to, cmd, QString());
}

void StarsClient::sendCmdV(const QString &fromCh, const QString &to, const QString &cmd,
                           const QString &val)
{
    // A mode change sends four commands a batch: while nothing reads them as text
    // (no log of sent messages, no watcher of every message), their line goes out as
    // bytes only.
    if (!logSendingMsg && !emitEvery) {
        if (state_ == Connected)
            writeLine({name_, fromCh, to, cmd, val});
        return;
    }
    const QString text = val.isEmpty() ? cmd : cmd + u' ' + val;
    Q_EMIT sendingAskToStars(sendMsg(name_, fromCh, to, text));
}

void StarsClient::writeLine(const LineParts &parts)
{
    // "node.channel>to text value", in Latin-1 as toLatin1() gives it, composed in
    // place; within a read it waits in unsent for flushSends.
    QByteArray direct;
    QByteArray &out = readDepth > 0 ? unsent : direct;
    const qsizetype start = out.size();
    const auto append = [&out](QStringView text) {
        const qsizetype at = out.size();
        out.resize(at + text.size());
        char *to = out.data() + at;
        for (const QChar c : text)
            *to++ = c.unicode() < 0x100 ? char(c.unicode()) : '?';
    };
    append(parts.node);
    if (!parts.channel.isEmpty()) {
        out += '.';
        append(parts.channel);
    }
    out += '>';
    append(parts.to);
    out += ' ';
    append(parts.text);
    if (!parts.value.isEmpty()) {
        out += ' ';
        append(parts.value);
    }
    if (verbose)
        Q_EMIT vlog(QStringLiteral("msg to stars[") +
                    QLatin1StringView(out.constData() + start, out.size() - start) + u']');
    out += kLineEnd;
    if (readDepth == 0)
        socket->write(direct);
    wroteDuringRead = true;
}

void StarsClient::sendEvent(const QString &fromCh, const QString &event)
{
    Q_EMIT sendingEventToStars(sendMsg(name_, fromCh, kSystemNode, u'_' + event));
}

void StarsClient::sendAns(const AMsg &aMsg, const QString &ans)
{
    Q_EMIT sendingAnsToStars(
        sendMsg(aMsg.toNode, aMsg.toCh, aMsg.from, u'@' + aMsg.cmd + u' ' + ans));
}

void StarsClient::sendOk(const AMsg &aMsg)
{
    sendAns(aMsg, QStringLiteral("Ok:"));
}

void StarsClient::setLogSendingMsg(bool f)
{
    logSendingMsg = f;
}

void StarsClient::setBusy(bool f)
{
    if (f != busyFlag)
        sendEvent(QString(), QStringLiteral("ChangedIsBusy ") + QString::number(f ? 1 : 0));
    busyFlag = f;
}

bool StarsClient::busy() const
{
    return busyFlag;
}
