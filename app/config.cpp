#include "app/config.h"

#include "util/boundedfile.h"
#include "util/lineutil.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QTextStream>

Config config;

namespace {

const QString kCommentKey = QStringLiteral("%COMMENT");
const QString kIncludeKey = QStringLiteral("INCLUDE");
// Far beyond any real configuration; a device or a mistaken name stops here.
constexpr qint64 kMaxConfigFileBytes = 16 * kMiB;
constexpr QChar kOptionMark = u'-';

bool isOption(const QString &arg)
{
    return arg.startsWith(kOptionMark);
}

// A negative number such as -5 or -.5 is a value, not a new option.
bool looksNumeric(const QString &arg)
{
    return arg.size() > 1 && (arg.at(1) == u'.' || arg.at(1).isNumber());
}

} // namespace

void Config::readArgs(int argc, char **argv)
{
    if (!argv)
        return;
    const auto arg = [argv](int i) { return QString::fromUtf8(argv[i]); };

    int i = 0;
    while (i < argc) {
        const QString option = arg(i);
        if (!isOption(option)) {
            ++i;
            continue;
        }
        QString value;
        // "-c=FILE" is "-c FILE"; the value runs to the end of the argument.
        const qsizetype equals = option.indexOf(u'=');
        if (equals > 0) {
            addEntry(option.left(equals), option.mid(equals + 1));
            ++i;
            continue;
        }
        if (i + 1 < argc) {
            const QString next = arg(i + 1);
            if (!isOption(next) || looksNumeric(next))
                value = next;
        }
        // Words after the value are dropped; the next "-" argument starts a new option
        // even when it was just taken as this option's value.
        int j = i + 1;
        while (j < argc && !isOption(arg(j)))
            ++j;
        addEntry(option, value);
        i = j;
    }
}

bool Config::readFile(const QString &fileName)
{
    const bool outermost = readingFiles.isEmpty();
    if (outermost) {
        includedFiles = 0;
        includeLimitReported = false;
    } else if (includedFiles >= kMaxIncludedFiles) {
        if (!includeLimitReported) {
            qDebug().noquote() << "Config include limit of" << kMaxIncludedFiles
                               << "files reached, further includes ignored:" << fileName;
            includeLimitReported = true;
        }
        return false;
    }
    // A name holding a NUL cannot name a file. An open would take the file named by its
    // first part, while the cycle check below sees no file at all, so a file could
    // include itself again and again.
    if (fileName.contains(QChar(0))) {
        qDebug().noquote() << QStringLiteral("Can't open config file : ") + fileName;
        return false;
    }
    const QString canonical = QFileInfo(fileName).canonicalFilePath();
    if (!canonical.isEmpty() && readingFiles.contains(canonical)) {
        qDebug().noquote() << "Config file already being read, not included again:" << fileName;
        return false;
    }
    if (readingFiles.size() >= kMaxIncludeDepth) {
        qDebug().noquote() << "Config include depth limit reached, not included:" << fileName;
        return false;
    }

    // Only a regular file within the bound: a FIFO or a device would hold every start.
    const FileRead read = readRegularFile(fileName, kMaxConfigFileBytes);
    if (!read.ok()) {
        qDebug().noquote() << QStringLiteral("Can't open config file : ") + fileName;
        if (read.refused())
            qDebug().noquote() << QStringLiteral("Reason: ") + read.reason(kMaxConfigFileBytes);
        return false;
    }
    if (!outermost)
        ++includedFiles;

    QBuffer file;
    file.setData(read.bytes);
    file.open(QIODevice::ReadOnly | QIODevice::Text);

    readingFiles.append(canonical);
    bool inCommentBlock = false;
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line)) {
        line = removeComment(line);
        if (isBlankLine(line))
            continue;
        QString key;
        QString value;
        takeItem(takeItem(line, key), value);
        const QString upperKey = key.toUpper();

        if (upperKey == kCommentKey) {
            inCommentBlock = value.toInt(nullptr, 10) == 1;
            continue;
        }
        if (inCommentBlock)
            continue;
        if (upperKey == kIncludeKey) {
            readFile(value);
            continue;
        }
        addEntry(key, value);
    }
    readingFiles.removeLast();
    return true;
}

void Config::addEntry(const QString &key, const QString &value)
{
    const qsizetype exact = keys.indexOf(key);
    if (exact >= 0) {
        values[exact] = value;
    } else {
        keys.append(key);
        values.append(value);
    }

    const QString upper = key.toUpper();
    const qsizetype folded = upperKeys.indexOf(upper);
    if (folded >= 0) {
        upperValues[folded] = value;
    } else {
        upperKeys.append(upper);
        upperValues.append(value);
    }
}

QString Config::get(const QString &key, const QString &defaultValue) const
{
    const qsizetype i = upperKeys.indexOf(key.toUpper());
    return i >= 0 ? upperValues.at(i) : defaultValue;
}

QString Config::getExact(const QString &key, const QString &defaultValue) const
{
    const qsizetype i = keys.indexOf(key);
    return i >= 0 ? values.at(i) : defaultValue;
}

bool Config::has(const QString &key) const
{
    return upperKeys.contains(key.toUpper());
}

bool Config::hasExact(const QString &key) const
{
    return keys.contains(key);
}
