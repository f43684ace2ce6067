#pragma once

// Hands the replies and events of one Stars client to the channels (Def) whose
// address sent them. Each Def used to be connected to the client itself and to
// throw away what came from other addresses, which made every message cost work
// in proportion to all the channels loaded; here one connection serves them all
// and the sender's address is looked up. The Defs of one address are served in
// the order in which they registered (file order), as their own connections
// were, and each still sees exactly the events of its address and the replies
// of its address that it takes (to GetValue).

#include "stars/amsg.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class Def;
class Stars;

class DefRouter : public QObject, public PlainEventSink
{
    Q_OBJECT
public:
    // The router of stars, created as its child on first use. It goes again with
    // its last Def, so that a new set of Defs is connected after whatever else
    // connected to the client meanwhile, as their own connections would be.
    static DefRouter *of(Stars *stars);

    // def takes the replies and events whose sender is address.
    void add(const QString &address, Def *def);
    void remove(const QString &address, Def *def);

    // An event of a plain line, read from its bytes: the same as eventFromStars.
    void plainEvent(const AMsgHead &head) override;

private Q_SLOTS:
    void eventFromStars(const AMsg &msg);
    void ansFromStars(const AMsg &msg);

private:
    explicit DefRouter(Stars *stars);
    ~DefRouter() override;
    void deliverEvent(const QString &address, int cmdId, const QString &val);
    QList<QPointer<Def>> defsOf(const QString &address) const;
    void releaseIfUnused();

    QHash<QString, QList<QPointer<Def>>> byAddress;
    // The sender of a plain event, as text only to look it up: kept from event to
    // event, so that the text costs no allocation.
    QString plainAddress;
    int registered = 0;
    int delivering = 0;
    bool retired = false;
};
