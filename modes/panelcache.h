#pragma once

// Pictures of the frame (and background) of the grid's cells and labels, shared by
// every widget of one kind, sheet, size and state: drawn through a style sheet they
// cost tens of microseconds each, and a page of the grid shows hundreds of them.

#include <QPalette>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

struct PanelKey
{
    // The class that draws it: a line edit's panel is not a label's frame.
    const void *kind = nullptr;
    QString sheet;
    QSize size;
    int state = 0;
    quint64 palette = 0; // paletteDigest
    qreal ratio = 1;

    bool operator==(const PanelKey &other) const;
};

// A palette by its colours. Widgets that take the same sheet get equal palettes,
// each with a cache key of its own: keyed by that, every widget would have a
// picture of its own, drawn at its every first paint.
quint64 paletteDigest(const QPalette &palette);

// The picture for key, transparent where draw paints nothing; drawn on first use.
const QPixmap &cachedPanel(const PanelKey &key, const std::function<void(QPainter &)> &draw);
