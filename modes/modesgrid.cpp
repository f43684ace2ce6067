/*
 * Lays out a large table of widgets by keeping its rows in blocks, each a child widget holding the
 * cells of its rows: block 0 for the header rows, then blocks of kRowsPerBlock rows and, if set, a
 * footer block. A changed cell queues its block, and one posted LayoutRequest leads to doLayout,
 * which measures the queued blocks, merges their column extents, shares out the width and places
 * what moved. The header and footer blocks are shifted within the grid to stay in view while an
 * ancestor scrolls. The footer's first row must be set before its rows are added, as it decides
 * their block.
 */
#include "modes/modesgrid.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <limits>
#include <numeric>

// The rows of one block: a plain child of the grid that paints nothing itself.
// A cell whose size may have changed asks its parent for a new layout; the block
// passes that on to the grid, which measures this block again.
class ModesGrid::Block : public QWidget
{
public:
    Block(ModesGrid *grid, int index) : QWidget(grid), grid(grid), index(index) {}

    ModesGrid *grid;
    // Position in the grid's blocks and blockColumns; fixed for the life of the block.
    int index;
    bool queued = false; // in blocksToMeasure

protected:
    bool event(QEvent *event) override
    {
        // The block has no layout of its own, so the request ends here and becomes a queued
        // measurement.
        if (event->type() == QEvent::LayoutRequest) {
            grid->queueMeasure(this);
            return true;
        }
        // Sent when a cell is deleted or given another parent. The child may already be partly
        // destroyed, so forget() only compares its address.
        if (event->type() == QEvent::ChildRemoved)
            grid->forget(static_cast<QChildEvent *>(event)->child(), index);
        return QWidget::event(event);
    }
};

namespace {

// What a grid layout would take of a widget: its size hint within its minimum and
// maximum size, the least it can shrink to and the most it can grow to, by its size
// policy.
struct Measure
{
    QSize hint;
    QSize minimum;
    QSize maximum;
    bool expandsHorizontally = false;
};

Measure measureOf(const QWidget *widget)
{
    Measure m;
    const QSizePolicy policy = widget->sizePolicy();
    const QSize max = widget->maximumSize();
    const QSize min = widget->minimumSize();
    const QSize sizeHint = widget->sizeHint();
    const QSize minHint = widget->minimumSizeHint();
    // The last step wins: with hint 80 and maximum 70 the result is 70, but a minimum of 90 raises
    // it to 90.
    m.hint = sizeHint.expandedTo(minHint).boundedTo(max).expandedTo(min);
    if (policy.horizontalPolicy() == QSizePolicy::Ignored)
        m.hint.setWidth(0);
    if (policy.verticalPolicy() == QSizePolicy::Ignored)
        m.hint.setHeight(0);
    const auto smallest = [](QSizePolicy::Policy p, int hint, int minHint) {
        // Tested first because Ignored also contains the shrink flag.
        if (p == QSizePolicy::Ignored)
            return 0;
        // A Preferred widget can shrink to its minimum size hint; a Fixed one with hint 80 has 80
        // as its least size.
        return p & QSizePolicy::ShrinkFlag ? minHint : std::max(hint, minHint);
    };
    m.minimum = QSize(smallest(policy.horizontalPolicy(), sizeHint.width(), minHint.width()),
                      smallest(policy.verticalPolicy(), sizeHint.height(), minHint.height()))
                    .boundedTo(max);
    // A minimum size set on the widget replaces the one derived from its policy, even when it is
    // smaller.
    if (min.width() > 0)
        m.minimum.setWidth(min.width());
    if (min.height() > 0)
        m.minimum.setHeight(min.height());
    // A widget without a minimum size hint reports -1, which must not enter the sums.
    m.minimum = m.minimum.expandedTo(QSize(0, 0));
    const QSize hintWithin = sizeHint.expandedTo(min);
    m.maximum = max;
    // A maximum set on the widget is kept. Without one, a policy that cannot grow caps the size at
    // the hint: a Fixed button with hint 80 gets 80, or its minimum width if that is larger.
    if (max.width() == QWIDGETSIZE_MAX && !(policy.horizontalPolicy() & QSizePolicy::GrowFlag))
        m.maximum.setWidth(hintWithin.width());
    if (max.height() == QWIDGETSIZE_MAX && !(policy.verticalPolicy() & QSizePolicy::GrowFlag))
        m.maximum.setHeight(hintWithin.height());
    m.expandsHorizontally = policy.expandingDirections() & Qt::Horizontal;
    return m;
}

// A new widget that nobody has shown or hidden yet still counts and gets its place.
bool laidOut(const QWidget *widget)
{
    // As a layout skips a widget hidden on purpose.
    return widget && !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

} // namespace

ModesGrid::ModesGrid(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

ModesGrid::~ModesGrid()
{
    // The blocks have to go while the members still exist: left to QWidget's destructor, they
    // would outlive the lists that they refer to through the grid.
    clear();
}

int ModesGrid::footerBlock() const
{
    // With 2 header rows, 10 rows per block and the footer from row 25, the 23 rows between fill
    // blocks 1 to 3, the last with 3 rows, and the footer is block 4.
    if (footerFrom < kHeaderRows)
        return -1;
    // After the blocks that the rows before it fill, the last one perhaps in part.
    return 1 + (footerFrom - kHeaderRows + kRowsPerBlock - 1) / kRowsPerBlock;
}

int ModesGrid::blockIndexOf(int row) const
{
    if (row < kHeaderRows)
        return 0;
    if (footerFrom >= kHeaderRows && row >= footerFrom)
        return footerBlock();
    // With 2 header rows and 10 rows per block, rows 2 to 11 are in block 1 and row 12 starts
    // block 2.
    return 1 + (row - kHeaderRows) / kRowsPerBlock;
}

// Callers take firstRowOf(index + 1) as the end of a block and cap it with the number of rows.
int ModesGrid::firstRowOf(int blockIndex) const
{
    if (blockIndex == 0)
        return 0;
    const int footer = footerBlock();
    // The block before the footer may be partly filled, so the footer's start is not a multiple of
    // the block size. Past the footer there is no further block; the huge value makes the footer
    // run to the last row.
    if (footer >= 0 && blockIndex >= footer)
        return blockIndex == footer ? footerFrom : std::numeric_limits<int>::max();
    return kHeaderRows + (blockIndex - 1) * kRowsPerBlock;
}

void ModesGrid::setFooterFrom(int row)
{
    // Rows already added are not moved to other blocks. A value below kHeaderRows means no footer.
    footerFrom = row;
}

ModesGrid::Block *ModesGrid::blockOf(int row)
{
    const int index = blockIndexOf(row);
    // Makes the blocks in between as well, so that a block's index equals its place in the list;
    // blockColumns grows in step with it.
    while (blocks.size() <= index) {
        auto *block = new Block(this, int(blocks.size()));
        blocks.append(block);
        if (block->index == 0) {
            // Rows scrolled under the header must not show through its gaps.
            block->setAutoFillBackground(true);
        }
        blockColumns.append(QList<Extent>());
        // A block made in a shown grid must be shown; in a hidden one it shows with it.
        if (isVisible())
            block->show();
    }
    return blocks.at(index);
}

void ModesGrid::addWidget(QWidget *widget, int row, int column)
{
    if (!widget || row < 0 || column < 0)
        return;
    if (widgetAt(row, column) == widget)
        return;
    // Every row has exactly columns cells, so a new column is added to all the rows and new rows
    // start at full width.
    if (column >= columns) {
        columns = column + 1;
        for (Row &r : rows)
            r.cells.resize(columns, nullptr);
        columnExtents.resize(columns);
    }
    while (rows.size() <= row) {
        rows.append(Row());
        rows.last().cells.resize(columns, nullptr);
    }
    // The cell owns its place: an earlier widget is deleted, and its block then clears the cell
    // through forget().
    delete rows[row].cells[column];

    Block *block = blockOf(row);
    // Decided before setParent(), which hides the widget; a widget hidden on purpose is not shown
    // again.
    const bool show = block->isVisible() && laidOut(widget);
    if (widget->parentWidget() != block)
        widget->setParent(block);
    rows[row].cells[column] = widget;
    if (show)
        widget->show();
    queueMeasure(block);
}

void ModesGrid::queueMeasure(Block *block)
{
    // The flag keeps a block in the list once, however many of its cells ask for a layout.
    if (!block->queued) {
        block->queued = true;
        blocksToMeasure.append(block);
    }
    scheduleLayout();
}

QWidget *ModesGrid::widgetAt(int row, int column) const
{
    if (row < 0 || row >= rows.size() || column < 0 || column >= rows.at(row).cells.size())
        return nullptr;
    return rows.at(row).cells.at(column);
}

int ModesGrid::count() const
{
    int n = 0;
    for (const Row &row : rows)
        n += int(std::count_if(row.cells.cbegin(), row.cells.cend(),
                               [](const QWidget *w) { return w != nullptr; }));
    return n;
}

void ModesGrid::forget(QObject *child, int blockIndex)
{
    // Only the rows of the child's block can hold it, so the search does not grow with the table.
    const int first = firstRowOf(blockIndex);
    const int end = std::min(int(rows.size()), firstRowOf(blockIndex + 1));
    for (int r = first; r < end; ++r) {
        for (QWidget *&cell : rows[r].cells) {
            if (cell == child)
                cell = nullptr;
        }
    }
}

void ModesGrid::clear()
{
    // Each block takes its cells with it, in the order of its children, which Qt
    // deletes without looking each one up.
    const QList<Block *> old = blocks;
    // With no rows left, a ChildRemoved event during the deletion finds nothing to search.
    rows.clear();
    blocks.clear();
    blockColumns.clear();
    // Holds plain pointers to the blocks, so it must be empty before they are deleted.
    blocksToMeasure.clear();
    columns = 0;
    columnExtents.clear();
    columnX.clear();
    columnWidth.clear();
    laidOutWidth = -1;
    measured = false;
    // The footer row is forgotten too and has to be set again before the grid is refilled.
    footerFrom = -1;
    for (auto it = old.crbegin(); it != old.crend(); ++it)
        delete *it;
    updateGeometry();
}

QRect ModesGrid::cellRect(int row, int column) const
{
    // Empty until the widths have been shared out for the first time. The result is the cell's
    // regular place; it does not follow a header or footer shifted to stay in view.
    if (row < 0 || row >= rows.size() || column < 0 || column >= columnX.size())
        return QRect();
    return QRect(columnX.at(column), rows.at(row).y, columnWidth.at(column), rows.at(row).height);
}

void ModesGrid::measureRow(int row)
{
    Row &r = rows[row];
    // The row's cells are added to what the block's extents already hold, so measure() resets them
    // before the first row of the block.
    QList<Extent> &extents = blockColumns[blockIndexOf(row)];
    if (extents.size() < columns)
        extents.resize(columns);
    r.height = 0;
    // The maxima are kept for placeBlock, which then need not ask the widgets again.
    r.maxima.resize(r.cells.size());
    for (int c = 0; c < r.cells.size(); ++c) {
        const QWidget *widget = r.cells.at(c);
        if (!laidOut(widget))
            continue;
        const Measure m = measureOf(widget);
        r.maxima[c] = m.maximum;
        extents[c].add(
            {m.minimum.width(), m.hint.width(), m.maximum.width(), m.expandsHorizontally, false});
        // The row is as high as its tallest size hint; a row with no cell to lay out gets height
        // 0.
        r.height = std::max(r.height, m.hint.height());
    }
}

void ModesGrid::combineColumns()
{
    // Built anew from the extents of all blocks, so nothing of a block's earlier measurement
    // remains, and no cell outside the measured block has to be asked.
    QList<Extent> combined(columns);
    for (const QList<Extent> &extents : std::as_const(blockColumns)) {
        for (int c = 0; c < extents.size() && c < columns; ++c) {
            combined[c].add(extents.at(c));
        }
    }
    columnExtents = combined;
}

void ModesGrid::measure(Block *block)
{
    // A null block stands for the whole grid, and only that marks the grid as measured.
    if (!block) {
        for (int b = 0; b < blockColumns.size(); ++b)
            blockColumns[b] = QList<Extent>(columns);
        for (int r = 0; r < rows.size(); ++r)
            measureRow(r);
        measured = true;
    } else {
        blockColumns[block->index] = QList<Extent>(columns);
        const int end = std::min(int(rows.size()), firstRowOf(block->index + 1));
        for (int r = firstRowOf(block->index); r < end; ++r)
            measureRow(r);
    }
    combineColumns();
}

QSize ModesGrid::natural(bool minimum) const
{
    // A size hint may be asked for before the posted layout has run, so the layout is done now.
    // doLayout itself calls natural(), but after clearing the queue and setting measured, which
    // ends the recursion.
    if (!measured || !blocksToMeasure.isEmpty())
        const_cast<ModesGrid *>(this)->doLayout();
    int width = 0;
    for (const Extent &e : columnExtents)
        width += minimum ? e.minimum : e.hint;
    // There is one gap fewer than there are columns: 50, 80 and 70 give 200 plus two gaps.
    width += std::max(0, columns - 1) * kSpacing;
    int height = 0;
    for (const Row &row : rows)
        height += row.height;
    height += std::max(0, int(rows.size()) - 1) * kSpacing;
    return QSize(width, height);
}

QSize ModesGrid::sizeHint() const
{
    return natural(false);
}

QSize ModesGrid::minimumSizeHint() const
{
    return natural(true);
}

namespace {

// Fixed point with 8 bits of fraction, so that the parts of a width given out in
// turn add up to the whole, as a layout rounds them.
qint64 toFixed(int i)
{
    return qint64(i) * 256;
}

int fixedRound(qint64 i)
{
    // Rounds half up for the values that are not negative: 127 gives 0 and 128 gives 1.
    return int(i % 256 < 128 ? i / 256 : 1 + i / 256);
}

} // namespace

void ModesGrid::distributeWidths(int width)
{
    // As a grid layout shares out the width among columns of no stretch: each column
    // its size hint; more room is shared equally among the columns that expand (or,
    // if none does, all of them), none beyond its maximum; less is taken equally
    // from every column, none below its minimum.
    struct Part
    {
        int size = 0;
        bool done = false;
    };
    QList<Part> parts(columns);
    int hints = 0;
    int expanding = 0;
    // Sums the hints to choose between the two ways below, and counts the expanding columns, which
    // have first claim on spare room.
    for (const Extent &e : std::as_const(columnExtents)) {
        hints += e.hint;
        expanding += e.expands ? 1 : 0;
    }
    const int spacing = std::max(0, columns - 1) * kSpacing;
    // The gaps are taken off first; left is what the columns not yet settled may share, and n is
    // their number.
    int left = width - spacing;
    int n = columns;
    if (left >= hints) {
        // A column that cannot grow beyond its hint is settled at once and takes no part in the
        // sharing.
        for (int c = 0; c < columns; ++c) {
            if (columnExtents.at(c).maximum <= columnExtents.at(c).hint) {
                parts[c] = {columnExtents.at(c).hint, true};
                left -= parts.at(c).size;
                expanding -= columnExtents.at(c).expands ? 1 : 0;
                --n;
            }
        }
        int surplus = 0;
        int deficit = 0;
        // Each round tries an equal share, then settles the columns that break a limit, on the
        // side that is off by more. With 300 to share and hints of 50, 150 and 40, the first try
        // gives 100 each; the second column is settled at 150 and the next round gives the others
        // 75 each.
        do {
            surplus = deficit = 0;
            const qint64 space = toFixed(left);
            qint64 share = 0;
            for (int c = 0; c < columns; ++c) {
                if (parts.at(c).done)
                    continue;
                const Extent &e = columnExtents.at(c);
                // While some column expands, one that does not gets a share of about 0, falls
                // short of its hint and is settled there.
                if (expanding > 0)
                    share += space * (e.expands ? 1 : 0) / expanding;
                else
                    share += space / n;
                const int w = fixedRound(share);
                parts[c].size = w;
                // The rounding remainder passes to the next column, so that no pixel is lost: 100
                // shared by three comes out as 33, 34 and 33.
                share -= toFixed(w);
                if (w < e.hint)
                    deficit += e.hint - w;
                else if (w > e.maximum)
                    surplus += w - e.maximum;
            }
            // If surplus and deficit are equal, both this step and the next run and the loop ends:
            // what one side gives up, the other takes.
            if (deficit > 0 && surplus <= deficit) {
                for (int c = 0; c < columns; ++c) {
                    const Extent &e = columnExtents.at(c);
                    if (!parts.at(c).done && parts.at(c).size < e.hint) {
                        parts[c] = {e.hint, true};
                        left -= e.hint;
                        expanding -= e.expands ? 1 : 0;
                        --n;
                    }
                }
            }
            if (surplus > 0 && surplus >= deficit) {
                for (int c = 0; c < columns; ++c) {
                    const Extent &e = columnExtents.at(c);
                    if (!parts.at(c).done && parts.at(c).size > e.maximum) {
                        parts[c] = {e.maximum, true};
                        left -= e.maximum;
                        expanding -= e.expands ? 1 : 0;
                        --n;
                    }
                }
            }
        } while (n > 0 && surplus != deficit);
    } else {
        // The amount by which the hints exceed the room. Columns that cannot shrink are settled
        // first, so the others bear all of it.
        int overdraft = hints - left;
        for (int c = 0; c < columns; ++c) {
            if (columnExtents.at(c).minimum >= columnExtents.at(c).hint) {
                parts[c] = {columnExtents.at(c).hint, true};
                --n;
            }
        }
        bool finished = n == 0;
        // Cuts the same amount from each open column. One that falls below its minimum is settled
        // there and the cut starts over with the rest: hints of 100 and 100, minimums of 90 and 20
        // and room for 150 give a cut of 25 each; the first stops at 90, and the second takes the
        // remaining 40 and gets 60.
        while (!finished) {
            finished = true;
            const qint64 over = toFixed(overdraft);
            qint64 share = 0;
            for (int c = 0; c < columns; ++c) {
                if (parts.at(c).done)
                    continue;
                const Extent &e = columnExtents.at(c);
                share += over / n;
                const int w = fixedRound(share);
                parts[c].size = e.hint - w;
                share -= toFixed(w);
                if (parts.at(c).size < e.minimum) {
                    parts[c] = {e.minimum, true};
                    finished = false;
                    overdraft -= e.hint - e.minimum;
                    --n;
                    break;
                }
            }
        }
    }
    columnWidth.resize(columns);
    columnX.resize(columns);
    int x = 0;
    for (int c = 0; c < columns; ++c) {
        // Positions are relative to the grid's left edge and hold for the blocks too, as these
        // start at x 0.
        columnWidth[c] = std::max(0, parts.at(c).size);
        columnX[c] = x;
        x += columnWidth.at(c) + kSpacing;
    }
}

void ModesGrid::placeBlock(int index, bool cells)
{
    const int first = firstRowOf(index);
    const int end = std::min(int(rows.size()), firstRowOf(index + 1));
    // A block without rows gets an empty rectangle, so that it covers nothing.
    if (first >= end) {
        blocks.at(index)->setGeometry(QRect());
        return;
    }
    const int top = rows.at(first).y;
    const int bottom = rows.at(end - 1).y + rows.at(end - 1).height;
    const int width = columnX.isEmpty() ? 0 : columnX.last() + columnWidth.last();
    // At least as wide as the grid, so that the background of a header or footer also covers the
    // room right of the last column.
    blocks.at(index)->setGeometry(QRect(0, top, std::max(width, this->width()), bottom - top));
    // The line above put the block at its regular place, so a header or footer has to be shifted
    // into view again.
    if (index == 0)
        placeHeader();
    if (index == footerBlock())
        placeFooter();
    // Cells are placed relative to their block, so a block that only moved as a whole needs
    // nothing more.
    if (!cells)
        return;
    for (int r = first; r < end; ++r) {
        const Row &row = rows.at(r);
        for (int c = 0; c < row.cells.size(); ++c) {
            QWidget *widget = row.cells.at(c);
            // A row added since the last measurement has no maxima yet; the layout already queued
            // for it will place its cells.
            if (!laidOut(widget) || c >= row.maxima.size())
                continue;
            // Top left in its place, as a layout puts a widget that cannot grow.
            const QSize size = QSize(columnWidth.at(c), row.height).boundedTo(row.maxima.at(c));
            // In the block's coordinates: a row at 340 in a block that starts at 300 goes to 40.
            widget->setGeometry(QRect(QPoint(columnX.at(c), row.y - top), size));
        }
    }
}

void ModesGrid::placeRows(int fromRow)
{
    // Continues below the row before fromRow, whose position and height must therefore be up to
    // date.
    int y = fromRow > 0 && fromRow <= rows.size()
                ? rows.at(fromRow - 1).y + rows.at(fromRow - 1).height + kSpacing
                : 0;
    for (int r = std::max(0, fromRow); r < rows.size(); ++r) {
        rows[r].y = y;
        y += rows.at(r).height + kSpacing;
    }
}

void ModesGrid::scheduleLayout()
{
    // Filling the grid with many cells thus leads to a single layout once the event loop runs.
    if (layoutPending)
        return;
    layoutPending = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void ModesGrid::doLayout()
{
    // Cleared first, so that a change arising during this layout posts a new request.
    layoutPending = false;
    // The old extents and heights are kept to find out how little has to be placed again.
    const QList<Extent> columnsBefore = columnExtents;
    QList<int> heightsBefore;
    heightsBefore.reserve(rows.size());
    for (const Row &row : std::as_const(rows))
        heightsBefore.append(row.height);

    // Emptied before natural() is called below, which would otherwise start another layout.
    const QList<Block *> toMeasure = blocksToMeasure;
    blocksToMeasure.clear();
    for (Block *block : toMeasure)
        block->queued = false;
    // Measuring block by block merges the columns after each one, so beyond half of the blocks the
    // whole grid is measured in one go: 3 of 5 blocks is enough, 2 of 5 is not.
    const bool all = !measured || toMeasure.size() * 2 > blocks.size();
    if (all) {
        measure(nullptr);
    } else {
        for (Block *block : toMeasure)
            measure(block);
    }

    bool columnsChanged = columnExtents.size() != columnsBefore.size();
    for (int c = 0; !columnsChanged && c < columnExtents.size(); ++c) {
        const Extent &a = columnExtents.at(c);
        const Extent &b = columnsBefore.at(c);
        columnsChanged = a.minimum != b.minimum || a.hint != b.hint || a.maximum != b.maximum ||
                         a.expands != b.expands;
    }
    // The first row whose height changed, or that is new. It keeps its own top; the rows after it
    // may shift.
    int firstMoved = int(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        if (r >= heightsBefore.size() || rows.at(r).height != heightsBefore.at(r)) {
            firstMoved = r;
            break;
        }
    }

    if (columnsChanged || firstMoved < rows.size() || all)
        updateGeometry();

    // Never narrower than the columns' minimums, even if the grid itself is.
    const int width = std::max(this->width(), natural(true).width());
    if (columnsChanged || all || width != laidOutWidth || columnWidth.size() != columns) {
        // Every cell may have a new width.
        distributeWidths(width);
        laidOutWidth = width;
        placeRows(0);
        for (int b = 0; b < blocks.size(); ++b)
            placeBlock(b);
        return;
    }
    // Rows from firstMoved on may have moved; the blocks measured again are placed anew.
    placeRows(firstMoved);
    QList<bool> remeasuredBlocks(blocks.size(), false);
    for (const Block *block : toMeasure)
        remeasuredBlocks[block->index] = true;
    for (int b = 0; b < blocks.size(); ++b) {
        const bool remeasured = remeasuredBlocks.at(b);
        // The block holding the first changed row needs its cells placed again, as rows shift
        // inside it. Later blocks only move as a whole, and earlier ones stay untouched unless
        // they were measured again.
        const bool holdsMoved = firstRowOf(b) <= firstMoved && firstRowOf(b + 1) > firstMoved;
        if (remeasured || holdsMoved)
            placeBlock(b);
        else if (firstRowOf(b) > firstMoved)
            placeBlock(b, false);
    }
}

void ModesGrid::watchAncestors()
{
    // The filters on the former ancestors are taken off first; the guarded pointers skip those
    // deleted meanwhile.
    for (const QPointer<QWidget> &w : std::as_const(ancestors)) {
        if (w)
            w->removeEventFilter(this);
    }
    ancestors.clear();
    // Goes up to the window and includes it, since any ancestor's move or resize can change which
    // part of the grid is in view.
    for (QWidget *w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->installEventFilter(this);
        ancestors.append(w);
    }
}

bool ModesGrid::eventFilter(QObject *watched, QEvent *event)
{
    // A scroll moves the grid's parent inside the view; a resize changes the view.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        placeHeader();
        placeFooter();
    }
    // The events are only observed; the ancestor still receives them.
    return QWidget::eventFilter(watched, event);
}

void ModesGrid::placeHeader()
{
    if (blocks.isEmpty() || rows.isEmpty())
        return;
    Block *header = blocks.first();
    // The top of the part of the grid that its ancestors leave in view.
    int shownTop = 0;
    int offset = 0; // of the grid in the ancestor's parent
    // Each ancestor cuts off what lies above its own top edge, and the strictest one counts. With
    // the grid at 20 in a widget scrolled to -120, the offsets are 20 and then -100, so the view
    // starts at 100 in the grid.
    for (const QWidget *w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset += w->y();
        shownTop = std::max(shownTop, -offset);
    }
    // Keeps the header within the grid when the grid is scrolled almost out of view.
    const int lowest = std::max(0, height() - header->height());
    const int y = std::min(shownTop, lowest);
    if (header->y() != y)
        header->move(header->x(), y);
    // The last child is painted on top. Raising is needed only when rows lie under the header, and
    // is skipped when it is already there.
    if (y > 0 && children().constLast() != header)
        header->raise();
}

void ModesGrid::placeFooter()
{
    const int index = footerBlock();
    if (index < 0 || index >= blocks.size() || footerFrom >= rows.size())
        return;
    Block *footer = blocks.at(index);
    // The part of the grid that its ancestors leave in view.
    int shownTop = 0;
    int shownBottom = height();
    int offset = 0;
    for (const QWidget *w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset += w->y();
        shownTop = std::max(shownTop, -offset);
        // The lower edge of each ancestor, in the grid's coordinates; the smallest one ends the
        // visible part.
        shownBottom = std::min(shownBottom, w->parentWidget()->height() - offset);
    }
    // For a view from 200 to 600, a footer 30 high with its place at 970 goes to 570. Once the
    // view reaches down to 1000 it is back at 970.
    const int natural = rows.at(footerFrom).y;
    const int headerBottom = blocks.isEmpty() ? 0 : blocks.first()->y() + blocks.first()->height();
    // At its place when that is in view, else at the bottom of the view, never over
    // the header rows.
    const int y =
        std::max({std::min(natural, shownBottom - footer->height()), headerBottom, shownTop});
    // The header and view limits could push the footer below its own place, which it must not
    // leave downwards.
    const int placed = std::min(y, natural);
    // Moved only on a real change, as this runs on every scroll step.
    if (footer->y() != placed)
        footer->move(footer->x(), placed);
    if (placed < natural) {
        // Rows scrolled under it must not show through its gaps.
        if (!footer->autoFillBackground())
            footer->setAutoFillBackground(true);
        if (children().constLast() != footer)
            footer->raise();
    }
}

bool ModesGrid::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        watchAncestors();
        break;
    case QEvent::Move:
        placeHeader();
        placeFooter();
        break;
    case QEvent::LayoutRequest:
        // A size hint asked for earlier may have done the layout already; the posted request then
        // finds nothing pending.
        if (layoutPending)
            doLayout();
        return true;
    case QEvent::Show:
        // Done before the grid appears, without waiting for the posted request.
        if (layoutPending || !measured)
            doLayout();
        // Repeated on each show, because an ancestor can be given a new parent without the grid
        // itself getting a ParentChange.
        watchAncestors();
        placeHeader();
        placeFooter();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void ModesGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A grid not measured yet gets its full layout from the show event or the posted request.
    if (!measured)
        return;
    const int width = std::max(this->width(), natural(true).width());
    if (width == laidOutWidth)
        return;
    // Row heights come from the size hints and not from the column widths, so a new width leaves
    // the rows' positions as they are.
    distributeWidths(width);
    laidOutWidth = width;
    for (int b = 0; b < blocks.size(); ++b)
        placeBlock(b);
}
