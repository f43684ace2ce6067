#pragma once

// Applies a style sheet only when it differs from the one a widget already has:
// every application re-polishes the widget and re-lays out its grid, which is
// costly on large grids, while the visible result of a repeat is the same.

#include "modes/ledit.h"

#include <QString>
#include <QWidget>

inline void applyStyleSheet(QWidget *widget, const QString &styleSheet)
{
    if (widget->styleSheet() != styleSheet)
        widget->setStyleSheet(styleSheet);
}

// Value cells also spare the grid a new layout, and a repaint while out of view.
inline void applyStyleSheet(LEdit *cell, const QString &styleSheet)
{
    cell->restyle(styleSheet);
}
