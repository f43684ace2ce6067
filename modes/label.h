#pragma once

// A centred, framed label with a background style sheet: the header cells and
// the fixed texts (ID, name, group, driver, channel) of the mode grid.

#include <QLabel>
#include <QStaticText>
#include <QString>

class Label : public QLabel
{
    Q_OBJECT
public:
    Label(const QString &text, const QString &styleSheet);

protected:
    // Paints as the label does, with its frame (and the background its sheet gives
    // it) from a cache shared by every label of one sheet, size and state: the frame
    // and text of a label cost some 25 us, and a page of the grid shows hundreds of
    // labels.
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Takes over the background that its style sheet gives it (see label.cpp).
    void takeBackground();
    void drawBackground(QPainter &painter);

    QStaticText staticText; // laid out at the first paint, again for a new font
    bool ownsBackground = false;
};
