#pragma once

// A comparison of one mode with something it should agree with: the machine's
// current values, another mode of the grid, or the same mode of another mode file.
// Pure functions over plain values, so that the dialog, the command line and the
// tests share one rule. Qt Core only.

#include "modes/modesfile.h"

#include "util/number.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Def;

// One channel of one side of a comparison.
struct CompareChannel
{
    QString address;
    QString value;
    // Not used in the mode ("NO", "Not Use"): not compared.
    bool inUse = true;
    // Its values match within it (withinTolerance, the grid's rule).
    double tolerance = kNoTolerance;
};

struct ComparisonRow
{
    enum Kind {
        Match,
        Differ,
        OnlyInA,  // the channel is only on the first side
        OnlyInB,  // the channel is only on the second side
        NotInUse, // not used on one side or both: not compared
    };
    QString address;
    QString a;
    QString b;
    // b - a, where both are finite numbers.
    std::optional<double> delta;
    Kind kind = Match;

    bool isDifference() const { return kind == Differ || kind == OnlyInA || kind == OnlyInB; }
};

struct Comparison
{
    QList<ComparisonRow> rows;
    // Channels compared: matching plus differing (values or only on one side); those
    // not in use are not counted.
    int compared = 0;
    int matching = 0;
    int differing = 0;
    // The differing row with the largest |delta|, -1 when no differing row has one.
    int largest = -1;

    bool allMatch() const { return differing == 0; }
};

// Channels matched by address (the first of a side's rows of an address): rows in the
// first side's order, then the channels only on the second side in its order. The
// tolerance is the first side's.
Comparison compareChannels(const QList<CompareChannel> &a, const QList<CompareChannel> &b);

// The sides of a comparison, from the grid's channels and from a mode file's load.
// A mode the channels or the load has no value of gives the channel as not in use.
QList<CompareChannel> modeSide(const QList<Def *> &defs, int mode);
QList<CompareChannel> currentSide(const QList<Def *> &defs);
QList<CompareChannel> loadSide(const ModesFileLoad &load, int mode);

// "High against the machine", "High against Low", "High of modes.csv against other.csv".
QString machineTitle(const QString &mode);
QString modeTitle(const QString &mode, const QString &other);
QString fileTitle(const QString &mode, const QString &file, const QString &otherFile);

// "High against the machine: 14 of 17 channels match, 3 differ, largest Δ 0.7 at
// SlitDrv.Width." — without the largest Δ when no differing channel has one.
QString comparisonSummary(const QString &title, const Comparison &comparison);

// A number as the comparison shows a value's difference.
QString deltaText(double delta);

// What a row's last column says: "match", "differs", "only in modes.csv",
// "only in other.csv", "not in use".
QString rowVerdict(const ComparisonRow &row, const QString &nameA, const QString &nameB);

// One line per row for the command line: "SlitDrv.Width: 0.5 / 1.2, Δ 0.7, differs".
QString rowLine(const ComparisonRow &row, const QString &nameA, const QString &nameB);

// A mode of one file that the other lacks: "Mode Low is only in modes.csv."
QString modeOnlyInText(const QString &mode, const QString &file);

// The modes of two files matched by name: the names in both (in the first file's
// order), and those of each that the other lacks.
struct ModePairs
{
    QStringList both;
    QStringList onlyInA;
    QStringList onlyInB;
};
ModePairs pairModes(const QStringList &a, const QStringList &b);

// From a comparison of mode with the machine: the mode's value into the to-be cell of
// every channel that differs, "--" into every other one. The number of channels given
// the mode's value.
int useDifferencesAsToBe(const QList<Def *> &defs, int mode);
