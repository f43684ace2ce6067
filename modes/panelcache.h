#pragma once

// Pictures of the frame (and background) of the grid's cells and labels, shared by
// every widget of one kind, sheet, size and state: drawn through a style sheet they
// cost tens of microseconds each, and a page of the grid shows hundreds of them.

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
    qint64 palette = 0;
    qreal ratio = 1;

    bool operator==(const PanelKey &other) const;
};

// The picture for key, transparent where draw paints nothing; drawn on first use.
const QPixmap &cachedPanel(const PanelKey &key, const std::function<void(QPainter &)> &draw);
