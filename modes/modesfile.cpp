/*
 * Turns the bytes of a mode definition file into modes and channel rows, and such values back into
 * a file. Loading first collects the raw rows by kind, then picks the modes, whose number decides
 * which channel rows are long enough to use, and last applies the tolerances to the rows taken.
 * Saving checks the content, composes the whole file in memory and only then opens a file to
 * write. The line numbers gathered while reading are carried along in lists parallel to the rows,
 * so that later reports can name the line.
 */
#include "modes/modesfile.h"

#include "util/lineutil.h"
#include "util/number.h"

#include <QBuffer>
#include <QHash>
#include <QIODevice>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>

namespace {

const QString kModeNameRow = QStringLiteral("MODE_NAME");
const QString kDefIdRow = QStringLiteral("DEF_ID");
const QString kDefRow = QStringLiteral("DEF");
const QString kToleranceRow = QStringLiteral("TOLERANCE");
// Items are counted from 0: "TOLERANCE,,,,drv,1,0.5" splits into seven items with the value in
// item 6. A channel row has its kind and five texts in items 0 to 5, so its values start at item 6
// too.
constexpr int kToleranceValueItem = 6;
constexpr int kFirstValueItem = 6;

const QString kCommentRow = QStringLiteral("COMMENT");

// Empty items must be kept, because an item's meaning is its position: "a,,b" gives three items.
// An empty line gives one empty item, so the result is never an empty list.
QStringList splitRow(const QString &line)
{
    return line.split(u',', Qt::KeepEmptyParts);
}

// What selectDefRows asks of a row, decided on the line as it stands: its item 0,
// split at the first comma (quotes are not removed), reads "DEF", and it holds at
// least modeCount + 6 items.
bool isUsableDefRow(const QString &line, int modeCount)
{
    // Only commas are counted, so a row can be judged without splitting it. With 2 modes a row
    // needs 8 items, that is 7 commas. As modeCount is not negative, a row that passes has items 0
    // to 5.
    const qsizetype comma = line.indexOf(u',');
    const QString first = comma < 0 ? line : line.left(comma);
    return first.toUpper() == kDefRow && line.count(u',') + 1 >= modeCount + kFirstValueItem;
}

// A row of nothing but separators and white space, as a spreadsheet writes for an
// empty row.
bool isBlankRow(const QString &line)
{
    // An empty line has no character that could fail the test, so it counts as blank.
    for (const QChar c : line) {
        if (c != u',' && !c.isSpace())
            return false;
    }
    return true;
}

// First item of a bad one among the channel's identifying texts, or empty.
QString badDefField(const DefRow &row)
{
    // The pointers refer to the caller's row and are used only within this call. The order of the
    // list decides which field is reported when several are bad.
    const QList<std::pair<const QString *, const char *>> fields = {{&row.id, "ID"},
                                                                    {&row.name, "Name"},
                                                                    {&row.group, "Group"},
                                                                    {&row.driver, "Driver"},
                                                                    {&row.ch, "Ch"}};
    for (const auto &field : fields) {
        if (!isWritableItem(*field.first))
            return QString::fromLatin1(field.second);
    }
    return QString();
}

// Stops at the first problem, modes before channel rows, and writes *error only then. The loops
// end through found.kind, which stays None as long as nothing is wrong.
bool checkContent(const ModesFileContent &content, ModesFileError *error)
{
    ModesFileError found;
    for (int k = 0; k < content.modes.size() && found.kind == ModesFileError::None; ++k) {
        const ModeColumn &mode = content.modes.at(k);
        if (!isWritableItem(mode.name) || !isWritableItem(mode.id)) {
            found.kind = ModesFileError::BadItem;
            found.mode = k;
            found.modeName = mode.name;
            // When both texts are bad the name is the one reported.
            found.field = isWritableItem(mode.name) ? QStringLiteral("id") : QStringLiteral("name");
        }
    }
    for (int r = 0; r < content.defs.size() && found.kind == ModesFileError::None; ++r) {
        const DefRow &row = content.defs.at(r);
        // Filled in ahead of the checks so that a problem found below already carries its row;
        // after a good row the next one overwrites them, and on success found is dropped.
        found.row = r;
        found.channelId = row.id;
        // Has to come before the values are looked at: the loop below uses the value's index k to
        // look up the mode.
        if (row.values.size() != content.modes.size()) {
            found.kind = ModesFileError::ValueCount;
            break;
        }
        const QString field = badDefField(row);
        if (!field.isEmpty()) {
            found.kind = ModesFileError::BadItem;
            found.field = field;
            break;
        }
        for (int k = 0; k < row.values.size(); ++k) {
            if (!isWritableItem(row.values.at(k))) {
                found.kind = ModesFileError::BadItem;
                found.field = QStringLiteral("value");
                found.mode = k;
                found.modeName = content.modes.at(k).name;
                // Leaves the loop over the values only; the outer loop then ends on found.kind.
                break;
            }
        }
    }
    if (found.kind == ModesFileError::None)
        return true;
    if (error)
        *error = found;
    return false;
}

} // namespace

// Sorts the lines by kind without judging whether they are usable, which depends on the number of
// modes and is not known until the whole file is read.
ModesFileData readModesData(QTextStream &in)
{
    ModesFileData data;
    QString modeLine;
    QString idLine;
    bool haveModeLine = false;
    bool haveIdLine = false;
    QString line;
    int number = 0;
    while (in.readLineInto(&line)) {
        // Counts every line, the ignored ones too, so that the numbers match those of a text
        // editor.
        ++number;
        QString first;
        takeCsvItem(line, first);
        first = first.toUpper();
        if (first == kModeNameRow) {
            // A later row of the same kind replaces the earlier one.
            modeLine = line;
            haveModeLine = true;
        } else if (first == kDefIdRow) {
            idLine = line;
            haveIdLine = true;
        } else if (first == kDefRow) {
            data.defLines.append(line);
            data.defLineNumbers.append(number);
        } else if (first == kToleranceRow) {
            data.toleranceLines.append(line);
            data.toleranceLineNumbers.append(number);
        } else if (first != kCommentRow && !first.startsWith(u'#') && !isBlankRow(line)) {
            data.unknownLineNumbers.append(number);
        }
    }
    // A missing row splits like an empty one: into one empty item.
    data.modeLine = splitRow(haveModeLine ? modeLine : QString());
    // selectModes starts at item 1, so the single empty item of a missing row yields no mode.
    data.idLine = splitRow(haveIdLine ? idLine : QString());
    return data;
}

ModesFileData readModesData(QIODevice *device)
{
    QTextStream in(device);
    return readModesData(in);
}

QList<ModeColumn> selectModes(const ModesFileData &data)
{
    QList<ModeColumn> modes;
    for (qsizetype j = 1; j < data.modeLine.size(); ++j) {
        // A column with an empty identifier is still a mode; one beyond the end of the identifier
        // row is not.
        if (!data.modeLine.at(j).isEmpty() && j < data.idLine.size())
            modes.append({data.modeLine.at(j), data.idLine.at(j)});
    }
    return modes;
}

QList<DefRow> selectDefRows(const ModesFileData &data, int modeCount, QList<int> *skippedLines,
                            QList<int> *usedLines)
{
    QList<DefRow> rows;
    for (qsizetype i = 0; i < data.defLines.size(); ++i) {
        // The same test as in countDefRows and skippedLineNumbers; the three must agree, or the
        // cell count and the reported lines would not fit the rows taken.
        if (modeCount < 0 || !isUsableDefRow(data.defLines.at(i), modeCount)) {
            if (skippedLines)
                skippedLines->append(data.defLineNumbers.value(i));
            continue;
        }
        const QStringList items = splitRow(data.defLines.at(i));
        // at() is within range because the test above ensures at least 6 items.
        DefRow row{items.at(1), items.at(2), items.at(3), items.at(4), items.at(5), {}};
        // Exactly modeCount values, as the writer requires. With 2 modes a row of 9 items gives
        // items 6 and 7 and drops item 8.
        row.values = items.mid(kFirstValueItem, modeCount);
        rows.append(row);
        // Appended together with the row, so that usedLines stays parallel to the result when it
        // starts empty.
        if (usedLines)
            usedLines->append(data.defLineNumbers.value(i));
    }
    return rows;
}

qsizetype countDefRows(const ModesFileData &data, int modeCount)
{
    if (modeCount < 0)
        return 0;
    qsizetype count = 0;
    for (const QString &line : data.defLines) {
        if (isUsableDefRow(line, modeCount))
            ++count;
    }
    return count;
}

QList<int> skippedLineNumbers(const ModesFileData &data, int modeCount)
{
    QList<int> skipped = data.unknownLineNumbers;
    for (qsizetype i = 0; i < data.defLines.size(); ++i) {
        if (modeCount < 0 || !isUsableDefRow(data.defLines.at(i), modeCount))
            skipped.append(data.defLineNumbers.value(i));
    }
    std::sort(skipped.begin(), skipped.end());
    return skipped;
}

void applyToleranceRows(const ModesFileData &data, QList<DefRow> &rows,
                        QList<ToleranceProblem> *problems)
{
    if (data.toleranceLines.isEmpty())
        return;
    // One address may belong to several channel rows, and all of them get the tolerance.
    QHash<QString, QList<qsizetype>> rowsOf;
    for (qsizetype r = 0; r < rows.size(); ++r)
        rowsOf[channelAddress(rows.at(r).driver, rows.at(r).ch)].append(r);
    for (qsizetype i = 0; i < data.toleranceLines.size(); ++i) {
        const QStringList items = splitRow(data.toleranceLines.at(i));
        // value() gives an empty text for an item that a short row does not have.
        const QString address = channelAddress(items.value(4), items.value(5));
        const QString value = items.value(kToleranceValueItem);
        ToleranceProblem problem;
        problem.line = data.toleranceLineNumbers.value(i);
        problem.address = address;
        problem.value = value;
        const auto at = rowsOf.constFind(address);
        // An empty driver is refused by itself: a bare "TOLERANCE" row has an empty address, which
        // would otherwise match a channel row whose driver and channel are both empty.
        if (items.value(4).isEmpty() || at == rowsOf.cend()) {
            problem.kind = ToleranceProblem::NoChannel;
        } else if (readTolerance(value) < 0) {
            problem.kind = ToleranceProblem::BadValue;
        } else {
            // A later usable row overwrites an earlier one, while an unusable one changes nothing:
            // with 0.5 and then a negative value the channel keeps 0.5 and the second row is
            // reported.
            for (const qsizetype r : *at)
                rows[r].tolerance = value;
            continue;
        }
        if (problems)
            problems->append(problem);
    }
}

ModesFileLoad loadModesBytes(const QByteArray &bytes, int fixedColumns, qint64 maxCells)
{
    QBuffer buffer;
    buffer.setData(bytes);
    // Text mode turns "\r\n" into "\n", so that no carriage return ends up in a row's last item.
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    const ModesFileData data = readModesData(&buffer);

    ModesFileLoad load;
    load.modes = selectModes(data);
    const int modeCount = int(load.modes.size());
    // Multiplied in 64 bits, as a big file could overflow an int. 1000 usable rows with 4 fixed
    // columns and 20 modes make 24000 cells.
    load.cells = qint64(countDefRows(data, modeCount)) * (fixedColumns + modeCount);
    load.tooManyCells = load.cells > maxCells;
    // The caller still gets the modes and the cell count to report; rows, skipped lines and
    // tolerance problems stay empty.
    if (load.tooManyCells)
        return load;
    // No list of skipped lines is asked for here, since skippedLineNumbers also adds the lines of
    // unknown kind and sorts them all.
    load.rows = selectDefRows(data, modeCount, nullptr, &load.rowLines);
    load.skippedLines = skippedLineNumbers(data, modeCount);
    applyToleranceRows(data, load.rows, &load.toleranceProblems);
    return load;
}

QString channelAddress(const QString &driver, const QString &ch)
{
    // Driver "a.b" without a channel and driver "a" with channel "b" give the same address.
    // Passing both texts to one arg() call keeps a "%2" within the driver from being replaced.
    return ch.isEmpty() ? driver : QStringLiteral("%1.%2").arg(driver, ch);
}

bool isInUseValue(const QString &value)
{
    // Anything else counts as in use, an empty text and a lower-case "no" included.
    return value != QLatin1String("NO") && value != QLatin1String("Not Use");
}

QList<RepeatedAddress> repeatedAddresses(const ModesFileLoad &load)
{
    // Every address with its rows, in the order of its first row; then the ones of one row go.
    QList<RepeatedAddress> all;
    // Maps an address to its position in all. The positions hold because entries are only appended
    // until the final removal, after which the map is not used.
    QHash<QString, qsizetype> indexOf;
    for (qsizetype r = 0; r < load.rows.size(); ++r) {
        const DefRow &row = load.rows.at(r);
        const QString address = channelAddress(row.driver, row.ch);
        const int line = load.rowLines.value(r);
        const auto at = indexOf.constFind(address);
        if (at == indexOf.cend()) {
            // The size before the append is the position the new entry gets.
            indexOf.insert(address, all.size());
            all.append({address, {line}});
        } else {
            all[*at].lines.append(line);
        }
    }
    all.removeIf([](const RepeatedAddress &entry) { return entry.lines.size() < 2; });
    return all;
}

QList<NonNumberValue> nonNumberValues(const ModesFileLoad &load)
{
    QList<NonNumberValue> found;
    for (qsizetype r = 0; r < load.rows.size(); ++r) {
        const DefRow &row = load.rows.at(r);
        for (qsizetype k = 0; k < row.values.size(); ++k) {
            const QString &value = row.values.at(k);
            if (isInUseValue(value) && !readFiniteNumber(value).finite)
                found.append({load.rowLines.value(r), load.modes.value(k).name, value});
        }
    }
    return found;
}

bool isWritableItem(const QString &text)
{
    // An empty text passes, and so do quotes, which have no meaning in the format.
    for (const QChar c : text) {
        if (c == u',' || c == u'\r' || c == u'\n')
            return false;
    }
    return true;
}

QString ModesFileError::message(const QString &path) const
{
    // Added after arg() has run, so the placeholders are filled in the first part alone.
    const QString tail = QStringLiteral(" holds a comma or a line break.");
    switch (kind) {
    case None:
        return QString();
    case BadItem:
        // row and mode together tell the cases apart: no row means a mode's name or identifier, a
        // row with a mode means a value, and a row alone means one of the channel's own texts.
        if (row < 0)
            return QStringLiteral("Can't save: the %1 of mode [%2]").arg(field, modeName) + tail;
        if (mode >= 0)
            return QStringLiteral("Can't save: the value of [%1] in mode [%2]")
                       .arg(channelId, modeName) +
                   tail;
        return QStringLiteral("Can't save: the %1 of [%2]").arg(field, channelId) + tail;
    case ValueCount:
        return QStringLiteral("Can't save: [%1] does not hold one value per mode.").arg(channelId);
    case CannotWrite:
        return QStringLiteral("Can't write CSV file [%1].").arg(path);
    }
    return QString();
}

bool composeModesFile(const ModesFileContent &content, QByteArray *bytes, ModesFileError *error)
{
    if (!checkContent(content, error))
        return false;

    QString text;
    const auto writeLine = [&text](const QString &line) {
        text += line;
        text += u'\n';
    };
    writeLine(QStringLiteral("COMMENT,,,,Stars上の呼称"));
    writeLine(QStringLiteral("COMMENT,ID定義,名前/説明,グループ,ドライバ,チャンネル,モード名"));
    // The five commas close items 0 to 4 and leave item 5 empty; the comma put before each name
    // then starts item 6, where the first value of a channel row stands.
    QString modeLine = QStringLiteral("MODE_NAME,,,,,");
    QString idLine = QStringLiteral("DEF_ID,ID,Name,Group,Driver,Ch");
    for (const ModeColumn &mode : content.modes) {
        modeLine += u',' + mode.name;
        idLine += u',' + mode.id;
    }
    writeLine(modeLine);
    writeLine(idLine);

    QString previousGroup; // the group before the first row counts as empty
    for (const DefRow &row : content.defs) {
        // Groups A, A, B give "#", A, A, "#", B. The reader ignores the "#" rows, so they only
        // separate the groups for a human reader.
        if (row.group != previousGroup)
            writeLine(QStringLiteral("#"));
        previousGroup = row.group;
        QString line = kDefRow;
        for (const QString *item : {&row.id, &row.name, &row.group, &row.driver, &row.ch})
            line += u',' + *item;
        for (const QString &value : row.values)
            line += u',' + value;
        writeLine(line);
        // Three empty items after the kind put driver, channel and tolerance in items 4, 5 and 6,
        // where applyToleranceRows looks for them.
        if (!row.tolerance.isEmpty())
            writeLine(QStringLiteral("%1,,,,%2,%3,%4")
                          .arg(kToleranceRow, row.driver, row.ch, row.tolerance));
    }
    *bytes = text.toUtf8();
    return true;
}

bool saveModesFileTo(const QString &path, const ModesFileContent &content, QString *error,
                     ModesFileError *detail)
{
    ModesFileError failure;
    QByteArray bytes;
    // A refused content ends here, before any file is opened.
    bool ok = composeModesFile(content, &bytes, &failure);
    if (ok) {
        // Writes to a temporary file; if commit() is not reached or fails, the destructor discards
        // it and path keeps its old content.
        QSaveFile file(path);
        // The data is flushed before the commit on purpose: commit() closes the file
        // without noticing that the last write of its buffer failed (a full disk),
        // and would then put the cut-short file in the place of the old one.
        ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
             file.commit();
        if (!ok) {
            // A successful compose leaves failure untouched, so row and mode are still -1 here.
            failure.kind = ModesFileError::CannotWrite;
            failure.detail = file.errorString();
        }
    }
    if (!ok) {
        if (error)
            *error = failure.message(path);
        if (detail)
            *detail = failure;
    }
    return ok;
}
