/*
 * Keeps the newest noted line on show with a count of those it replaced, hidden until note() and
 * again after clear(), and reports a left click through clicked().
 */
#include "app/warninglabel.h"

#include <QMouseEvent>

WarningLabel::WarningLabel(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("Warning_"));
    setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    // A log line with "<" in it is shown as written, not read as markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setCursor(Qt::PointingHandCursor);
    // A long line must not widen the window: what does not fit is cut.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
    setToolTip(tr("Click to show the log."));
    setVisible(false);
}

void WarningLabel::note(const QString &line)
{
    // An empty last means that nothing is shown yet. After three lines more is 2, shown as "(+2
    // more)".
    if (!last.isEmpty())
        ++more;
    last = line;
    show();
}

void WarningLabel::clear()
{
    last.clear();
    more = 0;
    QLabel::clear();
    setVisible(false);
}

void WarningLabel::show()
{
    setText(more > 0 ? tr("%1 (+%2 more)").arg(last).arg(more) : last);
    setVisible(true);
}

void WarningLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        Q_EMIT clicked();
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}
