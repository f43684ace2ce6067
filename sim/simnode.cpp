/*
 * Plays a device node: receive() looks up the addressed channel and hands the command to handle(),
 * at once or, for a slow channel, from timerEvent(). SetValue either finishes a move within the
 * call or starts a timer whose ticks step the value until finishMove() sets the final one. The
 * timer hashes lead from a timer ID back to its channel, so a move timer must be killed, taken out
 * of moveTimers and zeroed in the channel together.
 */
#include "sim/simnode.h"

#include "sim/relay.h"

#include <QTimerEvent>
#include <QtMath>

SimNode::SimNode(const QString &name, Relay *relay) : QObject(relay), nodeName(name), relay(relay)
{
}

SimNode::~SimNode() = default;

bool SimNode::addChannel(const QString &ch, const QString &value)
{
    if (channels.contains(ch))
        return false;
    // The store owns each channel as a heap object of its own, so the raw pointers in the hashes
    // stay valid while the vector grows. It also keeps the order of adding, which channelNames()
    // returns.
    auto c = std::make_unique<Channel>();
    c->ch = ch;
    c->address = ch.isEmpty() ? nodeName : nodeName + u'.' + ch;
    c->value = value;
    channels.insert(ch, c.get());
    store.push_back(std::move(c));
    return true;
}

bool SimNode::hasChannel(const QString &ch) const
{
    return channels.contains(ch);
}

QString SimNode::value(const QString &ch) const
{
    const Channel *c = channel(ch);
    return c ? c->value : QString();
}

QStringList SimNode::channelNames() const
{
    QStringList names;
    for (const auto &c : store)
        names.append(c->ch);
    return names;
}

void SimNode::setMoveTime(int ms, int stepCount)
{
    moveTimeMs = qMax(0, ms);
    // At least 1, because setValue() and timerEvent() divide by it.
    steps = qMax(1, stepCount);
}

void SimNode::setNeverBusy(const QString &ch, bool on)
{
    if (Channel *c = channel(ch))
        c->neverBusy = on;
}

void SimNode::setSlowReply(const QString &ch, int delayMs)
{
    if (Channel *c = channel(ch))
        c->slowMs = qMax(0, delayMs);
}

void SimNode::setDropOnSet(const QString &ch, bool on)
{
    if (Channel *c = channel(ch))
        c->dropOnSet = on;
}

void SimNode::setStopShort(const QString &ch, const QString &value)
{
    if (Channel *c = channel(ch))
        c->stopShort = value;
}

void SimNode::setRefusal(const QString &ch, const QString &text)
{
    if (Channel *c = channel(ch))
        c->refusal = text;
}

void SimNode::setStayBusy(const QString &ch, bool on)
{
    if (Channel *c = channel(ch))
        c->stayBusy = on;
}

void SimNode::reportValue(const QString &ch)
{
    if (Channel *c = channel(ch))
        sendDeviceEvent(c, QStringLiteral("ChangedValue ") + c->value);
}

SimNode::Channel *SimNode::channel(const QString &ch) const
{
    return channels.value(ch, nullptr);
}

void SimNode::receive(const AMsg &msg)
{
    // Replies and events addressed to a device need no answer.
    if (msg.kind != KindAsk)
        return;
    Channel *c = channel(msg.toCh);
    if (!c) {
        reply(msg, QStringLiteral("Er: No such channel."));
        return;
    }
    if (c->slowMs > 0) {
        // Every command of a channel waits the same time, so a queue keeps them in order.
        c->pending.append(msg);
        // Each waiting command has its own timer, so three commands give three entries for one
        // channel; whichever fires takes the oldest command.
        slowTimers.insert(startTimer(c->slowMs, Qt::PreciseTimer), c);
        return;
    }
    handle(c, msg);
}

void SimNode::handle(Channel *c, const AMsg &msg)
{
    if (msg.cmd == QLatin1String("GetValue"))
        reply(msg, c->value);
    else if (msg.cmd == QLatin1String("SetValue"))
        setValue(c, msg);
    else if (msg.cmd == QLatin1String("IsBusy"))
        reply(msg, c->busy ? QStringLiteral("1") : QStringLiteral("0"));
    else if (msg.cmd == QLatin1String("help"))
        reply(msg, QStringLiteral("GetValue SetValue IsBusy help"));
    else
        reply(msg, QStringLiteral("Er: Unknown command."));
}

void SimNode::setValue(Channel *c, const AMsg &msg)
{
    // The order of the tests matters: with both faults set, the connection is dropped without a
    // reply, and a refusal comes before the check of the number.
    if (c->dropOnSet) {
        relay->dropClient(msg.fromNode);
        return;
    }
    if (!c->refusal.isEmpty()) {
        reply(msg, c->refusal);
        return;
    }
    const QString text = msg.paramText.trimmed();
    bool ok = false;
    const double target = text.toDouble(&ok);
    if (!ok || !qIsFinite(target)) {
        reply(msg, QStringLiteral("Er: Value is not a number."));
        return;
    }
    // Sent before any event, since with a move time of 0 the whole move runs inside this call.
    reply(msg, QStringLiteral("Ok:"));

    // Busy from now on: no move is started, so the channel keeps its value.
    if (c->stayBusy) {
        if (c->moveTimer) {
            killTimer(c->moveTimer);
            moveTimers.remove(c->moveTimer);
            c->moveTimer = 0;
        }
        if (!c->neverBusy)
            sendDeviceEvent(c, QStringLiteral("ChangedIsBusy 1"));
        c->busy = true;
        return;
    }

    // A new value while moving starts a new move from where the channel stands.
    if (c->moveTimer) {
        killTimer(c->moveTimer);
        moveTimers.remove(c->moveTimer);
        c->moveTimer = 0;
    }
    bool isNumber = false;
    const double now = c->value.toDouble(&isNumber);
    // A present value that is no number gives no starting point, so the move then starts at its
    // target and each step reports the target.
    c->from = isNumber && qIsFinite(now) ? now : target;
    c->to = c->stopShort.isEmpty() ? target : c->stopShort.toDouble();
    c->targetText = c->stopShort.isEmpty() ? text : c->stopShort;
    c->step = 0;
    // Set for neverBusy too: that fault mutes the events, while IsBusy still answers 1 during the
    // move.
    c->busy = true;
    if (!c->neverBusy)
        sendDeviceEvent(c, QStringLiteral("ChangedIsBusy 1"));
    if (moveTimeMs == 0) {
        finishMove(c);
        return;
    }
    // 1000 ms in 5 steps ticks every 200 ms; 3 ms in 5 steps divides to 0 and is raised to 1 ms.
    c->moveTimer = startTimer(qMax(1, moveTimeMs / steps), Qt::PreciseTimer);
    moveTimers.insert(c->moveTimer, c);
}

void SimNode::finishMove(Channel *c)
{
    if (c->moveTimer) {
        killTimer(c->moveTimer);
        moveTimers.remove(c->moveTimer);
        c->moveTimer = 0;
    }
    // The text is taken over as given, so "1.50" does not become "1.5".
    c->value = c->targetText;
    c->busy = false;
    sendDeviceEvent(c, QStringLiteral("ChangedValue ") + c->value);
    if (!c->neverBusy)
        sendDeviceEvent(c, QStringLiteral("ChangedIsBusy 0"));
}

void SimNode::timerEvent(QTimerEvent *e)
{
    const int id = e->timerId();
    if (Channel *c = slowTimers.take(id)) {
        // Qt timers repeat until killed, and this one stands for a single command.
        killTimer(id);
        if (!c->pending.isEmpty())
            handle(c, c->pending.takeFirst());
        return;
    }
    Channel *c = moveTimers.value(id, nullptr);
    if (!c) {
        QObject::timerEvent(e);
        return;
    }
    ++c->step;
    // From 0 to 10 in 5 steps, ticks 1 to 4 report 2, 4, 6 and 8, and tick 5 goes to finishMove().
    if (c->step >= steps) {
        finishMove(c);
        return;
    }
    const double at = c->from + (c->to - c->from) * c->step / steps;
    c->value = QString::number(at);
    sendDeviceEvent(c, QStringLiteral("ChangedValue ") + c->value);
}

// A reply names as its sender the channel as it was addressed.
void SimNode::reply(const AMsg &msg, const QString &text)
{
    // A GetValue from term1 to Dev.ch1 is answered "Dev.ch1>term1 @GetValue 5".
    relay->replyFromNode(this, msg.fromNode,
                         msg.toFull + u'>' + msg.fromFull + QStringLiteral(" @") + msg.cmd + u' ' +
                             text);
}

void SimNode::sendDeviceEvent(Channel *c, const QString &text)
{
    relay->eventFromNode(this, c->address, c->address + QStringLiteral(">System _") + text);
}
