// A burst of changes inside an UpdateBatch: a value cell takes only its last style
// sheet, once, when the outermost batch ends; a cell deleted meanwhile is skipped.

#include "modes/modeval.h"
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
        ModeVal cell(QStringLiteral("1"));
        cell.show(); // a shown, polished cell goes through a style change per new sheet
        QCOMPARE(cell.styleSheet(), kPlain);
        StyleCounter counter;
        cell.installEventFilter(&counter);
        {
            const UpdateBatch outer;
            {
                const UpdateBatch inner;
                cell.setText(QStringLiteral("abc"));
                cell.setText(QStringLiteral("NO"));
            }
            // Still inside the outer batch: nothing applied yet, the text is.
            QCOMPARE(cell.styleSheet(), kPlain);
            QCOMPARE(cell.text(), QStringLiteral("Not Use"));
            QVERIFY(!cell.inUse);
            cell.setText(QStringLiteral("x"));
        }
        QCOMPARE(cell.styleSheet(), kNotNumber);
        QCOMPARE(counter.changes, 1);
    }

    void backToTheFirstStyleChangesNothing()
    {
        ModeVal cell(QStringLiteral("2"));
        cell.show();
        StyleCounter counter;
        cell.installEventFilter(&counter);
        {
            const UpdateBatch batch;
            cell.setText(QStringLiteral("NO"));
            cell.setText(QStringLiteral("3"));
        }
        QCOMPARE(cell.styleSheet(), kPlain);
        QCOMPARE(counter.changes, 0);
    }

    void withoutBatchAtOnce()
    {
        ModeVal cell(QStringLiteral("2"));
        cell.setText(QStringLiteral("NO"));
        QCOMPARE(cell.styleSheet(), kNotUse);
    }

    void deletedCellIsSkipped()
    {
        auto *gone = new ModeVal(QStringLiteral("1"));
        ModeVal kept(QStringLiteral("1"));
        {
            const UpdateBatch batch;
            gone->setText(QStringLiteral("NO"));
            kept.setText(QStringLiteral("NO"));
            delete gone;
        }
        QCOMPARE(kept.styleSheet(), kNotUse);
    }
};

QTEST_MAIN(TestUpdateBatch)
#include "test_updatebatch.moc"
