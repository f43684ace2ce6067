#pragma once

// Pure helpers on QString shared by the line-oriented readers: comment removal,
// blank-line test, white-space items (optionally double-quoted), comma items and
// the file-name suffix rule used when saving, and the cut of what an answer echoes. Malformed
// quoting is reported only through qDebug; the functions never fail.

#include <QString>

QString splitComment(const QString &line, QString &comment);
QString removeComment(const QString &line);
bool isBlankLine(const QString &line);
QString takeItem(const QString &text, QString &item);
QString takeCsvItem(const QString &text, QString &item);
QString fileNameWithSuffix(const QString &fileName, const QString &suffix, bool keepOwnSuffix,
                           bool absolute);

// The most of a received text that an answer repeats: a whole line of the relay
// echoed back would make an answer longer than the relay takes.
constexpr qsizetype kMaxEchoChars = 200;
// text, or its first kMaxEchoChars characters and "..." (the wire is Latin-1, which
// has no ellipsis character). A character outside the basic plane is not split.
QString echoText(const QString &text);
