#include "util/updatebatch.h"

#include <QList>

#include <utility>

namespace {

struct Deferred
{
    QPointer<QObject> owner;
    std::function<void()> work;
    // atEndOnce's flag, cleared before the work runs.
    bool *queued = nullptr;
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
        if (!d.owner)
            continue;
        if (d.queued)
            *d.queued = false;
        d.work();
    }
}

bool UpdateBatch::isOpen()
{
    return depth > 0;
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
    // The flag beside the work, not in a closure around it: one allocation less for
    // each channel a read changes.
    deferred().append({owner, std::move(work), queued});
}
