#pragma once

// One line received from the Stars server after authentication, split into its
// address, message name and parameters. A plain value carried by value in
// signals, so it is registered with the meta-type system as "AMsg".

#include <QByteArrayView>
#include <QMetaType>
#include <QString>
#include <QStringList>

enum AMsgKind { KindAns = 0, KindEvent = 1, KindAsk = 2, KindNone = 3 };

// Ids of the node command table; there is no id 7.
enum CmdIds {
    CmdHello = 0,
    CmdHelp = 1,
    CmdIsBusy = 2,
    CmdListNodes = 3,
    CmdGetValue = 4,
    CmdChangedValue = 5,
    CmdChangedIsBusy = 6,
    CmdNotFound = 8,
    // The commands by which other nodes read the modes and drive a mode change.
    CmdGetModeList = 9,
    CmdGetMode = 10,
    CmdGetChangeState = 11,
    CmdPlanChange = 12,
    CmdChangeMode = 13,
    CmdStopChange = 14
};

class AMsg
{
public:
    // Fills this record afresh from one received line (line feed included or
    // not) and returns valid.
    bool parse(const QString &line);

    bool valid = false;
    QString line;
    QString fromTo;
    QString body;
    QString from;
    QString to;
    QString fromNode;
    QString fromCh;
    QString fromFull;
    QString toNode;
    QString toCh;
    QString toFull;
    QString cmd;
    QString val;
    QStringList params;
    QString paramText;
    int kind = KindNone;
    // Set by the dispatcher from the command table; not found until then.
    int cmdId = CmdNotFound;
};

Q_DECLARE_METATYPE(AMsg)

// The sender, kind, command and first parameter of a received line, read from its
// bytes without parsing it into an AMsg, which costs a dozen allocations. Only a
// line of the plain form "FROM>TO _CMD VALUE ..." (printable ASCII items, single
// spaces, no quotes, a sender that does not end in a dot) is read so; for such a
// line the fields are what AMsg::parse gives. The views point into the line.
struct AMsgHead
{
    // The line with or without its line feed.
    static AMsgHead of(QByteArrayView line);

    bool plain = false;
    int kind = KindNone;
    QByteArrayView fromFull;
    // Without its "@" or "_".
    QByteArrayView cmd;
    QByteArrayView val;
    // Set by the dispatcher from the command table, as for an AMsg.
    int cmdId = CmdNotFound;
};

// Takes the events of a Stars client: those of plain lines from their bytes,
// without the parse into an AMsg that costs a dozen allocations a line, and the
// others parsed.
class EventSink
{
public:
    virtual void plainEvent(const AMsgHead &head) = 0;
    virtual void parsedEvent(const AMsg &msg) = 0;

protected:
    ~EventSink() = default;
};
