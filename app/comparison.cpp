/*
 * Matches two lists of channels by address and turns the result into rows, counts and texts.
 * modeSide(), currentSide() and loadSide() bring the grid, the machine's values and a loaded file
 * into one form, so that compareChannels() needs a single rule for them. The text functions only
 * format what it returns. useDifferencesAsToBe() stands apart: it asks the channels directly
 * instead of taking a Comparison, and it changes them.
 */
#include "app/comparison.h"

#include "app/changeplan.h"
#include "modes/def.h"
#include "util/number.h"
#include "util/updatebatch.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <cmath>

namespace {

// Free functions have no class to supply a translation context, so it is named here. Translations
// are looked up under this string; renaming it would lose them.
QString tr(const char *text)
{
    return QCoreApplication::translate("Comparison", text);
}

} // namespace

// For example, a holds X 0.5 and Y 1, b holds X 1.2 and Z 3, all in use, with a tolerance well
// below 0.7. The rows are X differing by 0.7, Y only in a, Z only in b; compared and differing are
// 3, matching is 0 and largest is 0, the index of X.
Comparison compareChannels(const QList<CompareChannel> &a, const QList<CompareChannel> &b)
{
    Comparison result;
    QHash<QString, int> firstInB;
    for (int i = 0; i < b.size(); ++i) {
        if (!firstInB.contains(b.at(i).address))
            firstInB.insert(b.at(i).address, i);
    }
    QSet<QString> listed;

    for (const CompareChannel &left : a) {
        listed.insert(left.address);
        ComparisonRow row;
        row.address = left.address;
        row.a = left.value;
        const int j = firstInB.value(left.address, -1);
        if (j < 0) {
            row.kind = left.inUse ? ComparisonRow::OnlyInA : ComparisonRow::NotInUse;
        } else {
            const CompareChannel &right = b.at(j);
            row.b = right.value;
            const FiniteNumber x = readFiniteNumber(left.value);
            const FiniteNumber y = readFiniteNumber(right.value);
            // Set before use is considered, so a row not in use can still show a difference; the
            // count below passes over it.
            if (x.finite && y.finite)
                row.delta = y.value - x.value;
            if (!left.inUse || !right.inUse)
                row.kind = ComparisonRow::NotInUse;
            else if (withinTolerance(left.value, right.value, left.tolerance))
                row.kind = ComparisonRow::Match;
            else
                row.kind = ComparisonRow::Differ;
        }
        result.rows.append(row);
    }
    for (const CompareChannel &right : b) {
        if (listed.contains(right.address))
            continue;
        // Also keeps a later row of the same address in b from being listed again.
        listed.insert(right.address);
        ComparisonRow row;
        row.address = right.address;
        row.b = right.value;
        row.kind = right.inUse ? ComparisonRow::OnlyInB : ComparisonRow::NotInUse;
        result.rows.append(row);
    }

    // Below any magnitude, so the first differing row with a delta is taken even if that is 0. The
    // strict comparison keeps the earlier of two equal ones.
    double largest = -1;
    for (int i = 0; i < result.rows.size(); ++i) {
        const ComparisonRow &row = result.rows.at(i);
        if (row.kind == ComparisonRow::NotInUse)
            continue;
        ++result.compared;
        if (row.kind == ComparisonRow::Match) {
            ++result.matching;
            continue;
        }
        ++result.differing;
        if (row.delta && std::fabs(*row.delta) > largest) {
            largest = std::fabs(*row.delta);
            result.largest = i;
        }
    }
    return result;
}

QList<CompareChannel> modeSide(const QList<Def *> &defs, int mode)
{
    QList<CompareChannel> side;
    side.reserve(defs.size());
    for (const Def *def : defs) {
        // Tested before usedInMode() is asked, so an index out of range never reaches it. The
        // channel is still listed, which makes it "not in use" rather than "only in" the other
        // side.
        const bool has = mode >= 0 && mode < def->modeCount();
        side.append({def->address, has ? def->modeText(mode) : QString(),
                     has && def->usedInMode(mode), def->matchTolerance()});
    }
    return side;
}

QList<CompareChannel> currentSide(const QList<Def *> &defs)
{
    QList<CompareChannel> side;
    side.reserve(defs.size());
    for (const Def *def : defs)
        side.append({def->address, def->currentText(), true, def->matchTolerance()});
    return side;
}

QList<CompareChannel> loadSide(const ModesFileLoad &load, int mode)
{
    QList<CompareChannel> side;
    side.reserve(load.rows.size());
    for (const DefRow &row : load.rows) {
        // value() gives an empty string for an index out of range, so a short row needs no check
        // before this.
        const QString value = row.values.value(mode);
        const bool has = mode >= 0 && mode < row.values.size();
        side.append(
            {channelAddress(row.driver, row.ch), value, has && isInUseValue(value), kNoTolerance});
    }
    return side;
}

QString machineTitle(const QString &mode)
{
    return tr("%1 against the machine").arg(mode);
}

QString modeTitle(const QString &mode, const QString &other)
{
    return tr("%1 against %2").arg(mode, other);
}

QString fileTitle(const QString &mode, const QString &file, const QString &otherFile)
{
    return tr("%1 of %2 against %3").arg(mode, file, otherFile);
}

QString deltaText(double delta)
{
    // Six significant digits hide the rounding of binary fractions: 0.3 - 0.1 is
    // 0.19999999999999998 and reads 0.2.
    return QString::number(delta, 'g', 6);
}

QString comparisonSummary(const QString &title, const Comparison &comparison)
{
    // Singular forms where a count is one; the Japanese has none.
    const bool one = comparison.compared == 1;
    // Two counts choose the form: compared decides between "channel" and "channels", differing
    // between "differs" and "differ". Whole sentences are translated, not parts, since word order
    // varies by language.
    const QString counts =
        (comparison.differing == 1 ? (one ? tr("%1: %2 of %3 channel matches, %4 differs")
                                          : tr("%1: %2 of %3 channels match, %4 differs"))
                                   : (one ? tr("%1: %2 of %3 channel matches, %4 differ")
                                          : tr("%1: %2 of %3 channels match, %4 differ")))
            .arg(title)
            .arg(comparison.matching)
            .arg(comparison.compared)
            .arg(comparison.differing);
    if (comparison.largest < 0)
        return tr("%1.").arg(counts);
    const ComparisonRow &row = comparison.rows.at(comparison.largest);
    // The delta is present here because compareChannels() points largest only at rows that have
    // one.
    return counts + tr(", largest Δ %1 at %2.").arg(deltaText(*row.delta), row.address);
}

QString rowVerdict(const ComparisonRow &row, const QString &nameA, const QString &nameB)
{
    switch (row.kind) {
    case ComparisonRow::Match:
        return tr("match");
    case ComparisonRow::Differ:
        return tr("differs");
    case ComparisonRow::OnlyInA:
        return tr("only in %1").arg(nameA);
    case ComparisonRow::OnlyInB:
        return tr("only in %1").arg(nameB);
    case ComparisonRow::NotInUse:
        break;
    }
    return tr("not in use");
}

QString rowLine(const ComparisonRow &row, const QString &nameA, const QString &nameB)
{
    // A side that lacks the channel leaves its place empty, as in "A.x: 0.5 / , only in
    // modes.csv".
    QString line = QStringLiteral("%1: %2 / %3").arg(row.address, row.a, row.b);
    if (row.delta)
        line += QStringLiteral(", Δ ") + deltaText(*row.delta);
    return line + QStringLiteral(", ") + rowVerdict(row, nameA, nameB);
}

QString modeOnlyInText(const QString &mode, const QString &file)
{
    return tr("Mode %1 is only in %2.").arg(mode, file);
}

// With a High, Low and b Low, Park, both is Low, onlyInA is High and onlyInB is Park. Names must
// agree in case.
ModePairs pairModes(const QStringList &a, const QStringList &b)
{
    ModePairs pairs;
    for (const QString &name : a)
        (b.contains(name) ? pairs.both : pairs.onlyInA).append(name);
    for (const QString &name : b) {
        if (!a.contains(name))
            pairs.onlyInB.append(name);
    }
    return pairs;
}

int useDifferencesAsToBe(const QList<Def *> &defs, int mode)
{
    int taken = 0;
    // Every to-be cell changes: the views are told once.
    const UpdateBatch batch;
    for (Def *def : defs) {
        // The grid's own rule, as the mode cell's colour shows it.
        const bool differs = def->usedInMode(mode) && !def->matchesMode(mode);
        // Cells of channels that already match are overwritten too, so targets typed earlier do
        // not survive. The decision uses the values at this moment, which may have moved since a
        // comparison was shown.
        def->setToBeText(differs ? def->modeText(mode) : kLeaveAloneText);
        taken += differs;
    }
    return taken;
}
