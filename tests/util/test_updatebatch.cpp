// Work asked for once per batch runs once, when the outermost batch ends; an owner
// deleted meanwhile has its work skipped.

#include "util/updatebatch.h"

#include <QtTest>

class TestUpdateBatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Work asked for again and again within nested batches runs once, at the end of
    // the outermost; asked for again after that, it runs again; outside a batch at once.
    void onceAtTheEnd()
    {
        QObject owner;
        bool queued = false;
        int runs = 0;
        const auto ask = [&] { UpdateBatch::atEndOnce(&owner, &queued, [&] { ++runs; }); };
        {
            const UpdateBatch outer;
            ask();
            {
                const UpdateBatch inner;
                ask();
            }
            ask();
            QCOMPARE(runs, 0);
            QVERIFY(queued);
        }
        QCOMPARE(runs, 1);
        QVERIFY(!queued);
        {
            const UpdateBatch batch;
            ask();
        }
        QCOMPARE(runs, 2);
        ask();
        QCOMPARE(runs, 3);
    }

    void goneOwnerIsSkipped()
    {
        auto *gone = new QObject;
        QObject kept;
        bool goneQueued = false;
        bool keptQueued = false;
        int runs = 0;
        {
            const UpdateBatch batch;
            UpdateBatch::atEndOnce(gone, &goneQueued, [&] { runs += 10; });
            UpdateBatch::atEndOnce(&kept, &keptQueued, [&] { ++runs; });
            delete gone;
        }
        QCOMPARE(runs, 1);
    }
};

QTEST_GUILESS_MAIN(TestUpdateBatch)
#include "test_updatebatch.moc"
