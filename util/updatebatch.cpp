#include "util/updatebatch.h"

#include <QList>

#include <utility>

namespace {

struct Deferred
{
    QPointer<QObject> owner;
    std::function<void()> work;
};

int depth = 0;
QList<Deferred> &deferred()
{
    static QList<Deferred> list;
    return list;
}

} // namespace

UpdateBatch::UpdateBatch()
{
    ++depth;
}

UpdateBatch::~UpdateBatch()
{
    if (--depth > 0)
        return;
    // Work may defer more work only through a new batch; take the list first.
    const QList<Deferred> work = std::exchange(deferred(), {});
    for (const Deferred &d : work) {
        if (d.owner)
            d.work();
    }
}

bool UpdateBatch::isOpen()
{
    return depth > 0;
}

void UpdateBatch::atEnd(QObject *owner, std::function<void()> work)
{
    deferred().append({owner, std::move(work)});
}

void UpdateBatch::atEndOnce(QObject *owner, bool *queued, std::function<void()> work)
{
    if (!isOpen()) {
        work();
        return;
    }
    if (*queued)
        return;
    *queued = true;
    atEnd(owner, [queued, work = std::move(work)] {
        *queued = false;
        work();
    });
}
