/*
 * Cuts text lines into parts without keeping any state between calls. The two item readers hand
 * out one item through a reference and return the rest of the text, which the caller passes in
 * again for the next item. Comments are not recognised by the item readers, so a line that may
 * hold one has to go through splitComment or removeComment first.
 */
#include "util/lineutil.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr QChar kQuote = u'"';
constexpr QChar kApostrophe = u'\'';
constexpr QChar kCommentMark = u'#';
constexpr QChar kComma = u',';

// The six ASCII characters of the regular-expression class \s.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

} // namespace

// Splits at the first mark outside quotes and drops the mark: a "b#c" #d returns a "b#c" with its
// trailing space, and comment becomes d. Without such a mark, comment keeps the value the caller
// gave it.
QString splitComment(const QString &line, QString &comment)
{
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Double quote and apostrophe share one flag on purpose: they are not paired by kind.
        if (c == kQuote || c == kApostrophe) {
            inQuotes = !inQuotes;
        } else if (c == kCommentMark && !inQuotes) {
            comment = line.mid(i + 1);
            return line.left(i);
        }
    }
    return line;
}

QString removeComment(const QString &line)
{
    QString ignored;
    return splitComment(line, ignored);
}

bool isBlankLine(const QString &line)
{
    return removeComment(line).simplified().isEmpty();
}

// The rest starts right behind the item, its white space included, which the next call skips: from
// "a b" c the item is a b and the rest is a space and c.
QString takeItem(const QString &text, QString &item)
{
    qsizetype start = 0;
    while (start < text.size() && isSpace(text.at(start)))
        ++start;
    if (start == text.size()) {
        item.clear();
        return QString();
    }

    if (text.at(start) == kQuote) {
        const qsizetype close = text.indexOf(kQuote, start + 1);
        if (close < 0) {
            qDebug().noquote()
                << QStringLiteral(
                       "In a line [%1] item is started from quote but not ended by quote")
                       .arg(text);
            // An unclosed quote takes everything to the end of the text as the item.
            item = text.mid(start + 1);
            return QString();
        }
        item = text.mid(start + 1, close - start - 1);
        return text.mid(close + 1);
    }

    qsizetype end = start;
    while (end < text.size() && !isSpace(text.at(end)))
        ++end;
    item = text.mid(start, end - start);
    if (item.endsWith(kQuote)) {
        qDebug().noquote()
            << QStringLiteral("In a line [%1] item is started from not quote but ended by quote")
                   .arg(text);
    }
    return text.mid(end);
}

// White space is kept, and a quote counts only as the first character. From "a""b",c the item is
// a"b and the rest is c.
QString takeCsvItem(const QString &text, QString &item)
{
    if (text.startsWith(kComma)) {
        item.clear();
        return text.mid(1);
    }
    if (!text.startsWith(kQuote)) {
        const qsizetype comma = text.indexOf(kComma);
        if (comma < 0) {
            item = text;
            return QString();
        }
        item = text.left(comma);
        return text.mid(comma + 1);
    }

    item.clear();
    bool pendingQuote = false;
    qsizetype i = 1;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!pendingQuote) {
            if (c == kQuote)
                pendingQuote = true;
            else
                item.append(c);
        } else if (c == kQuote) {
            item.append(kQuote); // a doubled quote stands for one quote
            pendingQuote = false;
        } else {
            break; // the closing quote was the previous character
        }
    }
    // Reached when the closing quote is the last character and also when none was found; either
    // way nothing is left.
    if (i >= text.size())
        return QString();
    // Text between the closing quote and the next comma is dropped: "a"x,b leaves b.
    const qsizetype comma = text.indexOf(kComma, i);
    return comma < 0 ? QString() : text.mid(comma + 1);
}

QString fileNameWithSuffix(const QString &fileName, const QString &suffix, bool keepOwnSuffix,
                           bool absolute)
{
    const QFileInfo info(fileName);
    QString own = info.suffix();
    if (own.isEmpty())
        own = suffix;
    const QString used = keepOwnSuffix ? own : suffix;
    // Only the last suffix is replaced: a.b.txt with suffix dat becomes a.b.dat, or stays a.b.txt
    // when keepOwnSuffix is set.
    const QString name = info.completeBaseName() + u'.' + used;
    if (!absolute)
        return name;
    return QDir(info.absolutePath()).filePath(name);
}

QString echoText(const QString &text)
{
    if (text.size() <= kMaxEchoChars)
        return text;
    qsizetype keep = kMaxEchoChars;
    // A high surrogate as the last kept character would lose its other half, so the cut moves to
    // 199.
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QStringLiteral("...");
}
