#pragma once

// One line received from the Stars server after authentication, split into its
// address, message name and parameters. A plain value carried by value in
// signals, so it is registered with the meta-type system as "AMsg".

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
