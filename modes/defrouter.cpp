#include "modes/defrouter.h"

#include "modes/def.h"
#include "stars/starsclient.h"

DefRouter *DefRouter::of(StarsClient *stars)
{
    const QList<DefRouter *> routers = stars->findChildren<DefRouter *>(Qt::FindDirectChildrenOnly);
    for (DefRouter *router : routers) {
        if (!router->retired)
            return router;
    }
    return new DefRouter(stars);
}

DefRouter::DefRouter(StarsClient *stars) : QObject(stars)
{
    connect(stars, &StarsClient::anyAns, this, &DefRouter::ansFromStars);
    stars->takeOnlyAnswersTo(this, {CmdGetValue});
    stars->setEventSink(this);
}

DefRouter::~DefRouter()
{
    if (auto *stars = qobject_cast<StarsClient *>(parent())) {
        stars->unsetEventSink(this);
        stars->forgetAnswerTaker(this);
    }
}

void DefRouter::add(const QString &address, Def *def)
{
    byAddress[address].append(def);
    ++registered;
}

void DefRouter::remove(const QString &address, Def *def)
{
    const auto it = byAddress.find(address);
    if (it == byAddress.end() || !it->removeOne(def))
        return;
    if (it->isEmpty())
        byAddress.erase(it);
    --registered;
    releaseIfUnused();
}

QList<QPointer<Def>> DefRouter::defsOf(const QString &address) const
{
    // A copy: a Def may be deleted or created while the message is handled.
    return byAddress.value(address);
}

namespace {

// A channel takes only value and busy reports (Def::takeEvent).
bool channelsTake(int cmdId)
{
    return cmdId == CmdChangedValue || cmdId == CmdChangedIsBusy;
}

} // namespace

void DefRouter::parsedEvent(const AMsg &msg)
{
    if (channelsTake(msg.cmdId))
        deliverEvent(msg.fromFull, msg.cmdId, msg.val);
}

void DefRouter::plainEvent(const AMsgHead &head)
{
    if (!channelsTake(head.cmdId))
        return;
    // Not shared (defsOf copies nothing of it), so refilled in place.
    const qsizetype n = head.fromFull.size();
    plainAddress.resize(n);
    QChar *const to = plainAddress.data();
    for (qsizetype i = 0; i < n; ++i)
        to[i] = QLatin1Char(head.fromFull.at(i));
    deliverEvent(plainAddress, head.cmdId, QString::fromLatin1(head.val.data(), head.val.size()));
}

void DefRouter::deliverEvent(const QString &address, int cmdId, const QString &val)
{
    const QList<QPointer<Def>> defs = defsOf(address);
    ++delivering;
    for (const QPointer<Def> &def : defs) {
        if (def)
            def->takeEvent(cmdId, val);
    }
    --delivering;
    releaseIfUnused();
}

void DefRouter::ansFromStars(const AMsg &msg)
{
    // A channel takes only the replies to GetValue (Def::ansFromStars); each of a
    // mode change's SetValue commands is answered too, and needs no look-up.
    if (msg.cmdId != CmdGetValue)
        return;
    const QList<QPointer<Def>> defs = defsOf(msg.fromFull);
    ++delivering;
    for (const QPointer<Def> &def : defs) {
        if (def)
            def->ansFromStars(msg);
    }
    --delivering;
    releaseIfUnused();
}

void DefRouter::releaseIfUnused()
{
    if (registered > 0 || delivering > 0)
        return;
    // Disconnected at once; deleted once no call of it is on the stack.
    retired = true;
    if (auto *stars = qobject_cast<StarsClient *>(parent())) {
        stars->unsetEventSink(this);
        stars->forgetAnswerTaker(this);
        stars->disconnect(this);
    }
    deleteLater();
}
