#include "modes/button.h"

#include "modes/panelcache.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

Button::Button(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
}

Button::Button(QWidget *parent) : QPushButton(parent)
{
}

void Button::paintEvent(QPaintEvent *event)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // An icon or a menu indicator: as the push button.
    if (!option.icon.isNull() || (option.features & QStyleOptionButton::HasMenu)) {
        QPushButton::paintEvent(event);
        return;
    }
    // Everything the style reads from the option and the button: its state (enabled,
    // focus, hover, pressed, checked, the window active), features, direction, text,
    // font, palette and sheet.
    const PanelKey key{&staticMetaObject,
                       styleSheet(),
                       size(),
                       int(option.state),
                       paletteDigest(option.palette),
                       devicePixelRatioF(),
                       option.text + QChar(0) + font().key(),
                       qint64(option.features) | qint64(option.direction) << 16};
    const QPixmap &picture = cachedPanel(key, [&](QPainter &painter) {
        // As a painter begun on the button would be.
        painter.setFont(font());
        painter.setPen(QPen(palette().brush(foregroundRole()), 1));
        painter.setBrush(palette().brush(backgroundRole()));
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
    });
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture);
}
