#pragma once

// The mode grid: two views of the channel table side by side, the key columns
// (Use, ID, Name, Group, Driver, Ch, Current, ToBe) on the left, which stay in view
// when the modes scroll sideways, and the mode columns on the right, sharing one
// vertical scroll. Above them the header strips (the "Mode N" labels, the column
// titles, the select buttons), below them the footer (the titles again, the
// capture buttons, the match counts): they stay in view when the rows scroll,
// each widget aligned with its column.

#include <QList>
#include <QPointer>
#include <QWidget>

class CellDelegate;
class ChannelTable;
class ProblemRows;
class QAbstractItemModel;
class QModelIndex;
class QScrollBar;
class QTableView;

class GridView : public QWidget
{
    Q_OBJECT
public:
    // The strips' rows: two above the channels, two below.
    static constexpr int kStripRows = 2;

    explicit GridView(QWidget *parent = nullptr);
    ~GridView() override;

    void setTable(ChannelTable *table);
    ChannelTable *table() const { return model; }
    // What the views show: the table, or with Only Problems its problem rows only.
    QAbstractItemModel *shownModel() const;
    bool onlyProblems() const { return problemsOnly; }
    void setOnlyProblems(bool on);
    // The index of the views for a cell of the table; invalid for a row not shown.
    QModelIndex shownIndex(const QModelIndex &index) const;

    // Places widget at row (0 or 1) and column of the header or the footer, taking
    // it as a child; a widget already there is deleted.
    void setStripWidget(bool footer, int row, int column, QWidget *widget);
    QWidget *stripWidgetAt(bool footer, int row, int column) const;
    // Deletes every strip widget (widgets deleted elsewhere are gone already).
    void clearStrips();
    // Fits the columns to their cells (a sample of the rows) and strip widgets, and
    // the rows to a line edit's height: after a load. A grid wider than its columns
    // shares the room among the value columns.
    // The rows among the first rows whose cells of column are measured to fit it;
    // advances holds the font's advance of each Latin-1 character.
    QList<int> rowsToMeasure(int column, int rows, const QList<int> &advances) const;
    void fitColumns();

    // Ticks or unticks (the Use column) every row that the views' model shows, which
    // may be a proxy that shows only some of the table's rows; the table tells its
    // views of them at once.
    void selectShown(bool on);
    // Whether the rows shown are all ticked, none, or some (PartiallyChecked); an
    // empty grid counts as ticked.
    Qt::CheckState shownTicks() const;

    // The view that shows column.
    QTableView *viewOf(int column) const;
    QTableView *keyView() const { return keys; }
    QTableView *modeView() const { return modesView; }
    QScrollBar *horizontalBar() const { return hBar; }
    CellDelegate *delegate() const { return cells; }
    // Where a channel's cell (of the table or of the views) lies in the grid's
    // coordinates; empty when out of view.
    QRect cellRect(const QModelIndex &index) const;
    // Where a strip widget's column lies in the grid's coordinates: its x and width.
    QRect columnSpan(int column) const;

Q_SIGNALS:
    // shownTicks() changed: a tick, a load, Only Problems turned on or off, or its
    // rows changing.
    void shownTicksChanged(Qt::CheckState state);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeStrips();
    void fitRowsHeight();
    // Gives each column its own width and a share of the room a wider grid leaves.
    void shareWidth();
    void columnResized(int column, int newSize);
    // The key view and the strips' key parts as wide as the key columns.
    void fitKeys();
    void holdChanged(bool held);
    // Both views on shown; the grid follows its resets after the views have.
    void showModel(QAbstractItemModel *shown);
    void hideColumns();
    // shownTicks is told once the events of the moment are handled: a tick of every
    // row, or a proxy's rows coming and going, is looked at once.
    void scheduleTicks();
    void tellTicks();

    QPointer<ChannelTable> model;
    // Has the table as its source only while shown: unticked, the views read the
    // table directly and a change of the table costs the proxy nothing.
    ProblemRows *problems = nullptr;
    bool problemsOnly = false;
    bool ticksQueued = false;
    Qt::CheckState ticksTold = Qt::Checked;
    QTableView *keys = nullptr;
    QTableView *modesView = nullptr;
    QScrollBar *hBar = nullptr;
    CellDelegate *cells = nullptr;
    // The strips: the key part stays, the mode part is a clipping child whose
    // widgets move with the horizontal scroll.
    QWidget *headerKeys = nullptr;
    QWidget *headerModes = nullptr;
    QWidget *footerKeys = nullptr;
    QWidget *footerModes = nullptr;
    QWidget *headerClip = nullptr;
    QWidget *footerClip = nullptr;
    // Per strip (header rows, then footer rows), per column.
    QList<QList<QPointer<QWidget>>> strips;
    int stripHeights[2 * kStripRows] = {};
    // Per column: the width fitted to its cells and strip widgets, and its share of
    // the room beyond.
    QList<int> ownWidths;
    QList<int> shares;
    bool applyingWidths = false;
};
