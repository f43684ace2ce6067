#pragma once

// Groups the work caused by one burst, such as a read that brings many lines at
// once, so that what changed several times in the burst is told once, when the
// burst ends: the channel table's dataChanged, the journal's held lines. Nothing
// can paint in between, so the result on screen is the same.
// Batches nest; the outermost one runs the deferred work when it ends.

#include <QObject>
#include <QPointer>

#include <functional>

class UpdateBatch
{
public:
    UpdateBatch();
    ~UpdateBatch();
    UpdateBatch(const UpdateBatch &) = delete;
    UpdateBatch &operator=(const UpdateBatch &) = delete;

    static bool isOpen();
    // Runs work at once outside a batch; inside one, once when the outermost batch
    // ends however often it is asked for until then. *queued (owner's) says whether
    // it waits.
    static void atEndOnce(QObject *owner, bool *queued, std::function<void()> work);
};
