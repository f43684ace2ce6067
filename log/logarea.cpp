#include "log/logarea.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextStream>

LogArea::LogArea(QWidget *parent, int maxBlocks) : QFrame(parent, Qt::WindowFlags())
{
    setupUi(this);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd-hhmmss"));
    LogFileName->setText(
        QDir(QDir::currentPath()).absoluteFilePath(QStringLiteral("log-%1.dat").arg(stamp)));
    LogDisp->document()->setMaximumBlockCount(maxBlocks);
    connect(Verbose, &QCheckBox::toggled, this, &LogArea::verboseChanged);
}

void LogArea::setWriteToFile(bool on)
{
    IsWriteTo->setChecked(on);
}

void LogArea::setLogFileName(const QString &name)
{
    // An empty name stays empty: it writes nothing, where the directory's name would
    // be tried as a file at every line.
    LogFileName->setText(name.isEmpty() ? name : QDir::current().absoluteFilePath(name));
}

QString LogArea::stamped(const QString &msg)
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yy/MM/dd hh:mm:ss.zzz: ")) + msg;
}

void LogArea::log(const QString &msg, const QColor &c)
{
    const QString line = stamped(msg);

    appendToView(line, c);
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

// New lines go to the end of the document, never to the operator's cursor: a line
// inserted there would replace the text selected for copying.
void LogArea::appendToView(const QString &line, const QColor &c)
{
    QTextDocument *document = LogDisp->document();
    const QTextCursor before = LogDisp->textCursor();
    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    // A cursor or selection edge at the end would be carried along by the insertion;
    // this one stays and follows only the lines dropped at the block limit.
    QTextCursor oldEnd = end;
    oldEnd.setKeepPositionOnInsert(true);
    const bool anchorAtEnd = before.anchor() == end.position();
    const bool positionAtEnd = before.position() == end.position();

    QTextCharFormat format;
    format.setForeground(c);
    end.insertText(line + QLatin1Char('\n'), format);

    const bool follow = KeepAtEnd->isChecked();
    if (follow && !before.hasSelection()) {
        LogDisp->moveCursor(QTextCursor::End);
        return;
    }
    QScrollBar *vertical = LogDisp->verticalScrollBar();
    if (anchorAtEnd || positionAtEnd) {
        const QTextCursor moved = LogDisp->textCursor();
        QTextCursor kept(document);
        kept.setPosition(anchorAtEnd ? oldEnd.position() : moved.anchor());
        kept.setPosition(positionAtEnd ? oldEnd.position() : moved.position(),
                         QTextCursor::KeepAnchor);
        QScrollBar *horizontal = LogDisp->horizontalScrollBar();
        const int v = vertical->value();
        const int h = horizontal->value();
        // Setting the cursor scrolls to it; the view stays where the operator left it.
        LogDisp->setTextCursor(kept);
        vertical->setValue(v);
        horizontal->setValue(h);
    }
    if (follow) {
        // Lays out the new lines now, so that the scroll range includes them.
        document->documentLayout()->documentSize();
        vertical->setValue(vertical->maximum());
    }
}

void LogArea::vlog(const QString &msg, const QColor &c)
{
    if (Verbose->isChecked())
        log(msg, c);
}
