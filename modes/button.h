#pragma once

// A push button that paints from a picture shared by every button of one look:
// drawn through its style sheet a button costs some 80 us. The grid's (a mode's
// select and capture buttons) are disabled at a change's start and enabled at its
// end, repainted one by one while the batches wait; Mode Change and Undo Last
// Change change their look at both, and Mode Change's new look shows the end.

#include <QPushButton>
#include <QString>

class Button : public QPushButton
{
    Q_OBJECT
public:
    explicit Button(const QString &text, QWidget *parent = nullptr);
    explicit Button(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
