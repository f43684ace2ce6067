// The grid's shape: the header and footer strips lined up with the columns and in
// view whatever the scroll, the key columns in view when the modes scroll sideways,
// the columns sharing a wide window; the editor only while a cell is edited, typed
// values through the value rule, a held to-be cell taking no edit.

#include "modes/celldelegate.h"
#include "modes/channeltable.h"
#include "modes/def.h"
#include "modes/defs.h"
#include "modes/gridview.h"
#include "stars/amsg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

using Colour = ChannelTable::Colour;
constexpr int kFirstMode = ChannelTable::FirstModeColumn;

// A grid of rows channels and modes modes in a window of size, its strips filled as
// the window fills them: "Mode N" and the titles above, select buttons, titles and
// capture buttons, match counts below.
struct Grid
{
    // texts, where given, are the rows' names and mode values.
    Grid(int rows, int modes, QSize size, const QStringList &texts = {})
    {
        for (int r = 0; r < rows; ++r) {
            const QString text = texts.value(r);
            auto *def = new Def(nullptr, QString::number(r + 1),
                                text.isEmpty() ? QStringLiteral("name %1").arg(r) : text,
                                QStringLiteral("G%1").arg(r / 3), QStringLiteral("Dev"),
                                QString::number(r));
            for (int k = 0; k < modes; ++k)
                def->addModeVal(text.isEmpty() ? QString::number(k * 10 + r % 4) : text);
            defs.defs.append(def);
            defs.addToNode(def);
        }
        defs.showInTable(modes);
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        grid = new GridView;
        layout->addWidget(grid);
        grid->setTable(&defs.table);
        const QStringList titles = {"Use", "ID",  "Name",    "Group", "Driver",
                                    "Ch",  "Tol", "Current", "ToBe",  "Last Change"};
        for (int c = 0; c < titles.size(); ++c) {
            grid->setStripWidget(false, 1, c, new QLabel(titles.at(c)));
            grid->setStripWidget(true, 0, c, new QLabel(titles.at(c)));
        }
        for (int k = 0; k < modes; ++k) {
            grid->setStripWidget(false, 0, kFirstMode + k,
                                 new QLabel(QStringLiteral("Mode %1").arg(k + 1)));
            grid->setStripWidget(false, 1, kFirstMode + k,
                                 new QPushButton(QStringLiteral("M%1").arg(k)));
            grid->setStripWidget(true, 0, kFirstMode + k,
                                 new QPushButton(QStringLiteral("Capture\nM%1").arg(k)));
            grid->setStripWidget(true, 1, kFirstMode + k, new QLabel(QStringLiteral("0 / 0")));
        }
        grid->fitColumns();
        window.resize(size);
        window.show();
    }

    QModelIndex index(int row, int column) const { return defs.table.index(row, column); }
    QList<QLineEdit *> editors() const
    {
        return grid->keyView()->viewport()->findChildren<QLineEdit *>() +
               grid->modeView()->viewport()->findChildren<QLineEdit *>();
    }
    // Where a view's viewport lies in the grid.
    QRect viewportRect(int column) const
    {
        const QWidget *viewport = grid->viewOf(column)->viewport();
        return QRect(viewport->mapTo(grid, QPoint()), viewport->size());
    }

    Defs defs;
    QWidget window;
    GridView *grid = nullptr;
};

// Every strip widget lies over its column as the column's cells do (of a row in
// view), and is shown where its column is in view and hidden where it is not.
void checkStripsAligned(const Grid &g, int row)
{
    const int columns = g.defs.table.columnCount();
    const int headerBottom = g.viewportRect(0).top();
    const int footerTop = g.viewportRect(0).bottom() + 1;
    for (int footer = 0; footer < 2; ++footer) {
        for (int stripRow = 0; stripRow < GridView::kStripRows; ++stripRow) {
            for (int c = 0; c < columns; ++c) {
                const QWidget *widget = g.grid->stripWidgetAt(footer, stripRow, c);
                if (!widget)
                    continue;
                const QString where = QStringLiteral("%1 row %2, column %3")
                                          .arg(footer ? "footer" : "header")
                                          .arg(stripRow)
                                          .arg(c);
                const QRect placed(widget->mapTo(g.grid, QPoint()), widget->size());
                const QRect span = g.grid->columnSpan(c);
                QVERIFY2(placed.x() == span.x() && placed.width() == span.width(),
                         qPrintable(where));
                // Shown where its column is in view, over the cells of the column.
                const QRect viewport = g.viewportRect(c);
                const bool inView =
                    span.right() >= viewport.left() && span.left() <= viewport.right();
                QVERIFY2(inView != widget->visibleRegion().isEmpty(), qPrintable(where));
                const QRect cell = g.grid->cellRect(g.index(row, c));
                QVERIFY2(cell.isEmpty() == (!inView || g.defs.table.rowCount() == 0),
                         qPrintable(where));
                if (inView && !cell.isEmpty())
                    QVERIFY2(placed.x() == cell.x() && placed.width() == cell.width(),
                             qPrintable(where));
                if (footer)
                    QVERIFY2(placed.top() >= footerTop && placed.bottom() < g.grid->height(),
                             qPrintable(where));
                else
                    QVERIFY2(placed.top() >= 0 && placed.bottom() < headerBottom,
                             qPrintable(where));
            }
        }
    }
}

} // namespace

class TestGridView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stripsStayWithTheColumns_data();
    void stripsStayWithTheColumns();
    void keyColumnsStayWhenModesScroll();
    void footerFollowsTheLastRow_data();
    void footerFollowsTheLastRow();
    void columnsShareAWideWindow_data();
    void columnsShareAWideWindow();
    void columnFitsItsWidestText_data();
    void columnFitsItsWidestText();
    void editorOnlyWhileEditing();
    void typedValuesThroughTheValueRule_data();
    void typedValuesThroughTheValueRule();
    void heldToBeTakesNoEdit();
    void useCellToggles_data();
    void useCellToggles();
    void selectShownThroughAProxy();
};

void TestGridView::stripsStayWithTheColumns_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("as loaded") << "none";
    QTest::newRow("a mode column widened") << "widen mode";
    QTest::newRow("a key column widened") << "widen key";
    QTest::newRow("modes scrolled sideways") << "sideways";
    QTest::newRow("scrolled to the last row") << "down";
    QTest::newRow("both, then a column widened") << "both";
    QTest::newRow("window widened") << "wider";
}

void TestGridView::stripsStayWithTheColumns()
{
    QFETCH(QString, action);
    constexpr int kRows = 60;
    Grid g(kRows, 6, QSize(560, 360));
    QVERIFY(QTest::qWaitForWindowExposed(&g.window));
    QVERIFY(g.grid->horizontalBar()->isVisible());
    QVERIFY(g.grid->horizontalBar()->maximum() > 0);
    QScrollBar *vertical = g.grid->modeView()->verticalScrollBar();
    QVERIFY(vertical->maximum() > 0);

    int row = 0;
    if (action == QLatin1String("widen mode")) {
        g.grid->modeView()->setColumnWidth(kFirstMode + 1,
                                           g.grid->modeView()->columnWidth(kFirstMode + 1) + 37);
    } else if (action == QLatin1String("widen key")) {
        g.grid->keyView()->setColumnWidth(ChannelTable::NameColumn,
                                          g.grid->keyView()->columnWidth(ChannelTable::NameColumn) +
                                              41);
    } else if (action == QLatin1String("sideways")) {
        g.grid->horizontalBar()->setValue(g.grid->horizontalBar()->maximum() / 2 + 3);
    } else if (action == QLatin1String("down") || action == QLatin1String("both")) {
        vertical->setValue(vertical->maximum());
        row = kRows - 1;
        if (action == QLatin1String("both")) {
            QScrollBar *bar = g.grid->horizontalBar();
            const int end = bar->maximum() + 20;
            g.grid->modeView()->setColumnWidth(
                kFirstMode + 5, g.grid->modeView()->columnWidth(kFirstMode + 5) + 20);
            QTRY_COMPARE(bar->maximum(), end);
            bar->setValue(end);
        }
        // Both views show the last row, whole, above the footer.
        QCOMPARE(g.grid->keyView()->verticalScrollBar()->value(), vertical->value());
        const int mode = action == QLatin1String("both") ? kFirstMode + 5 : kFirstMode;
        for (int c : {int(ChannelTable::IdColumn), mode}) {
            const QRect last = g.grid->cellRect(g.index(row, c));
            QVERIFY(!last.isEmpty());
            QVERIFY(g.viewportRect(c).contains(last));
        }
    } else if (action == QLatin1String("wider")) {
        g.window.resize(900, 360);
    }
    QTRY_COMPARE(g.grid->keyView()->width(), g.grid->keyView()->horizontalHeader()->length());
    checkStripsAligned(g, row);
    // The key columns are whole in their view, and the key strips as wide.
    for (int c = 0; c < kFirstMode; ++c)
        QVERIFY(g.viewportRect(c).contains(g.grid->cellRect(g.index(row, c))));
}

// Scrolling the modes to their end moves the mode columns and their strips, and
// leaves the key columns, their cells and strips where they were.
void TestGridView::keyColumnsStayWhenModesScroll()
{
    Grid g(20, 6, QSize(560, 360));
    QVERIFY(QTest::qWaitForWindowExposed(&g.window));
    QScrollBar *bar = g.grid->horizontalBar();
    QVERIFY(bar->maximum() > 0);
    QList<QRect> keyCells;
    for (int c = 0; c < kFirstMode; ++c)
        keyCells.append(g.grid->cellRect(g.index(3, c)));
    const QRect firstMode = g.grid->cellRect(g.index(3, kFirstMode));
    QVERIFY(!firstMode.isEmpty());
    const int lastModeX = g.grid->columnSpan(kFirstMode + 5).x();

    bar->setValue(bar->maximum());
    QCOMPARE(g.grid->modeView()->horizontalScrollBar()->value(), bar->maximum());
    for (int c = 0; c < kFirstMode; ++c) {
        QCOMPARE(g.grid->cellRect(g.index(3, c)), keyCells.at(c));
        QVERIFY(!g.grid->stripWidgetAt(false, 1, c)->visibleRegion().isEmpty());
    }
    QCOMPARE(g.grid->columnSpan(kFirstMode + 5).x(), lastModeX - bar->maximum());
    // What scrolled out went under nothing: it is out of view, right of the keys.
    const QRect scrolled = g.grid->cellRect(g.index(3, kFirstMode));
    QVERIFY(scrolled.isEmpty() || scrolled.x() >= keyCells.last().right());
    QVERIFY(g.grid->stripWidgetAt(false, 0, kFirstMode)->visibleRegion().isEmpty());
    const QRect last = g.grid->cellRect(g.index(3, kFirstMode + 5));
    QVERIFY(g.viewportRect(kFirstMode).contains(last));
    checkStripsAligned(g, 3);
}

void TestGridView::footerFollowsTheLastRow_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("rows that fit") << 5;
    QTest::newRow("more rows than fit") << 200;
}

// The footer (capture buttons, match counts) comes right under the last row when the
// rows fit in the window, leaving the room below it; with more rows it is at the
// bottom of the grid, in view, and the rows scroll above it.
void TestGridView::footerFollowsTheLastRow()
{
    QFETCH(int, rows);
    Grid g(rows, 3, QSize(1000, 600));
    QVERIFY(QTest::qWaitForWindowExposed(&g.window));
    const QWidget *capture = g.grid->stripWidgetAt(true, 0, kFirstMode);
    QVERIFY(capture);
    const QTableView *view = g.grid->keyView();
    QTRY_VERIFY(capture->isVisible());
    const int footerTop = capture->mapTo(g.grid, QPoint()).y();
    const int viewBottom = view->mapTo(g.grid, QPoint(0, view->height())).y();
    // Nothing of the view between its last row and the footer.
    QVERIFY2(
        footerTop >= viewBottom - 1 && footerTop <= viewBottom + 2,
        qPrintable(QStringLiteral("footer at %1, view ends at %2").arg(footerTop).arg(viewBottom)));
    const int lastRowBottom =
        view->viewport()
            ->mapTo(g.grid, view->visualRect(g.index(std::min(rows, 5) - 1, 0)).bottomLeft())
            .y();
    if (rows == 5) {
        QVERIFY2(footerTop - lastRowBottom <= 4,
                 qPrintable(QStringLiteral("footer at %1, last row ends at %2")
                                .arg(footerTop)
                                .arg(lastRowBottom)));
        QVERIFY(capture->mapTo(g.grid, QPoint(0, capture->height())).y() < g.grid->height() - 100);
    } else {
        QVERIFY(capture->mapTo(g.grid, QPoint(0, capture->height())).y() <= g.grid->height());
        QVERIFY(g.grid->modeView()->verticalScrollBar()->isVisible());
    }
}

void TestGridView::columnsShareAWideWindow_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("width");
    QTest::newRow("wide, no vertical scroll bar") << 5 << 1400;
    QTest::newRow("wide, with a vertical scroll bar") << 200 << 1400;
    QTest::newRow("narrow") << 5 << 420;
    QTest::newRow("wide, no channels") << 0 << 1000;
}

// As the grid layout of the window shared its width: a window wider than the columns
// gives the room in equal parts to the value columns (current, to-be, modes), or to
// every column without channels; a narrower one scrolls the modes.
void TestGridView::columnsShareAWideWindow()
{
    QFETCH(int, rows);
    QFETCH(int, width);
    Grid g(rows, 3, QSize(width, 400));
    QVERIFY(QTest::qWaitForWindowExposed(&g.window));
    const int columns = g.defs.table.columnCount();
    // The widths fitted to the cells and strips, as a grid of no room shows them.
    Grid tight(rows, 3, QSize(200, 400));
    QVERIFY(QTest::qWaitForWindowExposed(&tight.window));
    QList<int> own;
    int natural = 0;
    for (int c = 0; c < columns; ++c) {
        own.append(tight.grid->viewOf(c)->columnWidth(c));
        natural += own.last();
    }
    QTRY_COMPARE(g.grid->keyView()->width(), g.grid->keyView()->horizontalHeader()->length());
    const QScrollBar *vertical = g.grid->modeView()->verticalScrollBar();
    QCOMPARE(vertical->isVisible(), rows > 10);
    const int room = g.grid->width() - (vertical->isVisible() ? vertical->width() : 0);
    int total = 0;
    QList<int> extra;
    const int firstSharing = rows > 0 ? int(ChannelTable::CurrentColumn) : 0;
    for (int c = 0; c < columns; ++c) {
        const int w = g.grid->viewOf(c)->columnWidth(c);
        total += w;
        QVERIFY(w >= own.at(c));
        if (c < firstSharing)
            QCOMPARE(w, own.at(c));
        else
            extra.append(w - own.at(c));
    }
    if (natural >= room) {
        QCOMPARE(total, natural);
        QVERIFY(g.grid->horizontalBar()->isVisible());
        return;
    }
    QCOMPARE(total, room);
    QVERIFY(!g.grid->horizontalBar()->isVisible());
    const auto [least, most] = std::minmax_element(extra.cbegin(), extra.cend());
    QVERIFY2(*most - *least <= 1,
             qPrintable(QStringLiteral("shares %1 to %2").arg(*least).arg(*most)));
    checkStripsAligned(g, 0);

    // Narrowed again, the columns take their own widths back.
    g.window.resize(200, 400);
    QTRY_COMPARE(g.grid->viewOf(kFirstMode)->columnWidth(kFirstMode), own.at(kFirstMode));
    for (int c = 0; c < columns; ++c)
        QCOMPARE(g.grid->viewOf(c)->columnWidth(c), own.at(c));
}

void TestGridView::columnFitsItsWidestText_data()
{
    QTest::addColumn<QString>("wide");
    QTest::addColumn<QString>("narrow");
    // Wide glyphs in a text shorter than many others, and a short CJK text.
    QTest::newRow("wide glyphs") << QStringLiteral("WWWWWWWW") << QStringLiteral("iiiiiiiiiiii");
    QTest::newRow("CJK") << QStringLiteral("\u6a5f\u5668\u540d\u524d\u9577")
                         << QStringLiteral("llllll");
}

// A column is as wide as the widest of its texts, however many narrower but longer
// texts there are: the name column and a mode value column, in a tight window.
void TestGridView::columnFitsItsWidestText()
{
    QFETCH(QString, wide);
    QFETCH(QString, narrow);
    QStringList texts(40, narrow);
    texts[33] = wide;
    Grid g(40, 1, QSize(200, 400), texts);
    QVERIFY(QTest::qWaitForWindowExposed(&g.window));
    const QFontMetrics metrics(g.grid->modeView()->font());
    // A system without a font for CJK draws its glyphs as narrow boxes.
    if (metrics.horizontalAdvance(wide) <= metrics.horizontalAdvance(narrow))
        QSKIP("no font draws the wide text wider here");
    for (const int column : {int(ChannelTable::NameColumn), kFirstMode}) {
        const QSize wideHint = g.grid->viewOf(column)->itemDelegate()->sizeHint(
            QStyleOptionViewItem(), g.index(33, column));
        const QSize narrowHint = g.grid->viewOf(column)->itemDelegate()->sizeHint(
            QStyleOptionViewItem(), g.index(0, column));
        QVERIFY(wideHint.width() > narrowHint.width());
        // The strips' widgets may make a column wider still, never narrower.
        QVERIFY2(g.grid->viewOf(column)->columnWidth(column) >= wideHint.width(),
                 qPrintable(QStringLiteral("column %1: %2 for a text of %3")
                                .arg(column)
                                .arg(g.grid->viewOf(column)->columnWidth(column))
                                .arg(wideHint.width())));
    }
}

// No line edit in the views until a cell is edited, one over the cell while it is,
// none once Return or Escape has closed it.
void TestGridView::editorOnlyWhileEditing()
{
    Grid g(30, 2, QSize(800, 400));
    QVERIFY(QTest::qWaitForWindowActive(&g.window));
    QVERIFY(g.editors().isEmpty());
    // Painting every cell in view made none either.
    g.grid->modeView()->viewport()->repaint();
    g.grid->keyView()->viewport()->repaint();
    QVERIFY(g.editors().isEmpty());

    const QModelIndex cell = g.index(4, kFirstMode + 1);
    QTableView *view = g.grid->viewOf(cell.column());
    const QRect place = view->visualRect(cell);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, place.center());
    QTRY_COMPARE(g.editors().size(), 1);
    QLineEdit *editor = g.editors().first();
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->geometry(), CellDelegate::cellRect(place));
    QCOMPARE(editor->text(), cell.data().toString());
    QCOMPARE(editor->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(editor->styleSheet(), CellDelegate::sheetOf(CellDelegate::backgroundOf(cell)));
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(g.editors().isEmpty());
    QCOMPARE(cell.data().toString(), QStringLiteral("10"));

    // A cell made current opens its editor; Return takes the value and closes it.
    g.grid->keyView()->setFocus();
    g.grid->keyView()->setCurrentIndex(g.index(7, ChannelTable::ToBeColumn));
    QTRY_COMPARE(g.editors().size(), 1);
    editor = g.editors().first();
    QCOMPARE(editor->parentWidget(), g.grid->keyView()->viewport());
    editor->selectAll();
    QTest::keyClicks(editor, "8.5");
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(g.index(7, ChannelTable::ToBeColumn).data().toString(), QStringLiteral("8.5"));
    QTRY_VERIFY(g.editors().isEmpty());
    // The key columns take no edit.
    g.grid->keyView()->edit(g.index(7, ChannelTable::NameColumn));
    QVERIFY(g.editors().isEmpty());
}

void TestGridView::typedValuesThroughTheValueRule_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("colour");
    QTest::addColumn<bool>("inUse");
    const int toBe = ChannelTable::ToBeColumn;
    QTest::newRow("mode, equal") << kFirstMode << "5"
                                 << "5" << int(Colour::Equal) << true;
    QTest::newRow("mode, equal written otherwise") << kFirstMode << "5.00"
                                                   << "5.00" << int(Colour::Equal) << true;
    QTest::newRow("mode, different") << kFirstMode << "4.5"
                                     << "4.5" << int(Colour::Different) << true;
    QTest::newRow("mode, not a number") << kFirstMode << "x"
                                        << "x" << int(Colour::Different) << true;
    QTest::newRow("mode, NO") << kFirstMode << "NO"
                              << "Not Use" << int(Colour::NotUse) << false;
    QTest::newRow("mode, Not Use") << kFirstMode << "Not Use"
                                   << "Not Use" << int(Colour::NotUse) << false;
    QTest::newRow("mode, no stays a value") << kFirstMode << "no"
                                            << "no" << int(Colour::Different) << true;
    QTest::newRow("to-be, equal") << toBe << "5"
                                  << "5" << int(Colour::Equal) << true;
    QTest::newRow("to-be, NO") << toBe << "NO"
                               << "Not Use" << int(Colour::NotUse) << false;
}

// Typed over a channel whose value is 5: the text shown, the colour and the in-use
// flag as the value rule gives them.
void TestGridView::typedValuesThroughTheValueRule()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, colour);
    QFETCH(bool, inUse);
    Grid g(3, 1, QSize(800, 300));
    QVERIFY(QTest::qWaitForWindowActive(&g.window));
    Def *def = g.defs.defs.at(1);
    def->takeEvent(CmdChangedValue, QStringLiteral("5"));
    const QModelIndex cell = g.index(1, column);
    QTableView *view = g.grid->viewOf(column);
    view->setFocus();
    view->setCurrentIndex(cell);
    QTRY_COMPARE(g.editors().size(), 1); // the current cell opens its editor
    QLineEdit *editor = g.editors().first();
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(cell.data().toString(), shown);
    QCOMPARE(cell.data(ChannelTable::ColourRole).toInt(), colour);
    QCOMPARE(cell.data(ChannelTable::InUseRole).toBool(), inUse);
    if (column == ChannelTable::ToBeColumn)
        QCOMPARE(def->toBeText(), shown);
    else
        QCOMPARE(def->usedInMode(0), inUse);
}

// While held, a to-be cell opens no editor by a double click or a key, and a key
// changes nothing; the mode cells still edit; let go, the to-be cell edits again.
void TestGridView::heldToBeTakesNoEdit()
{
    Grid g(4, 1, QSize(800, 300));
    QVERIFY(QTest::qWaitForWindowActive(&g.window));
    g.defs.selectedMode(0);
    const QModelIndex toBe = g.index(2, ChannelTable::ToBeColumn);
    const QString before = toBe.data().toString();
    QTableView *keys = g.grid->keyView();
    g.defs.table.setToBeHeld(true);
    QTest::mouseDClick(keys->viewport(), Qt::LeftButton, {}, keys->visualRect(toBe).center());
    keys->setFocus();
    keys->setCurrentIndex(toBe);
    QTest::keyClicks(keys, "9");
    keys->edit(toBe);
    QVERIFY(g.editors().isEmpty());
    QCOMPARE(toBe.data().toString(), before);
    QVERIFY(!g.defs.table.setData(toBe, QStringLiteral("9")));
    QCOMPARE(toBe.data().toString(), before);

    const QModelIndex mode = g.index(2, kFirstMode);
    g.grid->modeView()->setFocus();
    g.grid->modeView()->setCurrentIndex(mode);
    QTRY_COMPARE(g.editors().size(), 1);
    QTest::keyClick(g.editors().first(), Qt::Key_Escape);
    QTRY_VERIFY(g.editors().isEmpty());

    g.defs.table.setToBeHeld(false);
    keys->setFocus();
    keys->setCurrentIndex(g.index(1, ChannelTable::ToBeColumn));
    keys->setCurrentIndex(toBe);
    QTRY_COMPARE(g.editors().size(), 1);
    QLineEdit *editor = g.editors().first();
    editor->selectAll();
    QTest::keyClicks(editor, "9");
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(toBe.data().toString(), QStringLiteral("9"));
}

void TestGridView::useCellToggles_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("a click") << "click";
    QTest::newRow("a click off the box, on the cell") << "click corner";
    QTest::newRow("the space key") << "space";
    QTest::newRow("a double click") << "double";
}

// The Use cell is a check box: a click anywhere on the cell or the space key on the
// current cell toggles it, a double click toggles it twice; no editor opens.
void TestGridView::useCellToggles()
{
    QFETCH(QString, input);
    Grid g(4, 1, QSize(700, 300));
    QVERIFY(QTest::qWaitForWindowExposed(&g.window));
    const QModelIndex use = g.index(2, ChannelTable::UseColumn);
    QCOMPARE(use.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QTableView *view = g.grid->viewOf(ChannelTable::UseColumn);
    const QRect rect = view->visualRect(use);
    QVERIFY(!rect.isEmpty());
    QSignalSpy changed(&g.defs.table, &QAbstractItemModel::dataChanged);
    bool expected = false;
    if (input == QLatin1String("space")) {
        view->setCurrentIndex(use);
        QTest::keyClick(view, Qt::Key_Space);
    } else if (input == QLatin1String("double")) {
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        expected = true;
    } else {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          input == QLatin1String("click") ? rect.center()
                                                          : rect.topLeft() + QPoint(1, 1));
    }
    QCOMPARE(use.data(Qt::CheckStateRole).toInt(), int(expected ? Qt::Checked : Qt::Unchecked));
    QCOMPARE(g.defs.defs.at(2)->isSelected(), expected);
    for (int r : {0, 1, 3})
        QVERIFY(g.defs.defs.at(r)->isSelected());
    QVERIFY(g.editors().isEmpty());
    if (!expected) {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex(), use);
    }
}

// The views may show the table through a filter: ticking and unticking "all" reaches
// only the rows shown, and the table tells its views once.
void TestGridView::selectShownThroughAProxy()
{
    Grid g(7, 1, QSize(700, 300));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&g.defs.table);
    proxy.setFilterKeyColumn(ChannelTable::IdColumn);
    proxy.setFilterRegularExpression(QStringLiteral("^[246]$"));
    g.grid->keyView()->setModel(&proxy);
    g.grid->modeView()->setModel(&proxy);
    QCOMPARE(proxy.rowCount(), 3);

    QSignalSpy changed(&g.defs.table, &QAbstractItemModel::dataChanged);
    g.grid->selectShown(false);
    QCOMPARE(changed.count(), 1);
    QList<bool> ticks;
    for (const Def *def : std::as_const(g.defs.defs))
        ticks.append(def->isSelected());
    QCOMPARE(ticks, QList<bool>({true, false, true, false, true, false, true}));
    QCOMPARE(proxy.index(0, ChannelTable::UseColumn).data(Qt::CheckStateRole).toInt(),
             int(Qt::Unchecked));

    // Nothing to change: nothing told.
    g.grid->selectShown(false);
    QCOMPARE(changed.count(), 1);

    // Without the filter every row is shown.
    proxy.setFilterRegularExpression(QString());
    g.grid->selectShown(true);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.last().at(1).toModelIndex().row(), 5);
    for (const Def *def : std::as_const(g.defs.defs))
        QVERIFY(def->isSelected());
}

QTEST_MAIN(TestGridView)
#include "test_gridview.moc"
