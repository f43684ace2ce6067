#pragma once

// Reads a text as a number exactly as QString::toDouble() does (ok false for a text
// that is none), faster for the plain decimal texts that devices send and cells hold:
// toDouble() copies the text into a byte buffer and through the locale's rules at
// every call, and a change reads each channel's values several times.

#include <QStringView>

double readNumber(QStringView text, bool *ok = nullptr);

// A text read for comparing values: finite is false for a text that is not a
// number, and for inf, nan and numbers out of range, which no device holds.
struct FiniteNumber
{
    double value = 0;
    bool finite = false;
};

FiniteNumber readFiniteNumber(QStringView text);

// The one rule by which values match (a channel's value and a mode's, a to-be
// value and what the device reports): both finite numbers, numerically equal.
inline bool sameFiniteNumber(FiniteNumber a, FiniteNumber b)
{
    return a.finite && b.finite && a.value == b.value;
}
bool sameFiniteNumber(QStringView a, QStringView b);

// A channel's tolerance: the absolute distance within which its values match.
// Negative for none, where sameFiniteNumber's equality stands.
constexpr double kNoTolerance = -1;

// The same rule under a tolerance: both finite numbers, |a - b| <= tolerance; with
// no tolerance, numerically equal.
inline bool withinTolerance(FiniteNumber a, FiniteNumber b, double tolerance)
{
    if (tolerance < 0)
        return sameFiniteNumber(a, b);
    return a.finite && b.finite &&
           (a.value > b.value ? a.value - b.value : b.value - a.value) <= tolerance;
}
bool withinTolerance(QStringView a, QStringView b, double tolerance);

// A tolerance as written (a TOLERANCE row, MATCH_TOLERANCE, a typed cell): a finite
// number >= 0; kNoTolerance for anything else, the empty text included.
double readTolerance(QStringView text);
