#include "log/logarea.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>

LogArea::LogArea(QWidget *parent, int maxBlocks) : QFrame(parent, Qt::WindowFlags())
{
    setupUi(this);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd-hhmmss"));
    LogFileName->setText(
        QDir(QDir::currentPath()).absoluteFilePath(QStringLiteral("log-%1.dat").arg(stamp)));
    LogDisp->document()->setMaximumBlockCount(maxBlocks);
}

void LogArea::log(const QString &msg, const QColor &c)
{
    const QString line =
        QDateTime::currentDateTime().toString(QStringLiteral("yy/MM/dd hh:mm:ss.zzz: ")) + msg;

    LogDisp->setTextColor(c);
    LogDisp->insertPlainText(line + QLatin1Char('\n'));
    if (KeepAtEnd->isChecked())
        LogDisp->moveCursor(QTextCursor::End);

    if (IsWriteTo->isChecked()) {
        // Opened per line so that a new name in the field takes effect at the next line.
        // An empty name would make Qt warn; a file that cannot be opened is skipped silently.
        const QString name = LogFileName->text();
        QFile file(name);
        if (!name.isEmpty() && file.open(QIODevice::Append | QIODevice::Text)) {
            QTextStream out(&file);
            out << line << '\n';
        }
    }
}

void LogArea::vlog(const QString &msg, const QColor &c)
{
    if (Verbose->isChecked())
        log(msg, c);
}
