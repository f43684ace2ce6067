#pragma once

// A push button of the grid (a mode's select and capture buttons) that paints from
// a picture shared by every button of one look: drawn through its style sheet a
// button costs some 80 us, and a change disables all of them at its start and
// enables them at its end, repainted one by one while the batches wait.

#include <QPushButton>
#include <QString>

class Button : public QPushButton
{
    Q_OBJECT
public:
    explicit Button(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
