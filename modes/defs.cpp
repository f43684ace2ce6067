/*
 * Files channels by node and keeps nodes and nodeIndex in step, so that a node name leads straight
 * to its channels. Once the client is ready, the subscriptions go out, then listnodes; the answer
 * comes back through ansFromStars and starts the channels of each listed node that the file uses.
 * The table reads the same defs list, so a channel is appended there before it is filed, and clear
 * detaches the table before deleting.
 */
#include "modes/defs.h"

#include "util/updatebatch.h"

#include "modes/def.h"
#include "stars/starsclient.h"

#include <utility>

namespace {
const QString kSystemNode = QStringLiteral("System");
}

Defs::Defs(QObject *parent) : QObject(parent)
{
}

Defs::~Defs()
{
    clear();
}

void Defs::setStars(StarsClient *stars)
{
    this->stars = stars;
    if (!stars)
        return;
    connect(stars, &StarsClient::starsIsReady, this, &Defs::starsIsReady);
    connect(stars, &StarsClient::anyAns, this, &Defs::ansFromStars);
    stars->takeOnlyAnswersTo(this, {CmdListNodes});
}

void Defs::addToNode(Def *def)
{
    // The channel just appended is normally the last, which spares a search of the list per
    // channel; a def missing from defs gets row -1, and its match changes are then not passed on.
    def->row =
        !defs.isEmpty() && defs.last() == def ? int(defs.size()) - 1 : int(defs.indexOf(def));
    // Bound to the channel: a slot asking sender() would walk the connections of
    // every channel, at every value event.
    connect(def, &Def::matchInputsChanged, this, [this, def] {
        if (def->row >= 0)
            Q_EMIT matchInputsChanged(def->row);
    });
    def->setTable(&table);
    connect(def, &Def::toBeTyped, this, &Defs::toBeTyped, Qt::UniqueConnection);
    connect(def, &Def::modeCellEdited, this, &Defs::modeCellEdited, Qt::UniqueConnection);
    const auto at = nodeIndex.constFind(def->driver);
    if (at != nodeIndex.constEnd()) {
        nodes[*at].defs.append(def);
        return;
    }
    // The size before the append is the position the new entry takes: with two nodes filed, the
    // third is indexed as 2.
    nodeIndex.insert(def->driver, nodes.size());
    nodes.append({def->driver, {def}});
}

void Defs::showInTable(int modeCount)
{
    table.setChannels(&defs, modeCount);
}

void Defs::clear()
{
    // The table holds a pointer to defs, so it lets go before the channels are deleted.
    table.setChannels(nullptr, 0);
    nodes.clear();
    nodeIndex.clear();
    // Taken out first so that nothing reached from a destructor sees a half-deleted list.
    const QList<Def *> old = std::exchange(defs, {});
    for (Def *def : old)
        delete def;
}

void Defs::selectedMode(int idx)
{
    // The views hear of every channel's new to-be value at once, as after a read.
    const UpdateBatch batch;
    for (Def *def : std::as_const(defs))
        def->setToBe(idx);
}

void Defs::captureMode(int idx)
{
    const UpdateBatch batch;
    QStringList notRead;
    QStringList notNumber;
    for (Def *def : std::as_const(defs)) {
        switch (def->captureMode(idx)) {
        case Def::Capture::NotRead:
            notRead.append(def->address);
            break;
        case Def::Capture::NotNumber:
            notNumber.append(def->address);
            break;
        case Def::Capture::Taken:
        case Def::Capture::NotUsed:
            break;
        }
    }
    // Channels whose value was taken, or that do not use the mode, are not reported; if there are
    // no others, no signal is sent.
    if (!notRead.isEmpty() || !notNumber.isEmpty())
        Q_EMIT captureLeft(idx, notRead, notNumber);
}

void Defs::starsIsReady()
{
    if (!stars)
        return;
    const QString flgon = QStringLiteral("flgon %1");
    stars->sendCmd(QString(), kSystemNode, flgon.arg(kSystemNode));
    for (const NodeDefs &entry : std::as_const(nodes))
        stars->sendCmd(QString(), kSystemNode, flgon.arg(entry.node));
    for (const Def *def : std::as_const(defs))
        stars->sendCmd(QString(), kSystemNode, flgon.arg(def->address));
    stars->sendCmd(QString(), kSystemNode, QStringLiteral("listnodes"));
}

void Defs::ansFromStars(const AMsg &msg)
{
    // Only the server answers listnodes; a node list from any other node could be forged.
    if (msg.cmdId == CmdListNodes && msg.fromFull == kSystemNode)
        ansListNodes(msg);
}

void Defs::ansListNodes(const AMsg &msg)
{
    // Stored before any channel is told, so that listedNodes is already current for the slots of
    // nodesListed.
    listedNodes = msg.params;
    for (const QString &node : msg.params) {
        const auto at = nodeIndex.constFind(node);
        if (at == nodeIndex.constEnd())
            continue;
        for (Def *def : std::as_const(nodes.at(*at).defs))
            def->devIsReady();
    }
    Q_EMIT nodesListed();
}
