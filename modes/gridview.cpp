#include "modes/gridview.h"

#include "modes/celldelegate.h"
#include "modes/channeltable.h"
#include "modes/def.h"

#include <QAbstractProxyModel>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace {

constexpr int kKeyColumns = ChannelTable::FirstModeColumn;
// The rows the column widths are fitted to: the file's first ones.
constexpr int kFitRows = 1000;
// Of those, the texts of a column that are measured: the widest by their characters.
constexpr qsizetype kWidestMeasured = 8;

QTableView *makeView(QWidget *parent, CellDelegate *delegate, const QString &name)
{
    auto *view = new QTableView(parent);
    view->setObjectName(name);
    view->setItemDelegate(delegate);
    view->setShowGrid(false);
    view->setFrameShape(QFrame::NoFrame);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                          QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A column is as narrow as its cells and strip widgets, as in a grid layout.
    view->horizontalHeader()->setMinimumSectionSize(1);
    // The cells paint over the whole row; nothing shows between them but the window.
    view->viewport()->setAutoFillBackground(false);
    view->setAutoFillBackground(false);
    return view;
}

} // namespace

GridView::GridView(QWidget *parent) : QWidget(parent)
{
    problems = new ProblemRows(this);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(problems, signal, this, &GridView::scheduleTicks);
    connect(problems, &QAbstractItemModel::modelReset, this, &GridView::scheduleTicks);
    connect(problems, &QAbstractItemModel::layoutChanged, this, &GridView::scheduleTicks);
    cells = new CellDelegate(this);
    keys = makeView(this, cells, QStringLiteral("GridKeys_"));
    modesView = makeView(this, cells, QStringLiteral("GridModes_"));
    keys->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    modesView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    hBar = new QScrollBar(Qt::Horizontal, this);
    hBar->setObjectName(QStringLiteral("GridScroll_"));
    headerKeys = new QWidget(this);
    headerModes = new QWidget(this);
    footerKeys = new QWidget(this);
    footerModes = new QWidget(this);
    // The mode strips end where the modes' viewport ends, not over its scroll bar.
    headerClip = new QWidget(headerModes);
    footerClip = new QWidget(footerModes);
    strips.resize(2 * kStripRows);
    // The key view is as wide as its columns, which share a wide window's room; its
    // least width is what they need of their own. Its height is the modes view's.
    keys->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    keys->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(headerKeys, 0, 0);
    layout->addWidget(headerModes, 0, 1);
    layout->addWidget(keys, 1, 0);
    layout->addWidget(modesView, 1, 1);
    layout->addWidget(footerKeys, 2, 0);
    layout->addWidget(footerModes, 2, 1);
    layout->addWidget(hBar, 3, 1);
    // Below the footer: the room that rows too few to fill the window leave, so that
    // the footer follows the last row (fitRowsHeight).
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0, 1,
                    2);
    layout->setRowStretch(1, 1);
    layout->setColumnStretch(1, 1);

    // One vertical scroll for both views.
    QScrollBar *left = keys->verticalScrollBar();
    QScrollBar *right = modesView->verticalScrollBar();
    connect(right, &QScrollBar::valueChanged, left, &QScrollBar::setValue);
    connect(left, &QScrollBar::valueChanged, right, &QScrollBar::setValue);
    // The modes' own bar stays hidden: the one below the footer moves them.
    QScrollBar *inner = modesView->horizontalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, this, [this, inner](int min, int max) {
        hBar->setRange(min, max);
        hBar->setPageStep(inner->pageStep());
        hBar->setSingleStep(inner->singleStep());
        hBar->setVisible(max > min);
    });
    connect(hBar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    connect(inner, &QScrollBar::valueChanged, hBar, &QScrollBar::setValue);
    connect(inner, &QScrollBar::valueChanged, this, &GridView::placeStrips);
    hBar->setVisible(false);
    // Each view hides the other's columns: only the view that shows a column tells
    // of its width.
    for (QTableView *view : {keys, modesView})
        connect(view->horizontalHeader(), &QHeaderView::sectionResized, this,
                [this, view](int column, int, int newSize) {
                    if (viewOf(column) == view && newSize > 0)
                        columnResized(column, newSize);
                });
    // The room for the columns changes with the modes' vertical scroll bar too.
    modesView->viewport()->installEventFilter(this);
}

GridView::~GridView() = default;

void GridView::selectShown(bool on)
{
    const QAbstractItemModel *shown = keys->model();
    if (!model || !shown)
        return;
    QList<int> rows;
    const int count = shown->rowCount();
    rows.reserve(count);
    for (int r = 0; r < count; ++r) {
        QModelIndex index = shown->index(r, ChannelTable::UseColumn);
        while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model()))
            index = proxy->mapToSource(index);
        if (index.model() == model)
            rows.append(index.row());
    }
    model->setSelected(rows, on);
}

Qt::CheckState GridView::shownTicks() const
{
    const QAbstractItemModel *shown = keys->model();
    if (!model || !shown)
        return Qt::Checked;
    int ticked = 0;
    int rows = 0;
    if (shown == model) {
        // The table's channels read directly: 100,000 of them in well under a millisecond.
        rows = model->rowCount();
        for (int r = 0; r < rows; ++r)
            ticked += model->channelAt(r)->isSelected() ? 1 : 0;
    } else {
        rows = shown->rowCount();
        for (int r = 0; r < rows; ++r)
            ticked += shown->index(r, ChannelTable::UseColumn).data(Qt::CheckStateRole).toInt() ==
                              Qt::Checked
                          ? 1
                          : 0;
    }
    if (ticked == rows)
        return Qt::Checked;
    return ticked == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
}

void GridView::scheduleTicks()
{
    if (ticksQueued)
        return;
    ticksQueued = true;
    QMetaObject::invokeMethod(this, &GridView::tellTicks, Qt::QueuedConnection);
}

void GridView::tellTicks()
{
    ticksQueued = false;
    const Qt::CheckState state = shownTicks();
    if (state == ticksTold)
        return;
    ticksTold = state;
    Q_EMIT shownTicksChanged(state);
}

void GridView::setTable(ChannelTable *table)
{
    if (model)
        disconnect(model, nullptr, this, nullptr);
    model = table;
    // Other columns: their widths come with the next fitColumns.
    connect(table, &QAbstractItemModel::modelReset, this, [this] {
        ownWidths.clear();
        shares.clear();
    });
    connect(table, &ChannelTable::toBeHeldChanged, this, &GridView::holdChanged);
    connect(table, &QAbstractItemModel::modelReset, this, &GridView::scheduleTicks);
    connect(table, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                if (topLeft.column() <= ChannelTable::UseColumn &&
                    bottomRight.column() >= ChannelTable::UseColumn)
                    scheduleTicks();
            });
    problems->setSourceModel(problemsOnly ? table : nullptr);
    showModel(problemsOnly ? static_cast<QAbstractItemModel *>(problems) : table);
}

QAbstractItemModel *GridView::shownModel() const
{
    return keys->model();
}

void GridView::setOnlyProblems(bool on)
{
    if (on == problemsOnly)
        return;
    problemsOnly = on;
    if (!model)
        return;
    if (on) {
        problems->setSourceModel(model);
        showModel(problems);
    } else {
        showModel(model);
        problems->setSourceModel(nullptr);
    }
    // The views' columns start anew with a model: the widths fitted are given again.
    shareWidth();
    scheduleTicks();
}

void GridView::showModel(QAbstractItemModel *shown)
{
    for (QAbstractItemModel *old : {static_cast<QAbstractItemModel *>(model.data()),
                                    static_cast<QAbstractItemModel *>(problems)}) {
        if (!old)
            continue;
        disconnect(old, &QAbstractItemModel::modelReset, this, &GridView::hideColumns);
        disconnect(old, &QAbstractItemModel::modelReset, this, &GridView::fitRowsHeight);
        disconnect(old, &QAbstractItemModel::rowsInserted, this, &GridView::fitRowsHeight);
        disconnect(old, &QAbstractItemModel::rowsRemoved, this, &GridView::fitRowsHeight);
        disconnect(old, &QAbstractItemModel::layoutChanged, this, &GridView::fitRowsHeight);
    }
    keys->setModel(shown);
    modesView->setModel(shown);
    // After the views' own connections: a reset has shown every column in both.
    connect(shown, &QAbstractItemModel::modelReset, this, &GridView::hideColumns);
    connect(shown, &QAbstractItemModel::modelReset, this, &GridView::fitRowsHeight);
    // The footer follows the last row shown.
    connect(shown, &QAbstractItemModel::rowsInserted, this, &GridView::fitRowsHeight);
    connect(shown, &QAbstractItemModel::rowsRemoved, this, &GridView::fitRowsHeight);
    connect(shown, &QAbstractItemModel::layoutChanged, this, &GridView::fitRowsHeight);
    hideColumns();
    fitRowsHeight();
}

void GridView::hideColumns()
{
    const QAbstractItemModel *shown = shownModel();
    const int columns = shown ? shown->columnCount() : 0;
    for (int c = 0; c < columns; ++c) {
        keys->setColumnHidden(c, c >= kKeyColumns);
        modesView->setColumnHidden(c, c < kKeyColumns);
    }
}

QModelIndex GridView::shownIndex(const QModelIndex &index) const
{
    if (index.model() == problems || !problemsOnly)
        return index;
    return index.model() == model ? problems->mapFromSource(index) : QModelIndex();
}

void GridView::fitRowsHeight()
{
    // The views are no taller than their rows: a few rows leave the room under the
    // footer, many fill the window and scroll under a footer that stays in view.
    const qint64 rows = modesView->verticalHeader()->length();
    const qint64 height = rows + 2 * modesView->frameWidth();
    for (QTableView *view : {keys, modesView})
        view->setMaximumHeight(int(std::min<qint64>(height, QWIDGETSIZE_MAX)));
}

void GridView::holdChanged(bool held)
{
    cells->holdColumn(ChannelTable::ToBeColumn, held);
}

QTableView *GridView::viewOf(int column) const
{
    return column < kKeyColumns ? keys : modesView;
}

void GridView::setStripWidget(bool footer, int row, int column, QWidget *widget)
{
    if (row < 0 || row >= kStripRows || column < 0)
        return;
    QList<QPointer<QWidget>> &strip = strips[(footer ? kStripRows : 0) + row];
    if (strip.size() <= column)
        strip.resize(column + 1);
    if (strip.at(column) && strip.at(column) != widget)
        delete strip.at(column).data();
    QWidget *parent = column < kKeyColumns ? (footer ? footerKeys : headerKeys)
                                           : (footer ? footerClip : headerClip);
    widget->setParent(parent);
    widget->show();
    strip[column] = widget;
}

QWidget *GridView::stripWidgetAt(bool footer, int row, int column) const
{
    if (row < 0 || row >= kStripRows)
        return nullptr;
    return strips.at((footer ? kStripRows : 0) + row).value(column).data();
}

void GridView::clearStrips()
{
    for (QList<QPointer<QWidget>> &strip : strips) {
        for (const QPointer<QWidget> &widget : std::as_const(strip))
            delete widget.data();
        strip.clear();
    }
}

QList<int> GridView::rowsToMeasure(int column, int rows, const QList<int> &advances) const
{
    // The widest text of a column is among those whose characters' advances add up
    // to the most (a sum that leaves out kerning); a text beyond Latin-1 may be
    // wider or taller than such a sum says (CJK glyphs, other fonts), so it is
    // measured whatever its sum. The others are summed, not measured.
    QList<std::pair<int, int>> widest; // (sum, row), widest first
    QList<int> measured;
    for (int r = 0; r < rows; ++r) {
        const QString text = model->index(r, column).data(Qt::DisplayRole).toString();
        int sum = 0;
        bool latin1 = true;
        for (const QChar ch : text) {
            if (ch.unicode() >= advances.size()) {
                latin1 = false;
                break;
            }
            sum += advances.at(ch.unicode());
        }
        if (!latin1) {
            measured.append(r);
            continue;
        }
        if (widest.size() == kWidestMeasured && sum <= widest.last().first)
            continue;
        const auto at = std::find_if(widest.begin(), widest.end(),
                                     [sum](const auto &entry) { return entry.first < sum; });
        widest.insert(at, {sum, r});
        if (widest.size() > kWidestMeasured)
            widest.removeLast();
    }
    for (const auto &entry : std::as_const(widest))
        measured.append(entry.second);
    return measured;
}

void GridView::fitColumns()
{
    if (!model)
        return;
    QStyleOptionViewItem option;
    option.initFrom(modesView);
    const int rows = std::min(model->rowCount(), kFitRows);
    const int columns = model->columnCount();
    int rowHeight = QLineEdit().sizeHint().height() + 1;
    ownWidths.fill(1, columns);
    shares.fill(0, columns);
    const QFontMetrics metrics(option.font);
    QList<int> advances(256);
    for (int ch = 0; ch < advances.size(); ++ch)
        advances[ch] = metrics.horizontalAdvance(QChar(ch));
    for (int c = 0; c < columns; ++c) {
        int width = 0;
        for (const int r : rowsToMeasure(c, rows, advances)) {
            const QSize hint = cells->sizeHint(metrics, model->index(r, c));
            width = std::max(width, hint.width());
            rowHeight = std::max(rowHeight, hint.height());
        }
        for (const QList<QPointer<QWidget>> &strip : std::as_const(strips)) {
            if (const QWidget *widget = strip.value(c).data())
                width = std::max(width, widget->sizeHint().width() + 1);
        }
        ownWidths[c] = std::max(width, 1);
    }
    for (QTableView *view : {keys, modesView})
        view->verticalHeader()->setDefaultSectionSize(rowHeight);
    fitRowsHeight();
    for (int s = 0; s < 2 * kStripRows; ++s) {
        int height = 0;
        for (const QPointer<QWidget> &widget : std::as_const(strips.at(s))) {
            if (widget)
                height = std::max(height, widget->sizeHint().height() + 1);
        }
        stripHeights[s] = height;
    }
    const int header = stripHeights[0] + stripHeights[1];
    const int footer = stripHeights[2] + stripHeights[3];
    for (QWidget *strip : {headerKeys, headerModes})
        strip->setFixedHeight(header);
    for (QWidget *strip : {footerKeys, footerModes})
        strip->setFixedHeight(footer);
    shareWidth();
}

void GridView::shareWidth()
{
    const int columns = int(ownWidths.size());
    if (!model || columns != model->columnCount())
        return;
    // As a grid layout shares a wider window among its columns: each column its own
    // width, the room beyond them in equal parts to the value columns (their line
    // edits expand), or to every column where there are no channels.
    qint64 natural = 0;
    for (const int width : std::as_const(ownWidths))
        natural += width;
    const int scrollBar = std::max(modesView->width() - modesView->viewport()->width(), 0);
    const qint64 room = std::max<qint64>(0, width() - scrollBar - natural);
    const int firstSharing = model->rowCount() > 0 ? int(ChannelTable::CurrentColumn) : 0;
    const qint64 sharing = std::max(columns - firstSharing, 1);
    {
        const QScopedValueRollback<bool> guard(applyingWidths, true);
        for (int c = 0; c < columns; ++c) {
            const qint64 i = c - firstSharing;
            shares[c] = i < 0 ? 0 : int(room * (i + 1) / sharing - room * i / sharing);
            QTableView *view = viewOf(c);
            const int width = ownWidths.at(c) + shares.at(c);
            if (view->columnWidth(c) != width)
                view->setColumnWidth(c, width);
        }
    }
    fitKeys();
    placeStrips();
}

void GridView::columnResized(int column, int newSize)
{
    if (applyingWidths)
        return;
    // A column resized from outside keeps its new width; the room is shared again
    // when the grid's width changes.
    if (column >= 0 && column < ownWidths.size())
        ownWidths[column] = std::max(newSize - shares.at(column), 1);
    if (column < kKeyColumns)
        fitKeys();
    placeStrips();
}

void GridView::fitKeys()
{
    int own = 0;
    int shown = 0;
    const int columns = model ? model->columnCount() : 0;
    for (int c = 0; c < kKeyColumns && c < columns && c < ownWidths.size(); ++c) {
        own += ownWidths.at(c);
        shown += keys->columnWidth(c);
    }
    own = std::min(own, shown);
    for (QWidget *part : {static_cast<QWidget *>(keys), headerKeys, footerKeys}) {
        if (part->minimumWidth() != own)
            part->setMinimumWidth(own);
        if (part->maximumWidth() != shown)
            part->setMaximumWidth(shown);
    }
    keys->updateGeometry();
}

bool GridView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == modesView->viewport() && event->type() == QEvent::Resize && !applyingWidths)
        shareWidth();
    return QWidget::eventFilter(watched, event);
}

QRect GridView::columnSpan(int column) const
{
    const QTableView *view = viewOf(column);
    const int x = view->columnViewportPosition(column);
    if (x < 0 && view->isColumnHidden(column))
        return QRect();
    const QPoint origin = view->viewport()->mapTo(this, QPoint(x, 0));
    return QRect(origin.x(), 0, view->columnWidth(column) - 1, height());
}

QRect GridView::cellRect(const QModelIndex &cell) const
{
    const QModelIndex index = shownIndex(cell);
    if (!index.isValid())
        return QRect();
    const QTableView *view = viewOf(index.column());
    // The cell without its grid line: a column scrolled out but for that line is out
    // of view.
    const QRect shown = CellDelegate::cellRect(view->visualRect(index));
    if (shown.isEmpty() || !view->viewport()->rect().intersects(shown))
        return QRect();
    return shown.translated(view->viewport()->mapTo(this, QPoint()));
}

void GridView::placeStrips()
{
    const int modesWidth = modesView->viewport()->width();
    headerClip->setGeometry(0, 0, modesWidth, stripHeights[0] + stripHeights[1]);
    footerClip->setGeometry(0, 0, modesWidth, stripHeights[2] + stripHeights[3]);
    for (int s = 0; s < 2 * kStripRows; ++s) {
        const bool footer = s >= kStripRows;
        const int row = s % kStripRows;
        const int y = row == 0 ? 0 : stripHeights[footer ? kStripRows : 0];
        const int h = std::max(stripHeights[s] - 1, 0);
        const QList<QPointer<QWidget>> &strip = strips.at(s);
        for (int c = 0; c < strip.size(); ++c) {
            QWidget *widget = strip.at(c);
            if (!widget)
                continue;
            const QTableView *view = viewOf(c);
            const int x = view->columnViewportPosition(c);
            widget->setGeometry(x, y, std::max(view->columnWidth(c) - 1, 0), h);
        }
    }
}

void GridView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    shareWidth();
}
