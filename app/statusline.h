#pragma once

#include "app/changestatus.h"

#include <QLabel>
#include <QSize>

#include <functional>

// The status line: a label whose width is what its row leaves it (an Ignored
// width), so that only its height counts. Its text changes at every frame of a
// mode change, and the label measured each new text as a whole, laying its row out
// again; a line of Latin-1 text is as high as any other in the same font, so that
// height is measured once per font. Other texts are measured as the label does.
class StatusLine : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    bool measuresOnce() const;
    // cached, once measured, while the text measures once; else measure() at once.
    QSize measured(QSize &cached, const std::function<QSize()> &measure) const;

    mutable QSize hint;
    mutable QSize minimumHint;
};
