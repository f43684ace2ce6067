#pragma once

// One value cell of a channel (current, to-be or a mode's value). It knows
// whether its value means "not used in this mode" and colours itself by its
// content and by the highlight flag.

#include "modes/ledit.h"
#include "util/number.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class ModeVal;

// The colours of a mode or to-be cell in use: its value matches the current value,
// or differs from it.
inline const QString kEqualStyle = QStringLiteral("background-color: rgb(211, 255, 241);");
inline const QString kDifferentStyle = QStringLiteral("background-color: rgb(255, 251, 135);");

// A hold that many cells share: a change holds every to-be cell and lets them go by
// this one flag, not a visit to each of thousands of cells, each a cache miss away.
// A held cell takes no edit: it turns read-only when it has or gets the focus or an
// input event, and takes no drop. Letting go makes editable again the cells that
// the hold made read-only.
class CellHold
{
public:
    bool isOn() const { return on; }
    void setOn(bool on);
    // Makes a cell of this hold read-only while it is on, to be made editable again.
    void makeReadOnly(ModeVal *cell);

private:
    bool on = false;
    QList<QPointer<ModeVal>> madeReadOnly;
};

class ModeVal : public LEdit
{
    Q_OBJECT
public:
    explicit ModeVal(const QString &val);
    // A cell deleted before its owner changes what the owner's summary holds.
    ~ModeVal() override { noteChange(); }

    // The texts that mark a channel as not used in a mode, compared exactly.
    static bool isInUse(const QString &val);
    // The text a cell shows once given val.
    static QString shownTextOf(const QString &val);

    bool inUse = true;
    bool hiLight = false;

    // What the cell's colour means, for its tooltip; empty for the plain colour.
    static QString colourMeaning(const QString &styleSheet);

    // The text in grey: a value read before the connection was lost.
    void setStale(bool stale);
    bool isStale() const { return stale; }

    // The text as a number for comparison (finite false for a text that is no
    // finite number). Kept until the text changes: every value report compares
    // the current value with each mode's.
    FiniteNumber number() const;

public Q_SLOTS:
    // Replaces QLineEdit::setText for value cells: recomputes inUse and the colour.
    void setText(const QString &val);
    void setHiLight(bool f);

public:
    // The hold the cell shares with others (CellHold), and whether it is held now: a
    // flag looked at by the cell's own event handling, not an event filter.
    void shareHold(std::shared_ptr<CellHold> hold) { sharedHold = std::move(hold); }
    bool sharesHold(const CellHold *hold) const { return sharedHold.get() == hold; }
    bool isHeld() const { return sharedHold && sharedHold->isOn(); }

    // Set to true whenever the cell's text, use or colour is set anew (not by a
    // recolouring alone): lets an owner keep a summary of its cells that a new value
    // reads instead of every cell.
    bool *changedFlag = nullptr;

    // setText, and then the colour inUseStyle when the value is in use: the end
    // state of setText followed by a recolouring, without the colour in between
    // (each change of style sheet costs a re-polish).
    void setText(const QString &val, const QString &inUseStyle);

protected:
    bool event(QEvent *event) override;

private:
    void noteChange()
    {
        if (changedFlag)
            *changedFlag = true;
    }

    std::shared_ptr<CellHold> sharedHold;
    bool stale = false;
    mutable FiniteNumber cachedNumber;
    mutable bool numberKnown = false;
};
