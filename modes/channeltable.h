#pragma once

// The channels of the loaded file as a table: one row per channel (Def), the
// columns of the grid (ID, Name, Group, Driver, Ch, Tol, Current, ToBe, one per
// mode).
// The texts and numbers live in the channels; the table reads them and gives
// each cell's colour, its meaning and the "Not Use" rule as data roles. A change
// of a channel is told as dataChanged once per read of the Stars client (an
// UpdateBatch), for the rows and columns that changed, not once per event.
// Qt Core only: the window's views and the headless run share it.

#include <QAbstractTableModel>
#include <QList>
#include <QString>

class Def;

class ChannelTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        IdColumn,
        NameColumn,
        GroupColumn,
        DriverColumn,
        ChColumn,
        TolColumn,
        CurrentColumn,
        ToBeColumn,
        FirstModeColumn
    };
    // What a cell's background says.
    enum class Colour {
        None, // no cell here (a channel with fewer mode values than the file's modes)
        Item,
        Group,
        GroupWarn, // a batch of its own
        Plain,
        HiLight, // busy
        NotNumber,
        NotUse,
        Equal,
        Different,
    };
    // The background is ColourRole (what the delegate paints with rgbOf); the tooltip
    // (Qt::ToolTipRole) says what it means.
    enum Role {
        // A Colour, as int.
        ColourRole = Qt::UserRole + 1,
        // Whether the cell is one of the value cells (painted as a line edit) or a
        // fixed text (painted as a framed label).
        ValueCellRole,
        // For value cells: whether the value means the channel is used (not "Not Use").
        InUseRole,
        // For the current cell: the value was read before the connection was lost
        // (its text is shown grey).
        StaleRole,
        // For the current cell: the last busy report said 1.
        BusyRole,
    };

    explicit ChannelTable(QObject *parent = nullptr);
    ~ChannelTable() override;

    // Shows defs (not owned; the list must outlive the table or be replaced) with
    // modeCount mode columns. An empty list and 0 empty the table.
    void setChannels(const QList<Def *> *defs, int modeCount);
    int modeCount() const { return modes; }
    const Def *channelAt(int row) const;

    // The background of colour, as 0xAARRGGBB; 0 for None.
    static quint32 rgbOf(Colour colour);
    // What a value cell's colour means, for its tooltip; empty for the plain colour.
    static QString colourMeaning(Colour colour);

    // While held the to-be cells take no edit: a change holds its targets.
    void setToBeHeld(bool held);
    bool isToBeHeld() const { return toBeHeld; }

    // A channel tells that columns first..last of its row changed; told to the
    // views at the end of the read being handled, or at once outside one.
    void noteChanged(int row, int first, int last);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // A typed value: through the value rule that the channel applies (Def::typeInto).
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    Colour colourAt(int row, int column) const;
    // The colour of a value column (current, to-be, mode) of def.
    static Colour valueColourOf(const Def &def, int column);

Q_SIGNALS:
    void toBeHeldChanged(bool held);

private:
    void flush();
    // The label columns' look, computed once from the file order: a group's first
    // row shows its name, the later rows of the same driver "--"; the fifth row of a
    // run, or another driver than the group's first, is sent in a batch of its own.
    struct RowLook
    {
        bool sameGroup = false;
        bool groupWarn = false;
        bool driverWarn = false;
    };

    const QList<Def *> *channels = nullptr;
    int modes = 0;
    QList<RowLook> looks;
    bool toBeHeld = false;
    // The changes of the read being handled, per row: the columns' span.
    struct Dirty
    {
        int row;
        int first;
        int last;
    };
    QList<Dirty> dirty;
    QList<int> dirtyIndex; // per row: into dirty, or -1
    bool flushQueued = false;
};
