#pragma once

// All channel definitions of the loaded file, in file order, also grouped by
// their Stars node. On readiness it subscribes and asks which nodes are connected;
// the channels of the connected nodes then read their values. It passes mode
// selections and captures on to every channel.

#include "modes/channeltable.h"
#include "stars/amsg.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class Def;
class StarsClient;

// The channels of one Stars node (a Driver of the file), in file order. Not owned.
struct NodeDefs
{
    QString node;
    QList<Def *> defs;
};

class Defs : public QObject
{
    Q_OBJECT
public:
    explicit Defs(QObject *parent = nullptr);
    ~Defs() override;

    void setStars(StarsClient *stars);
    // Files def under its node and sets its row; the caller has appended it to defs
    // already.
    void addToNode(Def *def);
    // The table shows defs, with modeCount mode columns: once they are all added.
    void showInTable(int modeCount);

    QPointer<StarsClient> stars;
    QList<Def *> defs; // owned
    QList<NodeDefs> nodes;
    // Where each node is in nodes: a file of many nodes is filed, and its node list
    // taken, without a search of nodes per channel.
    QHash<QString, qsizetype> nodeIndex;
    // The nodes that the server's latest node list named, in its order.
    QStringList listedNodes;
    // The channels as the grid and the headless run read them.
    ChannelTable table;

Q_SIGNALS:
    // The server's node list has come; the channels of listedNodes are asking for
    // their values.
    void nodesListed();
    // The channel at row may match its modes otherwise than before.
    void matchInputsChanged(int row);
    // The operator typed a to-be value of some channel.
    void toBeTyped();
    // The operator typed a mode value of some channel.
    void modeCellEdited();
    // A capture of mode idx left these channels' cells as they were (by address):
    // never read, or holding a value that is not a finite number. Once per capture.
    void captureLeft(int idx, const QStringList &notRead, const QStringList &notNumber);

private Q_SLOTS:
    void starsIsReady();
    void ansFromStars(const AMsg &msg);
    void ansListNodes(const AMsg &msg);

public Q_SLOTS:
    void clear();
    void selectedMode(int idx);
    void captureMode(int idx);
};
