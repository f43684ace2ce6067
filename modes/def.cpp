/*
 * Holds one channel's current, to-be and mode values and keeps them in step with the Stars client
 * and the table. Construction registers the channel with the client's DefRouter, which brings in
 * replies and events; a value report ends in takeCurrentValue, a busy report is handled in
 * takeEvent, where a waiting move may finish. A new value raises the shared input version, is
 * stored with its number and use already read, and is then told to the table and, where needed, by
 * signal.
 */
#include "modes/def.h"

#include "modes/channeltable.h"
#include "modes/defrouter.h"
#include "modes/modesfile.h"
#include "stars/starsclient.h"
#include "util/updatebatch.h"

namespace {

const QString kInitialText = QStringLiteral("--");
const QString kNotUseText = QStringLiteral("Not Use");
const QString kSystemNode = QStringLiteral("System");

} // namespace

Def::Def(StarsClient *stars, const QString &id, const QString &name, const QString &group,
         const QString &driver, const QString &ch)
    : stars(stars), id(id), name(name), group(group), driver(driver), ch(ch),
      address(addressOf(driver, ch))
{
    setValue(current, kInitialText);
    setValue(toBe, kInitialText);
    if (stars) {
        // address is public and could be assigned later, so the key used for registering is kept
        // apart for the removal in the destructor.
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
    // router is null here when the client was destroyed first and took its child router with it.
    if (router)
        router->remove(routedAddress, this);
}

QString Def::addressOf(const QString &driver, const QString &ch)
{
    return channelAddress(driver, ch);
}

bool Def::isInUse(const QString &val)
{
    return isInUseValue(val);
}

QString Def::shownTextOf(const QString &val)
{
    return isInUse(val) ? val : kNotUseText;
}

void Def::setValue(Value &cell, const QString &val)
{
    cell.inUse = isInUse(val);
    cell.text = cell.inUse ? val : kNotUseText;
    // Read from the text shown, not from val, so an unused cell's number comes from "Not Use".
    // compared is left as it is; setCompared sets it.
    cell.number = readFiniteNumber(cell.text);
}

void Def::setCompared(Value &cell, const QString &val)
{
    setValue(cell, val);
    cell.compared = true;
}

void Def::setTable(ChannelTable *table)
{
    this->table = table;
}

void Def::changed(int first, int last)
{
    if (table && row >= 0)
        table->noteChanged(row, first, last);
}

// The pointer leads into modeVals, so it must not be kept past an addModeVal, which may move the
// values.
const Def::Value *Def::modeValue(int modeNo) const
{
    return modeNo >= 0 && modeNo < modeVals.size() ? &modeVals.at(modeNo) : nullptr;
}

bool Def::usedInMode(int modeNo) const
{
    const Value *cell = modeValue(modeNo);
    return cell && cell->inUse;
}

QString Def::modeText(int modeNo) const
{
    const Value *cell = modeValue(modeNo);
    return cell ? cell->text : QString();
}

QString Def::toBeText() const
{
    return toBe.text;
}

bool Def::toBeInUse() const
{
    return toBe.inUse;
}

bool Def::matchesMode(int modeNo) const
{
    const Value *cell = modeValue(modeNo);
    // compared is not asked, so a cell that is still coloured by its own text can match already.
    return cell && cell->inUse && withinTolerance(cell->number, current.number, matchTolerance());
}

void Def::setOwnTolerance(const QString &text)
{
    noteInputChange();
    ownTolerance = readTolerance(text);
    // Text and number stay in agreement: a refused text leaves neither, and matchTolerance falls
    // back on the default. 0 is a tolerance of its own, not none.
    ownToleranceText = ownTolerance >= 0 ? text : QString();
}

void Def::setDefaultTolerance(double tolerance)
{
    noteInputChange();
    defaultTolerance = tolerance < 0 ? kNoTolerance : tolerance;
}

bool Def::isToleranceText(const QString &text)
{
    return text.trimmed().isEmpty() || readTolerance(text) >= 0;
}

void Def::addModeVal(const QString &text)
{
    noteInputChange();
    Value cell;
    setValue(cell, text);
    modeVals.append(cell);
}

void Def::devIsReady()
{
    if (!stars)
        return;
    // Events are switched on before the value is asked for, so that a change after the reading is
    // reported as an event.
    stars->sendCmd(QString(), kSystemNode, QStringLiteral("flgon %1").arg(address));
    stars->sendCmd(QString(), address, QStringLiteral("GetValue"));
}

void Def::takeCurrentValue(const QString &val)
{
    noteInputChange();
    setValue(current, val);
    stale = false;
    ++valueReads;
    // Every value in use is coloured by the new value from now on.
    toBe.compared = true;
    for (Value &cell : modeVals)
        cell.compared = true;
    changed(ChannelTable::CurrentColumn, ChannelTable::FirstModeColumn + int(modeVals.size()) - 1);
    // Once a read: a burst of values of one channel counts its matches once.
    UpdateBatch::atEndOnce(this, &matchQueued, [this] { Q_EMIT matchInputsChanged(); });
    if (reportWanted)
        Q_EMIT reported();
}

void Def::markStale()
{
    if (stale)
        return;
    stale = true;
    changed(ChannelTable::CurrentColumn, ChannelTable::CurrentColumn);
}

bool Def::isBusy() const
{
    return busy;
}

void Def::dropBusy()
{
    if (!busy)
        return;
    // moving is left alone: unlike a busy report, this neither ends a wait nor emits finishMoving.
    busy = false;
    changed(ChannelTable::CurrentColumn, ChannelTable::CurrentColumn);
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
        const int report = val.toInt(&ok, 10);
        const bool nowBusy = ok && report == 1;
        if (nowBusy != busy) {
            busy = nowBusy;
            changed(ChannelTable::CurrentColumn, ChannelTable::CurrentColumn);
        }
        // Both fields are set before the signal, so that a slot can read finishingBusy and start
        // another move. Without waitForIdle a report of 1 sets busy and ends the wait at once;
        // with it the wait lasts until a 0.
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
    // toInt gives 0 for a text it cannot read, so ok is needed to tell "abc" from "0"; it is
    // tested after the call that sets it.
    return busy.toInt(&ok, 10) == 0 && ok;
}

void Def::typeInto(int column, const QString &text)
{
    // Typed text passes the in-use rule and the colours as a selected value does:
    // 0.7 typed over "Not Use" shows 0.7 and is saved as 0.7, "NO" shows "Not Use".
    if (column == ChannelTable::CurrentColumn) {
        takeCurrentValue(text);
        return;
    }
    if (column == ChannelTable::TolColumn) {
        if (!isToleranceText(text))
            return;
        // Trimmed, so that blanks alone become the empty text that clears the tolerance.
        setOwnTolerance(text.trimmed());
        // Every cell compared with the current value may change its colour.
        changed(ChannelTable::TolColumn, ChannelTable::FirstModeColumn + int(modeVals.size()) - 1);
        Q_EMIT matchInputsChanged();
        Q_EMIT modeCellEdited();
        return;
    }
    Value *cell = nullptr;
    if (column == ChannelTable::ToBeColumn)
        cell = &toBe;
    else if (column >= ChannelTable::FirstModeColumn &&
             column - ChannelTable::FirstModeColumn < modeVals.size())
        cell = &modeVals[column - ChannelTable::FirstModeColumn];
    if (!cell)
        return;
    noteInputChange();
    setCompared(*cell, text);
    changed(column, column);
    if (column == ChannelTable::ToBeColumn) {
        // Matches compare the mode cells with the current value, so a to-be edit leaves them as
        // they are.
        Q_EMIT toBeTyped();
        return;
    }
    Q_EMIT matchInputsChanged();
    Q_EMIT modeCellEdited();
}

void Def::setToBeText(const QString &text)
{
    noteInputChange();
    setCompared(toBe, text);
    changed(ChannelTable::ToBeColumn, ChannelTable::ToBeColumn);
}

void Def::setToBe(int modeNo)
{
    const Value *source = modeValue(modeNo);
    if (!source)
        return;
    // The mode's value as read already: its text, number and use.
    noteInputChange();
    toBe = *source;
    toBe.compared = true;
    changed(ChannelTable::ToBeColumn, ChannelTable::ToBeColumn);
}

Def::Capture Def::captureMode(int modeNo)
{
    if (modeNo < 0 || modeNo >= modeVals.size())
        return Capture::NotUsed;
    Value &target = modeVals[modeNo];
    if (!target.inUse)
        return Capture::NotUsed;
    const QString text = currentText();
    // The refusals all come before the first change, so a cell that is not taken keeps its value
    // and the input version stands.
    if (!current.number.finite)
        return text == kInitialText ? Capture::NotRead : Capture::NotNumber;
    noteInputChange();
    setCompared(target, text);
    changed(ChannelTable::FirstModeColumn + modeNo, ChannelTable::FirstModeColumn + modeNo);
    // modeCellEdited is not emitted, unlike for typing; the caller learns of the change from
    // Taken.
    Q_EMIT matchInputsChanged();
    return Capture::Taken;
}
