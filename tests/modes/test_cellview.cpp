// Value cells in a shown, scrolled grid: what the window actually paints (read
// back from the offscreen backing store) for cells changed while scrolled out of
// view and while in view, and that a new background colour asks for no new
// layout of the grid while a change of size does.

#include "modes/modesgrid.h"
#include "modes/modeval.h"
#include "modes/stylesheet.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString kEqual = QStringLiteral("background-color: rgb(211, 255, 241);");
const QString kDifferent = QStringLiteral("background-color: rgb(255, 251, 135);");
const QColor kEqualColor(211, 255, 241);
const QColor kDifferentColor(255, 251, 135);
constexpr int kRows = 200;

// Counts the layout requests a widget receives.
class LayoutRequests : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestCellView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void changedOutOfViewIsPaintedWhenScrolledIn();
    void textOutOfViewIsTakenWhenNeeded_data();
    void textOutOfViewIsTakenWhenNeeded();
    void changedInViewIsPaintedAtOnce();
    void manyCellsChangedInViewArePainted();
    void changedOutOfViewIsPaintedWhenTheWindowGrows();
    void backgroundChangeNeedsNoLayout();

private:
    // The colour the window shows near the left edge of cell r (which is in view).
    QColor shownColor(int r) const;
    void settle() const;

    std::unique_ptr<QScrollArea> area;
    QWidget *contents = nullptr;
    QList<ModeVal *> cells;
};

void TestCellView::init()
{
    area = std::make_unique<QScrollArea>();
    area->setWidgetResizable(true);
    // The arrangement of the window's grid: rows in blocks of their own.
    auto *grid = new ModesGrid;
    contents = grid;
    for (int r = 0; r < kRows; ++r) {
        auto *cell = new ModeVal(QStringLiteral("1"));
        grid->addWidget(cell, r, 0);
        cells.append(cell);
        applyStyleSheet(cell, kDifferent);
    }
    area->setWidget(contents);
    area->resize(300, 200);
    area->show();
    QVERIFY(QTest::qWaitForWindowExposed(area.get()));
    settle();
}

void TestCellView::cleanup()
{
    cells.clear();
    area.reset();
}

void TestCellView::settle() const
{
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QColor TestCellView::shownColor(int r) const
{
    const ModeVal *cell = cells.at(r);
    const QPoint at = cell->mapTo(area.get(), QPoint(4, cell->height() / 2));
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(area->winId());
    return shot.toImage().pixelColor(at * shot.devicePixelRatio());
}

void TestCellView::changedOutOfViewIsPaintedWhenScrolledIn()
{
    const int last = kRows - 1;
    QVERIFY(cells.at(last)->visibleRegion().isEmpty());

    cells.at(last)->setText(QStringLiteral("7"));
    applyStyleSheet(cells.at(last), QStringLiteral("background-color: rgb(1, 2, 3);"));
    applyStyleSheet(cells.at(last), kEqual);
    // The text is up to date at once; the colour is the last one given, and
    // applied when the cell comes into view.
    QCOMPARE(cells.at(last)->text(), QStringLiteral("7"));
    QCOMPARE(cells.at(last)->shownStyleSheet(), kEqual);
    settle();

    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    QVERIFY(!cells.at(last)->visibleRegion().isEmpty());
    QCOMPARE(cells.at(last)->styleSheet(), kEqual);
    QCOMPARE(shownColor(last), kEqualColor);

    // Once painted in view, later changes are painted as they happen.
    applyStyleSheet(cells.at(last), kDifferent);
    settle();
    QCOMPARE(shownColor(last), kDifferentColor);
}

void TestCellView::textOutOfViewIsTakenWhenNeeded_data()
{
    QTest::addColumn<QString>("need");
    QTest::newRow("scrolled into view") << "scroll";
    QTest::newRow("given the focus") << "focus";
}

void TestCellView::textOutOfViewIsTakenWhenNeeded()
{
    QFETCH(QString, need);
    const int last = kRows - 1;
    ModeVal *cell = cells.at(last);
    QLineEdit *edit = cell;
    QVERIFY(cell->visibleRegion().isEmpty());
    QSignalSpy changed(cell, &QLineEdit::textChanged);

    cell->setText(QStringLiteral("7"));
    cell->setText(QStringLiteral("8"));
    // The cell's value is the new one at once; only its line edit waits.
    QCOMPARE(cell->text(), QStringLiteral("8"));
    QVERIFY(cell->number().finite);
    QCOMPARE(cell->number().value, 8.0);
    QCOMPARE(edit->text(), QStringLiteral("1"));
    QCOMPARE(changed.count(), 0);
    settle();
    QCOMPARE(edit->text(), QStringLiteral("1"));

    if (need == "scroll") {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    } else {
        cell->setFocus();
        QVERIFY(cell->hasFocus());
    }
    settle();
    QCOMPARE(edit->text(), QStringLiteral("8"));
    QCOMPARE(edit->displayText(), QStringLiteral("8"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("8"));

    if (need == "scroll") {
        // Painted with that text: as its neighbour, given it in view.
        ModeVal *neighbour = cells.at(last - 1);
        QVERIFY(!neighbour->visibleRegion().isEmpty());
        neighbour->setText(QStringLiteral("8"));
        settle();
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(area->winId());
        const auto image = [&](const ModeVal *c) {
            const QRect r(c->mapTo(area.get(), QPoint()), c->size());
            return shot
                .copy(QRect(r.topLeft() * shot.devicePixelRatio(),
                            r.size() * shot.devicePixelRatio()))
                .toImage();
        };
        QCOMPARE(image(cell), image(neighbour));
    }
}

void TestCellView::changedInViewIsPaintedAtOnce()
{
    QCOMPARE(shownColor(0), kDifferentColor);
    applyStyleSheet(cells.at(0), kEqual);
    settle();
    QCOMPARE(shownColor(0), kEqualColor);

    // A cell changed out of view, scrolled in and out again, and changed again.
    const int last = kRows - 1;
    applyStyleSheet(cells.at(last), kEqual);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    area->verticalScrollBar()->setValue(0);
    settle();
    applyStyleSheet(cells.at(last), kDifferent);
    applyStyleSheet(cells.at(0), kDifferent);
    settle();
    QCOMPARE(shownColor(0), kDifferentColor);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    QCOMPARE(shownColor(last), kDifferentColor);
}

void TestCellView::manyCellsChangedInViewArePainted()
{
    // Cells that change in view, each time in a different order: every one is
    // painted with its last colour and text.
    QList<int> shown;
    for (int r = 0; r < kRows; ++r) {
        if (cells.at(r)->visibleRegion().boundingRect() == cells.at(r)->rect())
            shown.append(r);
    }
    QVERIFY(shown.size() > 2);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < shown.size(); ++i) {
            const int r = shown.at(round % 2 == 0 ? i : shown.size() - 1 - i);
            cells.at(r)->setText(QString::number(r * 10 + round));
            applyStyleSheet(cells.at(r), (r + round) % 2 == 0 ? kEqual : kDifferent);
        }
        settle();
        for (int r : std::as_const(shown)) {
            QCOMPARE(shownColor(r), (r + round) % 2 == 0 ? kEqualColor : kDifferentColor);
            QCOMPARE(cells.at(r)->text(), QString::number(r * 10 + round));
        }
    }
    // The grid is laid out as before.
    for (int r = 1; r < kRows; ++r)
        QVERIFY(cells.at(r)->mapTo(contents, QPoint()).y() >
                cells.at(r - 1)->mapTo(contents, QPoint()).y());
}

void TestCellView::changedOutOfViewIsPaintedWhenTheWindowGrows()
{
    // A cell just below the view, and one far below that stays out of view.
    int below = 0;
    while (!cells.at(below)->visibleRegion().isEmpty())
        ++below;
    const int far = kRows - 1;
    applyStyleSheet(cells.at(below), kEqual);
    applyStyleSheet(cells.at(far), kEqual);
    settle();

    area->resize(area->width(), area->height() + 3 * cells.at(below)->height());
    settle();
    QVERIFY(!cells.at(below)->visibleRegion().isEmpty());
    QCOMPARE(cells.at(below)->styleSheet(), kEqual);
    QCOMPARE(shownColor(below), kEqualColor);
    QCOMPARE(cells.at(far)->shownStyleSheet(), kEqual);

    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    QCOMPARE(cells.at(far)->styleSheet(), kEqual);
    QCOMPARE(shownColor(far), kEqualColor);
}

void TestCellView::backgroundChangeNeedsNoLayout()
{
    // The cells ask their block for a new layout, which measures that block again.
    LayoutRequests requests;
    QWidget *block = cells.at(0)->parentWidget();
    QVERIFY(block && block != contents);
    block->installEventFilter(&requests);

    applyStyleSheet(cells.at(0), kEqual);
    applyStyleSheet(cells.at(1), kEqual);
    settle();
    QCOMPARE(requests.count, 0);

    // A sheet that may change the cell's size still lays the grid out anew.
    applyStyleSheet(cells.at(0), QStringLiteral("background-color: rgb(1, 2, 3); padding: 9px;"));
    settle();
    QVERIFY(requests.count >= 1);
    QCOMPARE(cells.at(0)->height(), cells.at(0)->sizeHint().height());
    QVERIFY(cells.at(1)->y() > cells.at(0)->geometry().bottom());
    block->removeEventFilter(&requests);
}

QTEST_MAIN(TestCellView)
#include "test_cellview.moc"
