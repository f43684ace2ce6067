// The arrangement of the mode grid: the same places as a grid layout would give
// the same widgets, over every block of rows, at any width; a cell that grows
// widens its column everywhere; clicks in the window land on the cell under the
// mouse, wherever the grid is scrolled.

#include "modes/label.h"
#include "modes/modesgrid.h"
#include "modes/modeval.h"

#include <QApplication>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

constexpr int kColumns = 6;
constexpr int kRows = 2 + 3 * ModesGrid::kRowsPerBlock + 5;

const QString kItemStyle = QStringLiteral("background-color: rgb(240, 240, 224);");

// The widgets of one place: what the window puts there, with texts of varied
// widths so that every column is sized by some other row.
QWidget *makeCell(int row, int column)
{
    if (row == 0)
        return column >= 4 ? new Label(QStringLiteral("Mode %1").arg(column - 3), kItemStyle)
                           : nullptr;
    if (row == 1 || row == kRows - 1) {
        if (column >= 4)
            return new QPushButton(row == 1 ? QStringLiteral("Mode%1").arg(column)
                                            : QStringLiteral("Capture\nMode%1").arg(column));
        return new Label(QStringLiteral("Header"), kItemStyle);
    }
    if (column < 2)
        return new Label(QString(1 + (row * 7 + column * 3) % 23, u'x'), kItemStyle);
    return new ModeVal(QString::number(row * 10 + column));
}

void settle()
{
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A full grid in a shown scroll area of the given size, as the window holds it.
ModesGrid *fillScrolled(QScrollArea &area, const QSize &size)
{
    area.setWidgetResizable(true);
    auto *grid = new ModesGrid;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            if (QWidget *cell = makeCell(r, c))
                grid->addWidget(cell, r, c);
        }
    }
    area.setWidget(grid);
    area.resize(size);
    area.show();
    return grid;
}

} // namespace

class TestModesGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameAsAGridLayout_data();
    void sameAsAGridLayout();
    void growingCellWidensItsColumn();
    void deletedAndCleared();
    void clicksLandOnTheCell();
    void headerStaysInView();
    void footerStaysInView();
};

void TestModesGrid::sameAsAGridLayout_data()
{
    QTest::addColumn<int>("extraWidth");
    QTest::addColumn<int>("footerRows");
    QTest::newRow("natural width") << 0 << 0;
    QTest::newRow("wider: the expanding columns take the room") << 301 << 0;
    QTest::newRow("narrower: the columns shrink") << -157 << 0;
    // The last block of channels holds a part of kRowsPerBlock rows only.
    QTest::newRow("the last two rows a block of their own") << 0 << 2;
    QTest::newRow("the last row a block of its own, narrower") << -157 << 1;
}

void TestModesGrid::sameAsAGridLayout()
{
    QFETCH(int, extraWidth);
    QFETCH(int, footerRows);
    QWidget window;
    auto *grid = new ModesGrid;
    if (footerRows > 0)
        grid->setFooterFrom(kRows - footerRows);
    auto *plainHost = new QWidget;
    auto *plain = new QGridLayout(plainHost);
    plain->setSpacing(ModesGrid::kSpacing);
    plain->setContentsMargins(0, 0, 0, 0);
    // Both at the top, with the room below them, as the window places its grid.
    auto *top = new QVBoxLayout(&window);
    top->addWidget(grid);
    top->addWidget(plainHost);
    top->addStretch(1);

    QList<std::pair<QWidget *, QWidget *>> pairs;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            QWidget *ours = makeCell(r, c);
            if (!ours)
                continue;
            QWidget *theirs = makeCell(r, c);
            grid->addWidget(ours, r, c);
            plain->addWidget(theirs, r, c);
            pairs.append(std::make_pair(ours, theirs));
        }
    }
    QCOMPARE(grid->count(), int(pairs.size()));
    QCOMPARE(grid->rowCount(), kRows);
    QCOMPARE(grid->columnCount(), kColumns);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    settle();
    QCOMPARE(grid->sizeHint(), plainHost->sizeHint());
    window.resize(grid->sizeHint().width() + extraWidth + 20, window.height());
    settle();
    QCOMPARE(grid->width(), plainHost->width());

    for (const auto &[ours, theirs] : std::as_const(pairs)) {
        const QRect mine(ours->mapTo(grid, QPoint(0, 0)), ours->size());
        const QRect expected(theirs->mapTo(plainHost, QPoint(0, 0)), theirs->size());
        QCOMPARE(mine, expected);
        QVERIFY(ours->isVisible());
    }
    // The rows are not all the children of one widget.
    QVERIFY(pairs.last().first->parentWidget() != pairs.first().first->parentWidget());
    QVERIFY(pairs.last().first->parentWidget()->children().size() <=
            ModesGrid::kRowsPerBlock * kColumns + 1);
    if (footerRows > 0) {
        // The footer's block holds its rows and nothing else; the row before it is in
        // a block of channels.
        QWidget *footer = grid->widgetAt(kRows - 1, 0)->parentWidget();
        QCOMPARE(grid->widgetAt(kRows - footerRows, 0)->parentWidget(), footer);
        QVERIFY(grid->widgetAt(kRows - footerRows - 1, 0)->parentWidget() != footer);
        int widgets = 0;
        for (QObject *child : footer->children())
            widgets += child->isWidgetType();
        int placed = 0;
        for (int r = kRows - footerRows; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c)
                placed += grid->widgetAt(r, c) != nullptr;
        }
        QCOMPARE(widgets, placed);
    }
}

void TestModesGrid::growingCellWidensItsColumn()
{
    ModesGrid grid;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            if (QWidget *cell = makeCell(r, c))
                grid.addWidget(cell, r, c);
        }
    }
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    settle();
    const int before = grid.cellRect(2, 1).width();
    const int rightBefore = grid.cellRect(2, 2).x();

    // A label deep in the grid gets a text wider than any other of its column.
    auto *label = qobject_cast<QLabel *>(grid.widgetAt(kRows - 3, 1));
    QVERIFY(label);
    label->setText(QString(60, u'W'));
    settle();
    const int after = grid.cellRect(2, 1).width();
    QVERIFY2(after > before, qPrintable(QStringLiteral("%1 <= %2").arg(after).arg(before)));
    QCOMPARE(label->width(), after);
    // Every row's cells of the columns to the right moved with it.
    for (int r = 1; r < kRows; ++r) {
        QWidget *cell = grid.widgetAt(r, 2);
        QCOMPARE(cell->mapTo(&grid, QPoint(0, 0)).x(), grid.cellRect(r, 2).x());
        QCOMPARE(cell->width() <= grid.cellRect(r, 2).width(), true);
    }
    QVERIFY(grid.cellRect(2, 2).x() > rightBefore);

    // A second line makes its row taller and moves every row below.
    const int belowY = grid.cellRect(kRows - 2, 0).y();
    label->setText(QStringLiteral("two\nlines"));
    settle();
    QVERIFY(grid.cellRect(kRows - 2, 0).y() > belowY);
    QCOMPARE(grid.widgetAt(kRows - 2, 0)->mapTo(&grid, QPoint(0, 0)).y(),
             grid.cellRect(kRows - 2, 0).y());
    QCOMPARE(grid.cellRect(kRows - 2, 0).y(),
             grid.cellRect(kRows - 3, 0).bottom() + 1 + ModesGrid::kSpacing);
}

void TestModesGrid::deletedAndCleared()
{
    ModesGrid grid;
    QPointer<QWidget> kept = new ModeVal(QStringLiteral("1"));
    QPointer<QWidget> gone = new ModeVal(QStringLiteral("2"));
    QPointer<QWidget> replaced = new ModeVal(QStringLiteral("3"));
    grid.addWidget(kept, 0, 0);
    grid.addWidget(gone, 5, 1);
    grid.addWidget(replaced, 40, 2);
    grid.show();
    settle();

    // A cell deleted by its owner leaves an empty place, not a dangling one.
    delete gone.data();
    QCOMPARE(grid.widgetAt(5, 1), nullptr);
    auto *newer = new ModeVal(QStringLiteral("4"));
    grid.addWidget(newer, 40, 2);
    QVERIFY(replaced.isNull());
    QCOMPARE(grid.widgetAt(40, 2), newer);
    QCOMPARE(grid.count(), 2);
    settle();
    QVERIFY(newer->isVisible());

    grid.clear();
    QVERIFY(kept.isNull());
    QCOMPARE(grid.count(), 0);
    QCOMPARE(grid.rowCount(), 0);
    QCOMPARE(grid.widgetAt(0, 0), nullptr);
    QCOMPARE(grid.sizeHint(), QSize(0, 0));
}

void TestModesGrid::clicksLandOnTheCell()
{
    QScrollArea area;
    ModesGrid *grid = fillScrolled(area, QSize(500, 300));
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    settle();

    const QList<std::pair<int, int>> places = {{2, 2}, {kRows / 2, 3}, {kRows - 2, 5}};
    for (const auto &[row, column] : places) {
        auto *cell = qobject_cast<ModeVal *>(grid->widgetAt(row, column));
        QVERIFY(cell);
        const QRect rect = grid->cellRect(row, column);
        area.ensureVisible(rect.center().x(), rect.center().y(), rect.width() / 2 + 1,
                           rect.height() / 2 + 1);
        settle();
        // Through the window, as the mouse reaches it: the window finds the widget.
        const QPoint at = cell->mapTo(&area, cell->rect().center());
        QTest::mouseClick(area.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_COMPARE(QApplication::focusWidget(), cell);
    }
    // A click on the 1-pixel gap between two cells reaches neither.
    QWidget *left = grid->widgetAt(kRows - 2, 3);
    const QPoint gap = left->mapTo(&area, QPoint(left->width(), left->height() / 2));
    QCOMPARE(area.childAt(gap) == left || area.childAt(gap) == grid->widgetAt(kRows - 2, 4), false);
}

void TestModesGrid::headerStaysInView()
{
    QScrollArea area;
    ModesGrid *grid = fillScrolled(area, QSize(700, 250));
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    settle();
    QWidget *title = grid->widgetAt(0, 4);
    auto *select = qobject_cast<QPushButton *>(grid->widgetAt(1, 4));
    QVERIFY(title && select);
    const int titleTop = title->mapTo(area.viewport(), QPoint()).y();

    for (const int value :
         {area.verticalScrollBar()->maximum() / 2, area.verticalScrollBar()->maximum(), 0}) {
        area.verticalScrollBar()->setValue(value);
        settle();
        // At the top of the view whatever the scroll, and above the rows under it.
        QCOMPARE(title->mapTo(area.viewport(), QPoint()).y(), titleTop);
        QCOMPARE(area.viewport()->childAt(select->mapTo(area.viewport(), select->rect().center())),
                 select);
        QSignalSpy clicked(select, &QPushButton::clicked);
        QTest::mouseClick(area.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          select->mapTo(&area, select->rect().center()));
        QTRY_COMPARE(clicked.count(), 1);
    }
    // Scrolled to the end, the last rows are still reachable below the header.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    settle();
    QWidget *last = grid->widgetAt(kRows - 1, 0);
    QVERIFY(last->mapTo(area.viewport(), QPoint()).y() >=
            select->mapTo(area.viewport(), QPoint()).y() + select->height());
}

void TestModesGrid::footerStaysInView()
{
    QScrollArea area;
    area.setWidgetResizable(true);
    auto *grid = new ModesGrid;
    for (int r = 0; r < kRows; ++r) {
        // The last row, with the capture buttons, is the footer, as the window has it.
        if (r == kRows - 1)
            grid->setFooterFrom(r);
        for (int c = 0; c < kColumns; ++c) {
            if (QWidget *cell = makeCell(r, c))
                grid->addWidget(cell, r, c);
        }
    }
    area.setWidget(grid);
    area.resize(QSize(700, 250));
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    settle();
    auto *capture = qobject_cast<QPushButton *>(grid->widgetAt(kRows - 1, 4));
    QVERIFY(capture);
    QWidget *viewport = area.viewport();

    for (const int value :
         {0, area.verticalScrollBar()->maximum() / 2, area.verticalScrollBar()->maximum()}) {
        area.verticalScrollBar()->setValue(value);
        settle();
        // Within the view and on top of the rows under it, whatever the scroll.
        const QPoint centre = capture->mapTo(viewport, capture->rect().center());
        QVERIFY2(viewport->rect().contains(capture->mapTo(viewport, capture->rect().bottomLeft())),
                 qPrintable(QString::number(value)));
        QCOMPARE(viewport->childAt(centre), capture);
        QSignalSpy clicked(capture, &QPushButton::clicked);
        QTest::mouseClick(area.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          capture->mapTo(&area, capture->rect().center()));
        QTRY_COMPARE(clicked.count(), 1);
    }
    // Scrolled to the end, the footer is at its place, under the last channel.
    QWidget *lastChannel = grid->widgetAt(kRows - 2, 0);
    QVERIFY(capture->mapTo(viewport, QPoint()).y() >=
            lastChannel->mapTo(viewport, QPoint()).y() + lastChannel->height());
}

QTEST_MAIN(TestModesGrid)
#include "test_modesgrid.moc"
