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
    const ShapedText *shaped = nullptr;
    if (!shown.contains(u'\n') && (align & Qt::AlignHCenter) && (align & Qt::AlignVCenter)) {
        shaped = &shapedText(shown, font());
        if (!shaped->drawStatic)
            shaped = nullptr;
    }
    if (!shaped) {
        style()->drawItemText(&painter, contentsRect(), align, palette(), isEnabled(), shown,
                              foregroundRole());
        return;
    }
    // Where the painter puts a centred line: its advance and height in fractions.
    const QRect box = contentsRect();
    const QFontMetricsF metrics(font());
    const QSizeF size = shaped->text.size();
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, foregroundRole()));
    painter.drawStaticText(QPointF(box.x() + (box.width() - size.width()) / 2,
                                   box.y() + (box.height() - metrics.height()) / 2),
                           shaped->text);
}
