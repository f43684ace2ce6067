#pragma once

// The mode grid's arrangement: every label, button and value cell at a row and a
// column, the columns aligned over the whole grid and 1 pixel apart, as a grid
// layout would place them.
//
// A grid layout makes every cell a child of one widget, and Qt walks all the
// siblings of a widget when it repaints one of them, finds the widget under the
// mouse, or lays out the grid again: at thousands of cells, every frame, click and
// changed colour cost time in proportion to the whole grid. Here the rows live in
// blocks, one child widget per kRowsPerBlock rows, so that such a walk sees the
// blocks and the cells of one block. The grid measures and places the cells
// itself; a change of a cell's size measures again only the block of that cell.
// The header rows are a block of their own, which stays at the top of the view
// when the grid is scrolled down, so that every column still shows its mode.

#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <algorithm>

class ModesGrid : public QWidget
{
    Q_OBJECT
public:
    // The header rows (the mode titles and the select buttons) make a block of their
    // own; every block after it holds kRowsPerBlock rows.
    static constexpr int kHeaderRows = 2;
    static constexpr int kRowsPerBlock = 16;
    static constexpr int kSpacing = 1;

    explicit ModesGrid(QWidget *parent = nullptr);
    ~ModesGrid() override;

    // Places widget at row and column, taking it as a child of the row's block; a
    // widget already at that place is deleted.
    void addWidget(QWidget *widget, int row, int column);
    // nullptr where nothing was placed.
    QWidget *widgetAt(int row, int column) const;
    // Deletes every widget of the grid; widgets deleted elsewhere are gone already.
    // The grid has no footer again.
    void clear();
    // The rows from row on (the headers again under the channels, the capture
    // buttons, the match counts) make a block of their own, however many rows come
    // before: their texts change while the rows above stay, and a changed size
    // measures the whole block again. Set before any widget is placed there.
    void setFooterFrom(int row);

    int count() const;
    int rowCount() const { return int(rows.size()); }
    int columnCount() const { return columns; }
    int spacing() const { return kSpacing; }
    // Where the cell at row and column lies, in the grid's coordinates: its column's
    // x and width, its row's y and height. Empty outside the grid.
    QRect cellRect(int row, int column) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Block;
    // What a column needs, over the widgets of some rows, combined as a grid
    // layout combines them: the largest minimum and hint; the largest maximum of
    // the widgets that expand, or else the smallest of all.
    struct Extent
    {
        int minimum = 0;
        int hint = 0;
        int maximum = QWIDGETSIZE_MAX;
        bool expands = false;
        bool empty = true;

        void add(const Extent &other)
        {
            if (other.empty)
                return;
            minimum = std::max(minimum, other.minimum);
            hint = std::max(hint, other.hint);
            if (empty)
                maximum = other.maximum;
            else if (expands && other.expands)
                maximum = std::max(maximum, other.maximum);
            else if (other.expands)
                maximum = other.maximum;
            else if (!expands)
                maximum = std::min(maximum, other.maximum);
            expands = expands || other.expands;
            empty = false;
        }
    };
    struct Row
    {
        QList<QWidget *> cells; // by column; nullptr where empty
        QList<QSize> maxima;    // the most each cell takes, as last measured
        int height = 0;
        int y = 0;
    };

    int blockIndexOf(int row) const;
    int firstRowOf(int blockIndex) const;
    // The block of the rows from footerFrom on; -1 without a footer.
    int footerBlock() const;
    Block *blockOf(int row);
    // Measures the rows of block (all blocks when null) and places what moved.
    void measure(Block *block);
    void measureRow(int row);
    void combineColumns();
    void distributeWidths(int width);
    void placeRows(int fromRow);
    // Sets the block's geometry, and its cells' too unless only the block moved.
    void placeBlock(int index, bool cells = true);
    void forget(QObject *child, int blockIndex);
    void queueMeasure(Block *block);
    void scheduleLayout();
    // The header rows stay at the top of the part of the grid in view.
    void placeHeader();
    // The footer (the headers again, the capture buttons, the match counts) stays at
    // the bottom of the part of the grid in view.
    void placeFooter();
    void watchAncestors();
    void doLayout();
    QSize natural(bool minimum) const;

    QList<Row> rows;
    QList<Block *> blocks;
    int columns = 0;
    // Per block, then per column: the widest minimum and hint of its rows.
    QList<QList<Extent>> blockColumns;
    QList<Extent> columnExtents;
    QList<int> columnX;
    QList<int> columnWidth;
    int laidOutWidth = -1;
    bool layoutPending = false;
    bool measured = false;
    int footerFrom = -1;
    QList<Block *> blocksToMeasure;
    QList<QPointer<QWidget>> ancestors;
};
