#pragma once

// Reading and writing of the mode definition file, free of widgets so that the
// main window, the tests and the fuzzer share one implementation.
//
// The file is a comma-separated table without quoting. A row's kind is its first
// item, upper-cased: "MODE_NAME" (the last such row names the modes from item 6
// on), "DEF_ID" (the last such row gives the column identifiers from item 6 on),
// "DEF" (one channel: ID, Name, Group, Driver, Ch in items 1 to 5, then one value
// per mode, "NO" when the channel is not used in that mode), "TOLERANCE" (items 4
// and 5 name a channel as its DEF row does, item 6 its tolerance: a finite number
// >= 0, in the channel's unit; the last usable row of a channel counts). Other rows
// are ignored.
//
// Reading is in three steps, so that each rule can be checked on its own:
//     ModesFileData data = readModesData(stream);          // collect the rows
//     QList<ModeColumn> modes = selectModes(data);         // which modes exist
//     QList<DefRow> rows = selectDefRows(data, modes.size()); // which channels exist
// Writing takes the same plain values back:
//     ModesFileContent content{modes, rows};               // values: cell text or "NO"
//     saveModesFileTo(path, content, &error);

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;
class QTextStream;

// The rows that count. The mode and identifier rows are split at every comma with
// empty items kept; the channel rows are kept whole until selectDefRows splits the
// ones it takes, so that a file too large for the grid costs little memory.
struct ModesFileData
{
    QStringList modeLine{QString()}; // the last "MODE_NAME" row; one empty item when none
    QStringList idLine{QString()};   // the last "DEF_ID" row; one empty item when none
    QStringList defLines;            // every row whose first item reads "DEF", in file order
    QList<int> defLineNumbers;       // the line number (from 1) of each of defLines
    QStringList toleranceLines;      // every "TOLERANCE" row, in file order
    QList<int> toleranceLineNumbers; // the line number (from 1) of each of toleranceLines
    // Lines of no known kind: neither a mode, identifier, channel or "COMMENT" row,
    // nor a "#" row, nor blank (only commas and white space).
    QList<int> unknownLineNumbers;
};

// One mode: its name (never empty when produced by selectModes) and identifier.
struct ModeColumn
{
    QString name;
    QString id;
};

// One channel row. values[k] is the text of mode k ("NO": not used in that mode).
struct DefRow
{
    QString id;
    QString name;
    QString group;
    QString driver;
    QString ch;
    QStringList values;
    // The channel's tolerance as its TOLERANCE row writes it; empty for none.
    QString tolerance = QString();
};

// A TOLERANCE row that a load ignores: its address names no channel, or its value
// is no finite number >= 0.
struct ToleranceProblem
{
    enum Kind { NoChannel, BadValue };
    Kind kind = NoChannel;
    int line = 0;
    QString address;
    QString value;
};

// Gives each of rows the tolerance of the last usable TOLERANCE row of its address;
// the rows it cannot use are appended to problems (when not null), in file order.
void applyToleranceRows(const ModesFileData &data, QList<DefRow> &rows,
                        QList<ToleranceProblem> *problems = nullptr);

// Collects the rows of a whole stream. The first item of a line is taken with
// takeCsvItem and upper-cased to find the row's kind.
ModesFileData readModesData(QTextStream &in);
// The same on an open device, decoded as UTF-8 with a byte-order mark recognised.
ModesFileData readModesData(QIODevice *device);

// The modes in creation order: for every item j >= 1 of the mode line that is not
// empty and has an item j in the identifier line.
QList<ModeColumn> selectModes(const ModesFileData &data);

// The channel rows used when modeCount modes exist: item 0 must be "DEF" after
// upper-casing (a quoted "DEF" is not) and the row must hold at least
// modeCount + 6 items. Mode k takes item 6 + k; extra items are dropped.
// The line numbers of the rows that were not used are appended to skippedLines,
// and those of the rows used to usedLines (when not null).
QList<DefRow> selectDefRows(const ModesFileData &data, int modeCount,
                            QList<int> *skippedLines = nullptr, QList<int> *usedLines = nullptr);

// How many rows selectDefRows would take, counted without splitting them.
qsizetype countDefRows(const ModesFileData &data, int modeCount);

// The numbers, in file order, of the lines that a load cannot use: rows of no known
// kind and channel rows with too few items.
QList<int> skippedLineNumbers(const ModesFileData &data, int modeCount);

// What a load makes of a whole file, decided before any widget is made.
struct ModesFileLoad
{
    QList<ModeColumn> modes;
    QList<DefRow> rows;      // empty when the grid would hold more than the cells allowed
    QList<int> rowLines;     // the line number (from 1) of each of rows
    QList<int> skippedLines; // numbers (from 1, in file order) of the lines not understood
    QList<ToleranceProblem> toleranceProblems; // the TOLERANCE rows ignored
    qint64 cells = 0;        // rows x (fixedColumns + modes): the cells of the grid
    bool tooManyCells = false;
};

// The rows of a file's bytes (UTF-8, a byte-order mark recognised, read in text
// mode) as a grid of fixedColumns columns before the modes would show them. A grid
// of more than maxCells cells is refused before any row is split.
ModesFileLoad loadModesBytes(const QByteArray &bytes, int fixedColumns, qint64 maxCells);

// The channel's Stars name: "driver.ch", or the driver alone when ch is empty.
QString channelAddress(const QString &driver, const QString &ch);

// Whether a mode value uses the channel in its mode: "NO" (as the file writes it)
// and "Not Use" (as a cell shows it) do not, compared exactly.
bool isInUseValue(const QString &value);

// An address that more than one channel row names, with the line numbers of those
// rows in file order: a change would send it each row's value.
struct RepeatedAddress
{
    QString address;
    QList<int> lines;
};

// The addresses named by more than one row of a load, in the order of their first row.
QList<RepeatedAddress> repeatedAddresses(const ModesFileLoad &load);

// A mode value in use that is no finite number: a change skips it, so the mode can
// never be reached through it.
struct NonNumberValue
{
    int line = 0;
    QString mode; // the mode's name
    QString value;
};

// The mode values of a load that are in use and no finite number, in file order and
// mode order within a row.
QList<NonNumberValue> nonNumberValues(const ModesFileLoad &load);

// What the writer writes: the modes in column order and the channels in file order.
// Every row must hold exactly modes.size() values. A row with a tolerance is followed
// by its TOLERANCE row.
struct ModesFileContent
{
    QList<ModeColumn> modes;
    QList<DefRow> defs;
};

// Why a save was refused or failed.
struct ModesFileError
{
    enum Kind {
        None,        // no error
        BadItem,     // an item holds a comma, CR or LF: the format cannot represent it
        ValueCount,  // a row's number of values differs from the number of modes
        CannotWrite, // the file could not be opened, written or committed
    };
    Kind kind = None;
    int row = -1;      // index into ModesFileContent::defs; -1 when a mode's name or id is bad
    int mode = -1;     // index of the mode for a bad value, name or id; -1 otherwise
    QString field;     // BadItem: "ID", "Name", "Group", "Driver", "Ch", "value", "name", "id"
    QString channelId; // ID of the row concerned (row >= 0)
    QString modeName;  // name of the mode concerned (mode >= 0)
    QString detail;    // CannotWrite: the system's error text

    // The log line for the operator, e.g. for a bad value:
    // "Can't save: the value of [ID] in mode [MODE] holds a comma or a line break."
    // CannotWrite gives "Can't write CSV file [path]." with the path given here.
    QString message(const QString &path = QString()) const;
};

// True when text can stand as one item: it holds no comma, CR or LF.
bool isWritableItem(const QString &text);

// The exact bytes of the file (UTF-8 without byte-order mark, "\n" after every
// line). Checks every item first: on failure returns false, fills *error (when
// not null) and leaves *bytes untouched.
bool composeModesFile(const ModesFileContent &content, QByteArray *bytes,
                      ModesFileError *error = nullptr);

// Composes the file and replaces path with it atomically (QSaveFile): on any
// failure the file on disk is left as it was. On failure *error (when not null)
// receives ModesFileError::message(path), and *detail (when not null) the details.
bool saveModesFileTo(const QString &path, const ModesFileContent &content, QString *error,
                     ModesFileError *detail = nullptr);
