#pragma once

// Groups the widget updates caused by one burst of work, such as a read that brings
// many lines at once, so that a widget changed several times in the burst takes
// only its last state, once, when the burst ends. Nothing can paint in between, so
// the result on screen is the same; the work of the intermediate states is saved.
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
    // Runs work when the outermost batch ends, unless owner is gone by then.
    static void atEnd(QObject *owner, std::function<void()> work);
    // Runs work at once outside a batch; inside one, once when the outermost batch
    // ends however often it is asked for until then. *queued (owner's) says whether
    // it waits.
    static void atEndOnce(QObject *owner, bool *queued, std::function<void()> work);
};
