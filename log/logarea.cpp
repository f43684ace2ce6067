#include "log/logarea.h"

#include "util/logline.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

LogArea::LogArea(QWidget *parent, int maxBlocks) : QFrame(parent, Qt::WindowFlags())
{
    setupUi(this);
    LogFileName->setText(defaultLogFileName());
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

void LogArea::log(const QString &msg, const QColor &c)
{
    const QString line = stampedLogLine(msg);

    appendToView(line, c);
    if (IsWriteTo->isChecked())
        appendLogLine(LogFileName->text(), line);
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
