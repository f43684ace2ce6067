#pragma once

// Reads a text as a number exactly as QString::toDouble() does (ok false for a text
// that is none), faster for the plain decimal texts that devices send and cells hold:
// toDouble() copies the text into a byte buffer and through the locale's rules at
// every call, and a change reads each channel's values several times.

#include <QStringView>

double readNumber(QStringView text, bool *ok = nullptr);
