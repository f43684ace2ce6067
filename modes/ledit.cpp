#include "modes/ledit.h"

#include "modes/stylesheet.h"

#include <QEvent>

LEdit::LEdit(double value, const QString &styleSheet, QWidget *parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    applyStyleSheet(this, styleSheet);
    QLineEdit::setText(QString::number(value, 'g', 6));
}

void LEdit::restyle(const QString &styleSheet)
{
    const QString before = this->styleSheet();
    if (before == styleSheet)
        return;
    prepareChange();
    // A background colour does not change the cell's size. Before the first
    // polish there is no layout to spare anyway.
    restyling = testAttribute(Qt::WA_WState_Polished) && isBackgroundOnly(before) &&
                isBackgroundOnly(styleSheet);
    setStyleSheet(styleSheet);
    restyling = false;
}

bool LEdit::isBackgroundOnly(const QString &styleSheet)
{
    static const QString property = QStringLiteral("background-color:");
    return styleSheet.startsWith(property) && styleSheet.endsWith(u';') &&
           styleSheet.count(u';') == 1 && !styleSheet.contains(u'{');
}

void LEdit::prepareChange()
{
    // A hidden cell is not painted at all.
    if (!isVisible())
        return;
    const bool onScreen = isOnScreen();
    if (onScreen == !quiet)
        return;
    quiet = !onScreen;
    setUpdatesEnabled(onScreen);
}

bool LEdit::isOnScreen() const
{
    QRect clip = rect();
    QPoint origin; // of the ancestor w, in this cell's coordinates
    const QWidget *w = this;
    while (!w->isWindow()) {
        origin -= w->pos();
        w = w->parentWidget();
        if (!w)
            break;
        clip &= QRect(origin, w->size());
        if (clip.isEmpty())
            return false;
    }
    return true;
}

bool LEdit::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Paint:
        // Painted because it came into view: from now on every change is shown.
        if (quiet) {
            quiet = false;
            setUpdatesEnabled(true);
        }
        break;
    case QEvent::StyleChange:
        // Only the background colour changed: the cell needs painting, the grid
        // no new layout.
        if (restyling && echoMode() == Normal) {
            update();
            return true;
        }
        break;
    default:
        break;
    }
    return QLineEdit::event(event);
}
