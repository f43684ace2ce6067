#include "modes/label.h"

#include "modes/panelcache.h"
#include "modes/stylesheet.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>

Label::Label(const QString &text, const QString &styleSheet) : QLabel(text)
{
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    applyStyleSheet(this, styleSheet);
}

void Label::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        staticText = QStaticText();
    QLabel::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        takeBackground();
}

bool Label::event(QEvent *event)
{
    const bool done = QLabel::event(event);
    if (event->type() == QEvent::Polish)
        takeBackground();
    return done;
}

void Label::takeBackground()
{
    // Before each paint Qt draws the background that a style sheet gives the label,
    // through the sheet: some 3 us a label, more than the rest of its frame. The label
    // draws it itself, with its frame from the cache; a window or a label that fills
    // its background from its palette is left to Qt.
    const bool own = testAttribute(Qt::WA_StyledBackground) && !autoFillBackground() && !isWindow();
    if (own == ownsBackground)
        return;
    ownsBackground = own;
    setAttribute(Qt::WA_NoSystemBackground, own);
}

void Label::drawBackground(QPainter &painter)
{
    // As Qt draws a styled background.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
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
        if (ownsBackground) {
            QPainter painter(this);
            drawBackground(painter);
        }
        QLabel::paintEvent(event);
        return;
    }
    const QPixmap &frame = cachedPanel({&staticMetaObject, styleSheet(), size(),
                                        isEnabled() ? 1 : 0, paletteDigest(palette()),
                                        devicePixelRatioF(), QString(), ownsBackground ? 1 : 0},
                                       [this](QPainter &painter) {
                                           if (ownsBackground)
                                               drawBackground(painter);
                                           drawFrame(&painter);
                                       });
    QPainter painter(this);
    painter.drawPixmap(0, 0, frame);
    // As the label places its text: centred in its contents.
    const Qt::LayoutDirection direction = shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int align =
        int(QStyle::visualAlignment(direction, alignment())) |
        (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    // The label's own static text: names and identifiers are each shown by one label.
    const bool asLine =
        (align & Qt::AlignHCenter) && (align & Qt::AlignVCenter) && staticTextPlacesAsLine(shown);
    if (asLine && staticText.text() != shown) {
        staticText.setTextFormat(Qt::PlainText);
        staticText.setText(shown);
        // Its size places it: laid out in this font, not in the default one.
        staticText.prepare(QTransform(), font());
    }
    // Where the painter puts a centred line: its advance and height in fractions. A
    // text larger than the label is clipped as the label clips it.
    const QRect box = contentsRect();
    const QFontMetricsF metrics(font());
    const QSizeF size = asLine ? staticText.size() : QSizeF();
    if (!asLine || size.width() > box.width() || metrics.height() > box.height()) {
        style()->drawItemText(&painter, box, align, palette(), isEnabled(), shown,
                              foregroundRole());
        return;
    }
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, foregroundRole()));
    painter.drawStaticText(QPointF(box.x() + (box.width() - size.width()) / 2,
                                   box.y() + (box.height() - metrics.height()) / 2),
                           staticText);
}
