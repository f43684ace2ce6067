#include "modes/panelcache.h"

#include <QHash>
#include <QPainter>

#include <algorithm>

bool PanelKey::operator==(const PanelKey &other) const
{
    return kind == other.kind && size == other.size && state == other.state &&
           palette == other.palette && ratio == other.ratio && extra == other.extra &&
           sheet == other.sheet && content == other.content;
}

static size_t qHash(const PanelKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.kind, key.sheet, key.size.width(), key.size.height(), key.state,
                      key.palette, key.ratio, key.content, key.extra);
}

quint64 paletteDigest(const QPalette &palette)
{
    // Each palette's colours are hashed once: a page of the grid paints hundreds of
    // widgets, each with a palette of its own, and 63 brushes a palette. A palette's
    // key names its contents and changes with them; the current group is no part of
    // them.
    static QHash<std::pair<qint64, int>, quint64> known;
    const std::pair<qint64, int> key(palette.cacheKey(), int(palette.currentColorGroup()));
    const auto found = known.constFind(key);
    if (found != known.cend())
        return *found;
    if (known.size() >= 8192)
        known.clear();
    size_t digest = qHash(int(palette.currentColorGroup()));
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const QBrush &brush =
                palette.brush(QPalette::ColorGroup(group), QPalette::ColorRole(role));
            digest = qHashMulti(digest, brush.color().rgba64(), int(brush.style()));
        }
    }
    known.insert(key, digest);
    return digest;
}

const QPixmap &cachedPanel(const PanelKey &key, const std::function<void(QPainter &)> &draw)
{
    static QHash<PanelKey, QPixmap> panels;
    auto found = panels.constFind(key);
    if (found != panels.cend())
        return *found;
    // The grid's widgets come in a few sizes and colours; anything beyond is drawn anew.
    if (panels.size() >= 1024)
        panels.clear();
    QPixmap pixmap(key.size * key.ratio);
    pixmap.setDevicePixelRatio(key.ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw(painter);
    painter.end();
    return *panels.insert(key, pixmap);
}

bool staticTextPlacesAsLine(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() < 0x0250 && c != u'\n'; });
}

const ShapedText &shapedText(const QString &text, const QFont &font)
{
    static QHash<QString, ShapedText> texts;
    auto found = texts.find(text);
    if (found != texts.end() && found->font == font)
        return *found;
    // Values and names repeat: a few thousand texts serve a grid of any size.
    if (found == texts.end() && texts.size() >= 8192)
        texts.clear();
    ShapedText shaped;
    shaped.font = font;
    const QFontMetrics metrics(font);
    shaped.height = metrics.boundingRect(text).height();
    shaped.advance = metrics.horizontalAdvance(text);
    shaped.drawStatic = staticTextPlacesAsLine(text);
    shaped.text.setTextFormat(Qt::PlainText);
    shaped.text.setText(text);
    shaped.text.prepare(QTransform(), font);
    return *texts.insert(text, shaped);
}
