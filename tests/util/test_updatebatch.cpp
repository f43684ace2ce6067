// A burst of changes inside an UpdateBatch: a cell takes only its last style sheet
// that may change its size, once, when the outermost batch ends; a cell deleted
// meanwhile is skipped. Colours alone are painted at once. Work asked for once per
// batch runs once.

#include "modes/modeval.h"
#include "modes/stylesheet.h"
#include "util/updatebatch.h"

#include <QEvent>
#include <QtTest>

namespace {

// Counts the style changes a widget goes through.
class StyleCounter : public QObject
{
public:
    int changes = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++changes;
        return false;
    }
};

// Sheets that may change a cell's size, which the cell takes as its widget's sheet.
const QString kFramedA = QStringLiteral("background-color: rgb(1, 2, 3); border: 1px solid red;");
const QString kFramedB = QStringLiteral("background-color: rgb(4, 5, 6); border: 2px solid red;");
const QString kFramedC = QStringLiteral("background-color: rgb(7, 8, 9); border: 3px solid red;");
const QString kPlain = QStringLiteral("background-color: rgb(240, 240, 240);");
const QString kNotNumber = QStringLiteral("background-color: rgb(255, 240, 240);");
const QString kNotUse = QStringLiteral("background-color: rgb(255, 192, 192);");

} // namespace

class TestUpdateBatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lastStyleOnceAtTheEnd()
    {
        LEdit cell;
        cell.show(); // a shown, polished cell goes through a style change per new sheet
        StyleCounter counter;
        cell.installEventFilter(&counter);
        {
            const UpdateBatch outer;
            {
                const UpdateBatch inner;
                applyStyleSheet(&cell, kFramedA);
                applyStyleSheet(&cell, kFramedB);
            }
            // Still inside the outer batch: nothing applied yet, but shown as last given.
            QCOMPARE(cell.QWidget::styleSheet(), kPlain);
            QCOMPARE(cell.shownStyleSheet(), kFramedB);
            applyStyleSheet(&cell, kFramedC);
        }
        QCOMPARE(cell.QWidget::styleSheet(), kFramedC);
        QCOMPARE(counter.changes, 1);
    }

    void backToTheFirstStyleChangesNothing()
    {
        LEdit cell;
        cell.show();
        applyStyleSheet(&cell, kFramedA);
        StyleCounter counter;
        cell.installEventFilter(&counter);
        {
            const UpdateBatch batch;
            applyStyleSheet(&cell, kFramedB);
            applyStyleSheet(&cell, kFramedA);
        }
        QCOMPARE(cell.styleSheet(), kFramedA);
        QCOMPARE(counter.changes, 0);
    }

    void coloursNeedNoStyleChange()
    {
        // A value cell's colours are background-only sheets: painted by the cell,
        // taken at once inside a batch or not, without a style change.
        ModeVal cell(QStringLiteral("1"));
        cell.show();
        StyleCounter counter;
        cell.installEventFilter(&counter);
        {
            const UpdateBatch batch;
            cell.setText(QStringLiteral("abc"));
            QCOMPARE(cell.styleSheet(), kNotNumber);
            cell.setText(QStringLiteral("NO"));
            QCOMPARE(cell.styleSheet(), kNotUse);
            QCOMPARE(cell.text(), QStringLiteral("Not Use"));
            QVERIFY(!cell.inUse);
        }
        QCOMPARE(cell.styleSheet(), kNotUse);
        QCOMPARE(counter.changes, 0);
    }

    void withoutBatchAtOnce()
    {
        LEdit cell;
        cell.show();
        applyStyleSheet(&cell, kFramedA);
        QCOMPARE(cell.QWidget::styleSheet(), kFramedA);
    }

    void deletedCellIsSkipped()
    {
        auto *gone = new LEdit;
        LEdit kept;
        gone->show();
        kept.show();
        {
            const UpdateBatch batch;
            applyStyleSheet(gone, kFramedA);
            applyStyleSheet(&kept, kFramedA);
            delete gone;
        }
        QCOMPARE(kept.QWidget::styleSheet(), kFramedA);
    }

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
};

QTEST_MAIN(TestUpdateBatch)
#include "test_updatebatch.moc"
