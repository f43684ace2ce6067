/*
 * Turns a mode file into parallel lists of mode names and IDs plus one row of values per channel.
 * One pass sorts the lines by their first item; the rows are cut afterwards, because their width
 * depends on the number of modes. findSimMode() then turns a user's text into an index that fits
 * the names, the IDs and the values of a row.
 */
#include "sim/simmodes.h"

#include "util/lineutil.h"

#include <QFile>
#include <QTextStream>

namespace {

constexpr qsizetype kFirstModeItem = 6;
constexpr qsizetype kDriverItem = 4;
constexpr qsizetype kChItem = 5;

} // namespace

bool readSimModes(const QString &fileName, SimModes &modes, QString &error)
{
    modes = SimModes();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot open mode file %1: %2").arg(fileName, file.errorString());
        return false;
    }

    QString modeLine;
    QString idLine;
    QStringList defLines;
    QTextStream in(&file);
    // A later MODE_NAME or DEF_ID line replaces an earlier one, while DEF lines add up.
    while (!in.atEnd()) {
        const QString line = in.readLine();
        QString first;
        takeCsvItem(line, first);
        first = first.toUpper();
        if (first == QLatin1String("MODE_NAME"))
            modeLine = line;
        else if (first == QLatin1String("DEF_ID"))
            idLine = line;
        else if (first == QLatin1String("DEF"))
            defLines.append(line);
    }

    const QStringList names = modeLine.split(u',', Qt::KeepEmptyParts);
    const QStringList ids = idLine.split(u',', Qt::KeepEmptyParts);
    for (qsizetype j = 1; j < names.size(); ++j) {
        if (!names.at(j).isEmpty() && j < ids.size()) {
            modes.modeNames.append(names.at(j));
            modes.modeIds.append(ids.at(j));
        }
    }

    const qsizetype modeCount = modes.modeNames.size();
    for (const QString &line : std::as_const(defLines)) {
        const QStringList items = line.split(u',', Qt::KeepEmptyParts);
        // With 2 modes a row needs 6 + 2 = 8 items, so mid(6, 2) below yields one value per mode;
        // shorter rows are left out.
        if (items.first().toUpper() != QLatin1String("DEF") ||
            items.size() < kFirstModeItem + modeCount)
            continue;
        SimChannelRow row;
        row.driver = items.at(kDriverItem);
        row.ch = items.at(kChItem);
        row.values = items.mid(kFirstModeItem, modeCount);
        modes.rows.append(row);
    }
    return true;
}

int findSimMode(const SimModes &modes, const QString &text)
{
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    // A number is final: out of range gives -1, even if a mode bears that number as its name.
    if (isNumber)
        return number >= 0 && number < modes.modeNames.size() ? number : -1;
    const qsizetype byName = modes.modeNames.indexOf(text);
    if (byName >= 0)
        return static_cast<int>(byName);
    return static_cast<int>(modes.modeIds.indexOf(text));
}
