#pragma once

// Applies a style sheet only when it differs from the one a widget already has:
// every application re-polishes the widget and re-lays out its grid, which is
// costly on large grids, while the visible result of a repeat is the same.

#include <QString>
#include <QWidget>

inline void applyStyleSheet(QWidget *widget, const QString &styleSheet)
{
    if (widget->styleSheet() != styleSheet)
        widget->setStyleSheet(styleSheet);
}
