/*
 * Presents a borrowed list of channels to Qt views as a table model, working out texts, colours
 * and tooltips from the channels at each request. setChannels resets the model and computes the
 * group and driver look of each row, which later calls look up by row number. An edit goes through
 * setData to the channel, and the channel reports back through noteChanged, which emits
 * dataChanged at once or, while an UpdateBatch is open, collects column spans for flush.
 */
#include "modes/channeltable.h"

#include "modes/def.h"
#include "util/updatebatch.h"

#include <algorithm>

namespace {

const QString kSameGroupText = QStringLiteral("--");

} // namespace

ChannelTable::ChannelTable(QObject *parent) : QAbstractTableModel(parent)
{
}

ChannelTable::~ChannelTable() = default;

// Must be called again when the list changes its length, because looks and dirtyIndex get one
// entry per row here and are read by row number afterwards. A null list gives no rows and no mode
// columns, whatever modeCount says.
void ChannelTable::setChannels(const QList<Def *> *defs, int modeCount)
{
    beginResetModel();
    channels = defs;
    modes = defs ? modeCount : 0;
    // Changes noted for the old rows are dropped: the reset makes views read everything again, and
    // the old row numbers may not exist in the new list.
    dirty.clear();
    dirtyIndex.clear();
    looks.clear();
    const qsizetype count = defs ? defs->size() : 0;
    looks.reserve(count);
    dirtyIndex.fill(-1, count);
    QString previousGroup;
    QString previousDriver;
    int run = 0;
    for (qsizetype r = 0; r < count; ++r) {
        const Def *def = defs->at(r);
        RowLook look;
        // run counts the rows since the group's first, whichever driver they have, and
        // previousDriver stays that of the first row. With drivers A, A, B, A, A in one group, the
        // third row is marked for its driver, and the fifth finds run at 3 and gets groupWarn. A
        // group name that returns after another group starts a fresh run.
        if (def->group != previousGroup) {
            previousGroup = def->group;
            previousDriver = def->driver;
            run = 0;
        } else if (def->driver == previousDriver) {
            look.sameGroup = true;
            // The fifth and later rows of a run are more than one batch can take.
            look.groupWarn = run > 2;
            ++run;
        } else {
            look.groupWarn = true;
            look.driverWarn = true;
            ++run;
        }
        looks.append(look);
    }
    endResetModel();
}

const Def *ChannelTable::channelAt(int row) const
{
    return channels && row >= 0 && row < channels->size() ? channels->at(row) : nullptr;
}

int ChannelTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !channels ? 0 : int(channels->size());
}

int ChannelTable::columnCount(const QModelIndex &parent) const
{
    // Eight fixed columns come before the modes, so with 3 modes there are 11 columns and the last
    // mode is column 10.
    return parent.isValid() ? 0 : FirstModeColumn + modes;
}

quint32 ChannelTable::rgbOf(Colour colour)
{
    switch (colour) {
    case Colour::None:
        return 0;
    case Colour::Item:
        return 0xfff0f0e0;
    case Colour::Group:
        return 0xfff3ffc8;
    case Colour::GroupWarn:
        return 0xffffafaf;
    case Colour::Plain:
        return 0xfff0f0f0;
    case Colour::HiLight:
        return 0xffffff80;
    case Colour::NotNumber:
        return 0xfffff0f0;
    case Colour::NotUse:
        return 0xffffc0c0;
    case Colour::Equal:
        return 0xffd3fff1;
    case Colour::Different:
        return 0xfffffb87;
    }
    return 0;
}

QString ChannelTable::colourMeaning(Colour colour)
{
    switch (colour) {
    case Colour::Equal:
        return tr("matches the current value");
    case Colour::Different:
        return tr("differs from the current value");
    case Colour::NotUse:
        return tr("not used in this mode");
    case Colour::HiLight:
        return tr("busy");
    case Colour::NotNumber:
        return tr("not a number: never sent");
    default:
        return QString();
    }
}

namespace {

// The colour of a value cell (to-be or mode) as a selected value is coloured, under
// the channel's tolerance.
ChannelTable::Colour valueColour(const Def::Value &cell, const Def::Value &current,
                                 double tolerance)
{
    using Colour = ChannelTable::Colour;
    // The order of the tests decides: an unused cell is not compared, and a compared cell gets
    // Equal or Different whatever its text, so NotNumber is left here for cells not compared yet.
    if (!cell.inUse)
        return Colour::NotUse;
    if (cell.compared)
        return withinTolerance(cell.number, current.number, tolerance) ? Colour::Equal
                                                                       : Colour::Different;
    return cell.number.finite ? Colour::Plain : Colour::NotNumber;
}

} // namespace

ChannelTable::Colour ChannelTable::colourAt(int row, int column) const
{
    // Has to come first: it keeps row within looks, which is read below without a test of its own.
    const Def *def = channelAt(row);
    if (!def)
        return Colour::None;
    switch (column) {
    case IdColumn:
    case NameColumn:
    case ChColumn:
        return Colour::Item;
    case GroupColumn:
        return looks.at(row).groupWarn ? Colour::GroupWarn : Colour::Group;
    case DriverColumn:
        return looks.at(row).driverWarn ? Colour::GroupWarn : Colour::Item;
    default:
        return valueColourOf(*def, column);
    }
}

ChannelTable::Colour ChannelTable::valueColourOf(const Def &channel, int column)
{
    const Def *def = &channel;
    const Def::Value &current = def->currentValue();
    switch (column) {
    case TolColumn:
        return Colour::Plain;
    case CurrentColumn:
        // Busy shows only on a current value that is in use and a finite number; otherwise the
        // colour for its text wins.
        if (!current.inUse)
            return Colour::NotUse;
        if (!current.number.finite)
            return Colour::NotNumber;
        return def->isBusy() ? Colour::HiLight : Colour::Plain;
    case ToBeColumn:
        return valueColour(def->toBeValue(), current, def->matchTolerance());
    default:
        break;
    }
    const Def::Value *cell = def->modeValue(column - FirstModeColumn);
    return cell ? valueColour(*cell, current, def->matchTolerance()) : Colour::None;
}

QVariant ChannelTable::data(const QModelIndex &index, int role) const
{
    const Def *def = channelAt(index.row());
    if (!def || index.column() < 0 || index.column() >= columnCount())
        return QVariant();
    const int column = index.column();
    // The tolerance is typed as a value is.
    const bool valueCell = column >= TolColumn;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (column) {
        case IdColumn:
            return def->id;
        case NameColumn:
            return def->name;
        case GroupColumn:
            return looks.at(index.row()).sameGroup ? kSameGroupText : def->group;
        case DriverColumn:
            return def->driver;
        case ChColumn:
            return def->ch;
        case TolColumn:
            return def->toleranceText();
        case CurrentColumn:
            return def->currentText();
        case ToBeColumn:
            return def->toBeText();
        default: {
            const Def::Value *cell = def->modeValue(column - FirstModeColumn);
            return cell ? QVariant(cell->text) : QVariant();
        }
        }
    case Qt::ToolTipRole: {
        const Colour colour = colourAt(index.row(), column);
        // Tested before the column, since GroupWarn occurs in the group and driver columns alone,
        // for which colourMeaning has no text.
        if (colour == Colour::GroupWarn)
            // A newcomer's key to the red of a batch of its own.
            return tr("a group's fifth row or later, or another driver than the group's "
                      "first: sent in a batch of its own");
        if (column == TolColumn) {
            // A channel without a tolerance of its own matches within the default.
            if (!def->toleranceText().isEmpty() || def->matchTolerance() < 0)
                return QVariant();
            return tr("no tolerance of its own: the default, %1")
                .arg(QString::number(def->matchTolerance()));
        }
        const QString meaning = valueCell ? colourMeaning(colour) : QString();
        return meaning.isEmpty() ? QVariant() : QVariant(meaning);
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(valueCell ? Qt::AlignRight | Qt::AlignVCenter
                                             : Qt::Alignment(Qt::AlignCenter));
    case ColourRole:
        return int(colourAt(index.row(), column));
    case ValueCellRole:
        return valueCell;
    case InUseRole:
        if (column == CurrentColumn)
            return def->currentValue().inUse;
        if (column == ToBeColumn)
            return def->toBeInUse();
        if (column == TolColumn)
            return true;
        if (valueCell)
            return def->usedInMode(column - FirstModeColumn);
        return QVariant();
    case StaleRole:
        return column == CurrentColumn && def->isStale();
    case BusyRole:
        return column == CurrentColumn && def->isBusy();
    default:
        return QVariant();
    }
}

Qt::ItemFlags ChannelTable::flags(const QModelIndex &index) const
{
    // An invalid index has row -1, finds no channel and gets no flags. setData relies on this: an
    // editable cell proves that the list is set and the row exists.
    const Def *def = channelAt(index.row());
    if (!def)
        return Qt::NoItemFlags;
    const int column = index.column();
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (column < TolColumn)
        return f;
    if (column >= FirstModeColumn && !def->modeValue(column - FirstModeColumn))
        return f;
    f |= Qt::ItemIsSelectable;
    if (column != ToBeColumn || !toBeHeld)
        f |= Qt::ItemIsEditable;
    return f;
}

bool ChannelTable::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    Def *def = channels->at(index.row());
    const QString text = value.toString();
    // typeInto refuses such a text too but returns nothing, so the test is made here to tell the
    // view that the edit failed.
    if (index.column() == TolColumn && !Def::isToleranceText(text))
        return false;
    // No dataChanged is emitted here: the channel calls noteChanged on its table for the columns
    // that the edit touched, which may be more than the typed one.
    def->typeInto(index.column(), text);
    return true;
}

void ChannelTable::setToBeHeld(bool held)
{
    if (toBeHeld == held)
        return;
    toBeHeld = held;
    Q_EMIT toBeHeldChanged(held);
}

void ChannelTable::noteChanged(int row, int first, int last)
{
    if (row < 0 || row >= dirtyIndex.size())
        return;
    // A channel counts its own mode values and may have more than the table has modes: with 3
    // modes and 5 values, 6..12 is cut to 6..10. A span wholly beyond the last column is dropped.
    first = std::max(first, 0);
    last = std::min(last, columnCount() - 1);
    if (last < first)
        return;
    if (!UpdateBatch::isOpen()) {
        Q_EMIT dataChanged(index(row, first), index(row, last));
        return;
    }
    // A row has one entry, widened as needed: 6..6 followed by 9..9 becomes 6..9, so columns in
    // between may be reported without a change.
    const int at = dirtyIndex.at(row);
    if (at >= 0) {
        Dirty &d = dirty[at];
        d.first = std::min(d.first, first);
        d.last = std::max(d.last, last);
    } else {
        dirtyIndex[row] = int(dirty.size());
        dirty.append({row, first, last});
    }
    UpdateBatch::atEndOnce(this, &flushQueued, [this] { flush(); });
}

void ChannelTable::flush()
{
    // One dataChanged per run of adjacent rows: a change or a burst of events most
    // often touches rows that follow each other.
    QList<Dirty> rows = std::exchange(dirty, {});
    // Cleared before the signals go out: a slot that causes another change then starts a new
    // entry, where an old index would point into a list that is now empty.
    for (const Dirty &d : std::as_const(rows))
        dirtyIndex[d.row] = -1;
    // Each row occurs once, thanks to dirtyIndex, so after the sort an adjacent row is simply
    // bottom + 1.
    std::sort(rows.begin(), rows.end(), [](const Dirty &a, const Dirty &b) { return a.row < b.row; });
    qsizetype i = 0;
    while (i < rows.size()) {
        int top = rows.at(i).row;
        int bottom = top;
        int first = rows.at(i).first;
        int last = rows.at(i).last;
        qsizetype j = i + 1;
        while (j < rows.size() && rows.at(j).row == bottom + 1) {
            bottom = rows.at(j).row;
            first = std::min(first, rows.at(j).first);
            last = std::max(last, rows.at(j).last);
            ++j;
        }
        // The span covers the columns of the whole run: row 4 with 6..6 and row 5 with 8..8 give
        // one signal for rows 4..5 and columns 6..8, while a changed row 9 gets its own.
        Q_EMIT dataChanged(index(top, first), index(bottom, last));
        i = j;
    }
}
