#pragma once

// Pure helpers on QString shared by the line-oriented readers: comment removal,
// blank-line test, white-space items (optionally double-quoted), comma items and
// the file-name suffix rule used when saving. Malformed quoting is reported only
// through qDebug; the functions never fail.

#include <QString>

QString splitComment(const QString &line, QString &comment);
QString removeComment(const QString &line);
bool isBlankLine(const QString &line);
QString takeItem(const QString &text, QString &item);
QString takeCsvItem(const QString &text, QString &item);
QString fileNameWithSuffix(const QString &fileName, const QString &suffix, bool keepOwnSuffix,
                           bool absolute);
