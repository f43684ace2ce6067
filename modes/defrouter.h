#pragma once

// Hands the replies and events of one Stars client to the channels (Def) whose
// address sent them: one registration with the client serves them all, and the
// sender's address is looked up, so that a message costs no work in proportion to
// the channels loaded. The Defs of one address are served in the order in which
// they registered (file order), and each sees exactly the events of its address
// and the replies of its address that it takes (to GetValue). It is the client's
// event sink.

#include "stars/amsg.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class Def;
class StarsClient;

class DefRouter : public QObject, public EventSink
{
    Q_OBJECT
public:
    // The router of stars, created as its child on first use. It goes again with
    // its last Def, so that a new set of Defs is connected after whatever else
    // connected to the client meanwhile, as their own connections would be.
    static DefRouter *of(StarsClient *stars);

    // def takes the replies and events whose sender is address.
    void add(const QString &address, Def *def);
    void remove(const QString &address, Def *def);

    // An event of a plain line, read from its bytes: the same as parsedEvent.
    void plainEvent(const AMsgHead &head) override;
    void parsedEvent(const AMsg &msg) override;

private Q_SLOTS:
    void ansFromStars(const AMsg &msg);

private:
    explicit DefRouter(StarsClient *stars);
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
