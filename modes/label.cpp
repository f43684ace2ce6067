#include "modes/label.h"

#include "modes/panelcache.h"
#include "modes/stylesheet.h"

#include <QPainter>
#include <QStyle>
#include <QTextDocument>

Label::Label(const QString &text, const QString &styleSheet) : QLabel(text)
{
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    applyStyleSheet(this, styleSheet);
}

void Label::paintEvent(QPaintEvent *event)
{
    // Rich text, a pixmap, wrapped or selectable text, margins: as a label.
    const QString shown = text();
    const Qt::TextInteractionFlags selectable =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    if (textFormat() == Qt::RichText ||
        (textFormat() == Qt::AutoText && Qt::mightBeRichText(shown)) || wordWrap() ||
        margin() != 0 || indent() > 0 || (textInteractionFlags() & selectable) ||
        !pixmap().isNull() || buddy()) {
        QLabel::paintEvent(event);
        return;
    }
    const QPixmap &frame =
        cachedPanel({&staticMetaObject, styleSheet(), size(), isEnabled() ? 1 : 0,
                     paletteDigest(palette()), devicePixelRatioF()},
                    [this](QPainter &painter) { drawFrame(&painter); });
    QPainter painter(this);
    painter.drawPixmap(0, 0, frame);
    // As the label places its text: centred in its contents.
    const Qt::LayoutDirection direction = shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int align =
        int(QStyle::visualAlignment(direction, alignment())) |
        (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    style()->drawItemText(&painter, contentsRect(), align, palette(), isEnabled(), shown,
                          foregroundRole());
}
