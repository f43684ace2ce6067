#include "util/number.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <limits>

double readNumber(QStringView text, bool *ok)
{
    // Digits, a point, an exponent and signs only, short: what from_chars reads as
    // toDouble() does. Anything else, and whatever from_chars does not read whole
    // or reads as out of range or below the normal numbers, goes to toDouble().
    constexpr qsizetype kMaxPlain = 32;
    const qsizetype size = text.size();
    if (size > 0 && size <= kMaxPlain) {
        char bytes[kMaxPlain];
        bool plain = true;
        for (qsizetype i = 0; i < size && plain; ++i) {
            const char16_t c = text[i].unicode();
            plain = (c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || c == u'-' ||
                    c == u'+';
            bytes[i] = char(c);
        }
        // from_chars takes no plus sign: one leading plus is passed over, and a sign
        // after it is left to toDouble().
        qsizetype start = 0;
        if (plain && bytes[0] == '+') {
            start = 1;
            plain = size > 1 && bytes[1] != '+' && bytes[1] != '-';
        }
        if (plain) {
            double value = 0;
            const auto [end, error] =
                std::from_chars(bytes + start, bytes + size, value, std::chars_format::general);
            if (error == std::errc() && end == bytes + size &&
                (value == 0 || std::fabs(value) >= std::numeric_limits<double>::min())) {
                if (ok)
                    *ok = true;
                return value;
            }
        }
    }
    return text.toDouble(ok);
}

FiniteNumber readFiniteNumber(QStringView text)
{
    bool ok = false;
    const double value = readNumber(text, &ok);
    if (!ok || !std::isfinite(value))
        return {};
    return {value, true};
}

bool sameFiniteNumber(QStringView a, QStringView b)
{
    return sameFiniteNumber(readFiniteNumber(a), readFiniteNumber(b));
}

bool withinTolerance(QStringView a, QStringView b, double tolerance)
{
    return withinTolerance(readFiniteNumber(a), readFiniteNumber(b), tolerance);
}

double readTolerance(QStringView text)
{
    const FiniteNumber number = readFiniteNumber(text);
    return number.finite && number.value >= 0 ? number.value : kNoTolerance;
}
