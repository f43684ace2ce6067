// The mode definition file reader on any bytes, read the way the main window
// reads a file (a device in text mode). Every channel row holds one value per
// mode, and whatever the writer accepts reads back as the same modes and rows.

#include "fuzz/fuzzsupport.h"
#include "modes/modesfile.h"

#include <QBuffer>

#include <algorithm>

namespace {

ModesFileData readBytes(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    return readModesData(&buffer);
}

bool sameModes(const QList<ModeColumn> &x, const QList<ModeColumn> &y)
{
    if (x.size() != y.size())
        return false;
    for (qsizetype i = 0; i < x.size(); ++i) {
        if (x.at(i).name != y.at(i).name || x.at(i).id != y.at(i).id)
            return false;
    }
    return true;
}

bool sameRows(const QList<DefRow> &x, const QList<DefRow> &y)
{
    if (x.size() != y.size())
        return false;
    for (qsizetype i = 0; i < x.size(); ++i) {
        const DefRow &a = x.at(i);
        const DefRow &b = y.at(i);
        if (a.id != b.id || a.name != b.name || a.group != b.group || a.driver != b.driver ||
            a.ch != b.ch || a.values != b.values)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ModesFileData file = readBytes(fuzz::bytes(data, size));
    FUZZ_CHECK(!file.modeLine.isEmpty() && !file.idLine.isEmpty());
    const QList<ModeColumn> modes = selectModes(file);
    for (const ModeColumn &mode : modes)
        FUZZ_CHECK(!mode.name.isEmpty());
    const QList<DefRow> rows = selectDefRows(file, int(modes.size()));
    for (const DefRow &row : rows)
        FUZZ_CHECK(row.values.size() == modes.size());
    FUZZ_CHECK(rows.size() <= file.defLines.size());
    // The count that bounds the grid is the count of rows a load makes, and every
    // channel row is either made or reported as skipped.
    FUZZ_CHECK(countDefRows(file, int(modes.size())) == rows.size());
    QList<int> skippedDefs;
    FUZZ_CHECK(selectDefRows(file, int(modes.size()), &skippedDefs).size() == rows.size());
    FUZZ_CHECK(rows.size() + skippedDefs.size() == file.defLines.size());
    const QList<int> skipped = skippedLineNumbers(file, int(modes.size()));
    FUZZ_CHECK(skipped.size() == skippedDefs.size() + file.unknownLineNumbers.size());
    FUZZ_CHECK(std::is_sorted(skipped.begin(), skipped.end()));
    // The window's load makes the same of the bytes, or refuses them whole.
    const QByteArray input = fuzz::bytes(data, size);
    const ModesFileLoad load = loadModesBytes(input, 7, qint64(1) << 40);
    FUZZ_CHECK(!load.tooManyCells && sameModes(load.modes, modes) && sameRows(load.rows, rows));
    FUZZ_CHECK(load.skippedLines == skipped);
    // Every channel knows its line, and the findings of a load name only those lines.
    FUZZ_CHECK(load.rowLines.size() == load.rows.size());
    FUZZ_CHECK(std::is_sorted(load.rowLines.begin(), load.rowLines.end()));
    for (const RepeatedAddress &entry : repeatedAddresses(load)) {
        FUZZ_CHECK(entry.lines.size() >= 2);
        for (int line : entry.lines)
            FUZZ_CHECK(load.rowLines.contains(line) && !skipped.contains(line));
    }
    for (const NonNumberValue &value : nonNumberValues(load))
        FUZZ_CHECK(load.rowLines.contains(value.line) && isInUseValue(value.value));
    FUZZ_CHECK(load.cells == qint64(rows.size()) * (7 + modes.size()));
    const ModesFileLoad refused = loadModesBytes(input, 7, load.cells - 1);
    FUZZ_CHECK(load.cells == 0 || (refused.tooManyCells && refused.rows.isEmpty()));
    // Fewer modes never make a row unusable.
    FUZZ_CHECK(selectDefRows(file, 0).size() >= rows.size());

    QByteArray written;
    ModesFileError error;
    if (!composeModesFile({modes, rows}, &written, &error)) {
        FUZZ_CHECK(error.kind == ModesFileError::BadItem);
        FUZZ_CHECK(!error.message().isEmpty());
        return 0;
    }
    const ModesFileData again = readBytes(written);
    const QList<ModeColumn> modesAgain = selectModes(again);
    FUZZ_CHECK(sameModes(modes, modesAgain));
    FUZZ_CHECK(sameRows(rows, selectDefRows(again, int(modesAgain.size()))));
    return 0;
}
