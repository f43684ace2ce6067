#pragma once

// One simulated device node: the channels of one Driver of a mode definition
// file. A channel answers GetValue, takes SetValue and then moves toward the new
// value, reporting ChangedIsBusy and ChangedValue events through the relay.
// Fault settings make a channel never report busy, handle commands late, drop
// the connection of whoever sets it, stop short of the value set, or stay busy.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "stars/amsg.h"

class Relay;

class SimNode : public QObject
{
    Q_OBJECT

public:
    SimNode(const QString &name, Relay *relay);
    ~SimNode() override;

    QString name() const { return nodeName; }

    // ch may be empty: the node itself is then the channel. False when the
    // channel exists already.
    bool addChannel(const QString &ch, const QString &value);
    bool hasChannel(const QString &ch) const;
    QString value(const QString &ch) const;
    QStringList channelNames() const;

    // A move lasts moveTimeMs and reports steps ChangedValue events, the last
    // one with the value that was set; 0 ms reports only that last one, at once.
    void setMoveTime(int moveTimeMs, int steps);
    void setNeverBusy(const QString &ch, bool on = true);
    void setSlowReply(const QString &ch, int delayMs);
    void setDropOnSet(const QString &ch, bool on = true);
    // Every SetValue moves the channel to value, whatever was sent; empty: as sent.
    void setStopShort(const QString &ch, const QString &value);
    // After a SetValue the channel reports busy 1 and never arrives nor reports 0.
    void setRefusal(const QString &ch, const QString &text);
    void setStayBusy(const QString &ch, bool on = true);

    // Reports the channel's present value as a ChangedValue event, as a flood does.
    void reportValue(const QString &ch);

    // A line routed to this node.
    void receive(const AMsg &msg);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Channel
    {
        QString ch;
        QString address;
        QString value;
        QString targetText;
        double from = 0;
        double to = 0;
        int step = 0;
        int moveTimer = 0;
        bool busy = false;
        bool neverBusy = false;
        bool dropOnSet = false;
        bool stayBusy = false;
        QString stopShort;
        QString refusal;
        int slowMs = 0;
        QList<AMsg> pending;
    };

    Channel *channel(const QString &ch) const;
    void handle(Channel *c, const AMsg &msg);
    void setValue(Channel *c, const AMsg &msg);
    void finishMove(Channel *c);
    void reply(const AMsg &msg, const QString &text);
    void sendDeviceEvent(Channel *c, const QString &text);

    QString nodeName;
    Relay *relay;
    int moveTimeMs = 0;
    int steps = 1;
    std::vector<std::unique_ptr<Channel>> store;
    QHash<QString, Channel *> channels;
    QHash<int, Channel *> moveTimers;
    QHash<int, Channel *> slowTimers;
};
