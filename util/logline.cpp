/*
 * Formats log stamps and default log names from the local time, and appends lines through a file
 * that is open only during the call.
 */
#include "util/logline.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>

QString stampedLogLine(const QString &msg)
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yy/MM/dd hh:mm:ss.zzz: ")) + msg;
}

QString defaultLogFileName()
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd-hhmmss"));
    return QDir(QDir::currentPath()).absoluteFilePath(QStringLiteral("log-%1.dat").arg(stamp));
}

void appendLogLine(const QString &fileName, const QString &line)
{
    // An empty name would make Qt warn.
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    // Declared after the file, so it is destroyed first and flushes its buffer while the file is
    // still open.
    QTextStream out(&file);
    out << line << '\n';
}
