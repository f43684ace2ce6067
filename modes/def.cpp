#include "modes/def.h"

#include "modes/defrouter.h"
#include "modes/modesfile.h"
#include "modes/stylesheet.h"
#include "stars/starsclient.h"
#include "util/number.h"
#include "util/updatebatch.h"

#include <QAccessible>
#include <QApplication>

namespace {

const QString kInitialText = QStringLiteral("--");
const QString kSystemNode = QStringLiteral("System");

} // namespace

Def::Def(StarsClient *stars, const QString &id, const QString &name, const QString &group,
         const QString &driver, const QString &ch)
    : stars(stars), id(id), name(name), group(group), driver(driver), ch(ch),
      address(addressOf(driver, ch))
{
    current = new ModeVal(kInitialText);
    toBe = new ModeVal(kInitialText);
    connect(current, &QLineEdit::editingFinished, this, &Def::changedModeVal);
    connect(toBe, &QLineEdit::editingFinished, this, &Def::changedModeVal);
    // A row held back out of view (rowOutOfView) takes its value once in view.
    connect(current, &LEdit::woken, this, &Def::refreshCells);
    if (stars) {
        routedAddress = address;
        router = DefRouter::of(stars);
        router->add(routedAddress, this);
    }
    moving = false;
    noteInputChange();
    if (stars && stars->isConnected())
        devIsReady();
}

Def::~Def()
{
    noteInputChange();
    if (router)
        router->remove(routedAddress, this);
    for (const QPointer<ModeVal> &mv : std::as_const(modeVals))
        delete mv.data();
    delete current.data();
    delete toBe.data();
}

QString Def::addressOf(const QString &driver, const QString &ch)
{
    return channelAddress(driver, ch);
}

bool Def::usedInMode(int modeNo) const
{
    readModeCells();
    return modeSummary.value(modeNo).inUse;
}

QString Def::modeText(int modeNo) const
{
    const ModeVal *cell = modeVals.value(modeNo).data();
    return cell ? cell->text() : QString();
}

QString Def::toBeText() const
{
    return toBe ? toBe->text() : QString();
}

bool Def::toBeInUse() const
{
    return toBe && toBe->inUse;
}

bool Def::matchesMode(int modeNo) const
{
    readModeCells();
    const ModeCellSummary cell = modeSummary.value(modeNo);
    return cell.inUse && sameFiniteNumber(cell.number, currentNumber());
}

void Def::addModeVal(const QString &text)
{
    noteInputChange();
    auto *mv = new ModeVal(text);
    modeVals.append(mv);
    mv->changedFlag = &modeCellsChanged;
    modeCellsChanged = true;
    connect(mv, &QLineEdit::editingFinished, this, &Def::changedModeVal);
}

void Def::devIsReady()
{
    if (!stars)
        return;
    stars->sendCmd(QString(), kSystemNode, QStringLiteral("flgon %1").arg(address));
    stars->sendCmd(QString(), address, QStringLiteral("GetValue"));
}

void Def::takeCurrentValue(const QString &val)
{
    noteInputChange();
    pendingValue = val;
    pendingNumber = readFiniteNumber(ModeVal::shownTextOf(val));
    valuePending = true;
    valueTold = false;
    ++valueReads;
    if (current && current->isStale())
        current->setStale(false);
    refreshCellsSoon();
    if (reportWanted)
        Q_EMIT reported();
}

void Def::markStale()
{
    if (current)
        current->setStale(true);
}

bool Def::isBusy() const
{
    if (busyPending)
        return pendingBusy;
    return current && current->hiLight;
}

void Def::dropBusy()
{
    if (!busyPending && !(current && current->hiLight))
        return;
    pendingBusy = false;
    busyPending = true;
    refreshCellsSoon();
}

bool Def::rowOutOfView() const
{
    // The current cell stands for its row: it takes a change most often, so it is the
    // first to go quiet out of view and is woken with the rest of the row. Not while
    // it has the focus, nor for an assistive tool, which read the cells themselves.
    return current && current->isQuiet() && QApplication::focusWidget() != current &&
           !QAccessible::isActive();
}

QString Def::currentText() const
{
    if (valuePending)
        return ModeVal::shownTextOf(pendingValue);
    return current ? current->text() : QString();
}

void Def::refreshCellsSoon()
{
    // Outside a read (a typed value, a test) at once.
    UpdateBatch::atEndOnce(this, &refreshQueued, [this] { refreshCells(); });
}

void Def::refreshCells()
{
    // A row out of view keeps its new value and busy state here until it comes into
    // view: a change gives a thousand rows new values, and each of their cells is a
    // cache miss away. The channel knows them meanwhile (currentText(), matchesMode()),
    // and the match counts are told at once.
    if (rowOutOfView()) {
        if (valuePending && !valueTold) {
            valueTold = true;
            noteInputChange();
            Q_EMIT matchInputsChanged();
        }
        return;
    }
    // The busy flag first: a new value then takes its colour in the same step. A
    // read that brings both would otherwise set the current cell's text twice, and
    // the flag is most often the one the cell shows (busy and idle in one read).
    if (busyPending) {
        busyPending = false;
        if (current && current->hiLight != pendingBusy) {
            if (valuePending)
                current->hiLight = pendingBusy;
            else
                current->setHiLight(pendingBusy);
        }
    }
    if (valuePending) {
        valuePending = false;
        if (current)
            current->setText(pendingValue);
        checkValAndSetStylesOfModeVals();
        checkValAndSetStyleOfModeVal(toBe);
        noteInputChange();
        if (!std::exchange(valueTold, false))
            Q_EMIT matchInputsChanged();
    }
}

void Def::ansFromStars(const AMsg &msg)
{
    if (msg.fromFull != address || msg.cmdId != CmdGetValue)
        return;
    takeCurrentValue(msg.val);
}

void Def::eventFromStars(const AMsg &msg)
{
    if (msg.fromFull == address)
        takeEvent(msg.cmdId, msg.val);
}

void Def::takeEvent(int cmdId, const QString &val)
{
    if (cmdId == CmdChangedValue) {
        takeCurrentValue(val);
    } else if (cmdId == CmdChangedIsBusy) {
        bool ok = false;
        const int busy = val.toInt(&ok, 10);
        pendingBusy = ok && busy == 1;
        busyPending = true;
        refreshCellsSoon();
        if (moving && reportEndsMove(val)) {
            moving = false;
            finishingBusy = val;
            Q_EMIT finishMoving();
        }
        if (reportWanted)
            Q_EMIT reported();
    }
}

bool Def::reportEndsMove(const QString &busy) const
{
    if (!waitForIdle)
        return true;
    bool ok = false;
    return busy.toInt(&ok, 10) == 0 && ok;
}

void Def::checkValAndSetStylesOfModeVals()
{
    // The same comparison as checkValAndSetStyleOfModeVal, with the current value read once.
    const FiniteNumber now = currentNumber();
    readModeCells();
    for (qsizetype k = 0; k < modeSummary.size(); ++k) {
        ModeCellSummary &cell = modeSummary[k];
        const bool equal = sameFiniteNumber(cell.number, now);
        // Only the cells whose colour changes: a new value most often changes two.
        if (!cell.inUse || (modeColoursShown && equal == cell.equal))
            continue;
        if (ModeVal *mv = modeVals.at(k))
            applyStyleSheet(mv, matchStyle(cell.number, now));
        cell.equal = equal;
    }
    modeColoursShown = true;
}

void Def::readModeCells() const
{
    if (!modeCellsChanged && modeSummary.size() == modeVals.size())
        return;
    modeSummary.resize(modeVals.size());
    for (qsizetype k = 0; k < modeVals.size(); ++k) {
        const ModeVal *mv = modeVals.at(k);
        ModeCellSummary &cell = modeSummary[k];
        cell.inUse = mv && mv->inUse;
        cell.number = mv ? mv->number() : FiniteNumber();
    }
    modeCellsChanged = false;
    // A cell set anew may show any colour: each is given its own again.
    modeColoursShown = false;
}

FiniteNumber Def::currentNumber() const
{
    if (valuePending)
        return pendingNumber;
    return current ? current->number() : FiniteNumber();
}

void Def::checkValAndSetStyleOfModeVal(ModeVal *mv)
{
    if (!mv || !mv->inUse)
        return;
    applyStyleSheet(mv, matchStyle(mv->number(), currentNumber()));
}

const QString &Def::matchStyle(const QString &text) const
{
    return matchStyle(readFiniteNumber(text), currentNumber());
}

const QString &Def::matchStyle(FiniteNumber value, FiniteNumber now)
{
    return sameFiniteNumber(value, now) ? kEqualStyle : kDifferentStyle;
}

void Def::changedModeVal()
{
    // Typed text passes neither the in-use rule nor the colours until now: without
    // this, 0.7 typed over "Not Use" would show 0.7 and still be saved as NO.
    auto *mv = qobject_cast<ModeVal *>(sender());
    if (!mv)
        return;
    const bool edited = mv->isModified();
    const QString text = mv->text();
    if (mv == current) {
        takeCurrentValue(text);
        return;
    }
    noteInputChange();
    mv->setText(text, matchStyle(text));
    if (mv == toBe)
        Q_EMIT toBeTyped();
    else
        Q_EMIT matchInputsChanged();
    if (edited && mv != toBe && mv != current)
        Q_EMIT modeCellEdited();
}

void Def::setToBeText(const QString &text)
{
    noteInputChange();
    if (toBe)
        toBe->setText(text, matchStyle(text));
}

void Def::setToBe(int modeNo)
{
    if (modeNo < 0 || modeNo >= modeVals.size())
        return;
    ModeVal *source = modeVals.at(modeNo);
    if (!source || !toBe)
        return;
    const QString text = source->text();
    noteInputChange();
    toBe->setText(text, matchStyle(text));
}

Def::Capture Def::captureMode(int modeNo)
{
    if (modeNo < 0 || modeNo >= modeVals.size())
        return Capture::NotUsed;
    ModeVal *target = modeVals.at(modeNo);
    if (!target || !target->inUse || !current)
        return Capture::NotUsed;
    const QString text = currentText();
    if (!currentNumber().finite)
        return text == kInitialText ? Capture::NotRead : Capture::NotNumber;
    noteInputChange();
    target->setText(text, matchStyle(text));
    Q_EMIT matchInputsChanged();
    return Capture::Taken;
}
