#include "modes/label.h"

#include "modes/stylesheet.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QTextDocument>

Label::Label(const QString &text, const QString &styleSheet) : QLabel(text)
{
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    applyStyleSheet(this, styleSheet);
}

namespace {

struct FrameKey
{
    QString sheet;
    QSize size;
    bool enabled;
    qint64 palette;
    qreal ratio;

    bool operator==(const FrameKey &other) const
    {
        return size == other.size && enabled == other.enabled && palette == other.palette &&
               ratio == other.ratio && sheet == other.sheet;
    }
};

size_t qHash(const FrameKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.sheet, key.size.width(), key.size.height(), key.enabled,
                      key.palette, key.ratio);
}

} // namespace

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
    static QHash<FrameKey, QPixmap> frames;
    const qreal ratio = devicePixelRatioF();
    const FrameKey key{styleSheet(), size(), isEnabled(), palette().cacheKey(), ratio};
    auto found = frames.constFind(key);
    if (found == frames.cend()) {
        // Labels come in a few sizes and colours; anything beyond is drawn anew.
        if (frames.size() >= 1024)
            frames.clear();
        QPixmap pixmap(size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        drawFrame(&painter);
        painter.end();
        found = frames.insert(key, pixmap);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, *found);
    // As the label places its text: centred in its contents.
    const Qt::LayoutDirection direction = shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int align =
        int(QStyle::visualAlignment(direction, alignment())) |
        (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    style()->drawItemText(&painter, contentsRect(), align, palette(), isEnabled(), shown,
                          foregroundRole());
}
