#pragma once

// Pictures of the frame (and background) of the grid's cells and labels, shared by
// every widget of one kind, sheet, size and state: drawn through a style sheet they
// cost tens of microseconds each, and a page of the grid shows hundreds of them.

#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QSize>
#include <QStaticText>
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
    // What else the picture shows: a button's text and font, say.
    QString content;
    qint64 extra = 0;

    bool operator==(const PanelKey &other) const;
};

// A palette by its colours. Widgets that take the same sheet get equal palettes,
// each with a cache key of its own: keyed by that, every widget would have a
// picture of its own, drawn at its every first paint.
quint64 paletteDigest(const QPalette &palette);

// The picture for key, transparent where draw paints nothing; drawn on first use.
const QPixmap &cachedPanel(const PanelKey &key, const std::function<void(QPainter &)> &draw);

// A one-line plain text laid out in a font, shared by every widget that shows it in
// that font: laying a text out costs more than drawing it, and a cell's text was laid
// out three times a paint (height, width, drawing).
struct ShapedText
{
    QFont font;
    QStaticText text;
    int height = 0;          // of its bounding rectangle in whole pixels
    int advance = 0;         // its width as the font metrics give it
    bool drawStatic = false; // staticTextPlacesAsLine
};

// Whether a static text of text is placed as a painted line of it: in the Latin
// scripts, on one line. A text that falls back on another font is placed by that
// font's ascent, a painted line by the first font's.
bool staticTextPlacesAsLine(const QString &text);

// The shaped text for text in font; text holds no line break.
const ShapedText &shapedText(const QString &text, const QFont &font);
