#pragma once

// One channel of the mode definition file: its identifying texts, its Stars
// address and its value cells (current, to-be, one per mode). It reads the
// channel's value, follows its events, colours the cells by comparing them with
// the current value, and tells the mode change when the device has reported its
// busy state.

#include "modes/modeval.h"
#include "stars/amsg.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class DefRouter;
class StarsClient;

class Def : public QObject
{
    Q_OBJECT
public:
    Def(StarsClient *stars, const QString &id, const QString &name, const QString &group,
        const QString &driver, const QString &ch);
    ~Def() override;

    // Appends one mode cell holding text.
    void addModeVal(const QString &text);

    // Moves on whenever any channel's current value, mode cells or to-be cell change,
    // or a channel comes or goes: what is computed from them (a plan) and kept beside
    // this number still holds while it stands. Shared by every channel of the process.
    static quint64 inputVersion() { return inputChanges; }

    // The channel's Stars name: "driver.ch", or the driver alone when ch is empty.
    static QString addressOf(const QString &driver, const QString &ch);

    // Whether mode cell modeNo is in use, and whether it also matches the current
    // value (the comparison that colours it green): both finite numbers and equal.
    bool usedInMode(int modeNo) const;
    bool matchesMode(int modeNo) const;

    // What the grid holds for the channel, for readers that do not show it: the
    // plan, the save, the remote commands and the headless run.
    int modeCount() const { return int(modeVals.size()); }
    // Empty for a mode the channel has no cell of.
    QString modeText(int modeNo) const;
    QString toBeText() const;
    bool toBeInUse() const;
    // Whether the channel has its current and to-be cells (it has until the grid goes).
    bool hasValueCells() const { return current && toBe; }

    QPointer<StarsClient> stars;
    QString id;
    QString name;
    QString group;
    QString driver;
    QString ch;
    QString address;
    // The cells are owned here, but guarded: once in the grid they have a parent
    // widget, which may delete them first when the window goes.
    QPointer<ModeVal> current;
    QPointer<ModeVal> toBe;
    QList<QPointer<ModeVal>> modeVals;
    bool moving = false;
    // While moving: wait for a busy report of 0 (the device has stopped) rather than
    // for the first busy report, which devices send when they start.
    bool waitForIdle = false;
    // The busy value of the report that ended the wait, for the change journal.
    QString finishingBusy;
    // The channel's place in the file's channel list; set by Defs::addToNode.
    int row = -1;
    // Counts the values taken; the mode change notes the count when it sends a value,
    // to know whether one has come since.
    int valueReads = 0;
    int valueReadsAtSend = -1;
    // The change checks this channel's value: each report is told (reported()).
    // Off otherwise, so that a value event costs no signal.
    bool reportWanted = false;

    // Puts text into the to-be cell, coloured as a selected mode's value is.
    void setToBeText(const QString &text);
    // The current value as the cell shows it, or will once the read that brought it
    // has been handled and its row is in view.
    QString currentText() const;
    // The current value was read before the connection was lost: shown in grey until
    // the channel's next value.
    void markStale();
    // Whether the last busy report said 1 (until a report of 0, or the connection lost).
    bool isBusy() const;
    // Clears the busy flag that the current cell shows or will show once in view,
    // for a connection lost.
    void dropBusy();
    // Whether a busy report with this value ends the wait of a moving channel: any
    // report, or with waitForIdle only a report of 0.
    bool reportEndsMove(const QString &busy) const;
    // An event of this channel's address: its command's id and first parameter.
    void takeEvent(int cmdId, const QString &val);

    // What a capture did with the mode cell: only a finite number is taken, so that
    // a save never writes "--" or a text that could not be sent as the mode's value.
    enum class Capture { Taken, NotUsed, NotRead, NotNumber };
    Capture captureMode(int modeNo);

Q_SIGNALS:
    void finishMoving();
    // A value or a busy report of this channel was taken, while reportWanted.
    void reported();
    // The current value or a mode cell's value changed: whether the channel matches
    // its modes may have changed.
    void matchInputsChanged();
    // The operator typed a to-be value.
    void toBeTyped();
    // The operator typed a mode value: the definitions differ from the file's.
    void modeCellEdited();

public Q_SLOTS:
    void eventFromStars(const AMsg &msg);
    void ansFromStars(const AMsg &msg);
    void checkValAndSetStylesOfModeVals();
    void checkValAndSetStyleOfModeVal(ModeVal *mv);
    void changedModeVal();
    void devIsReady();
    void setToBe(int modeNo);

private:
    void takeCurrentValue(const QString &val);
    // The colour of an in-use cell holding text, compared with the current value.
    const QString &matchStyle(const QString &text) const;
    static const QString &matchStyle(FiniteNumber value, FiniteNumber now);
    static void noteInputChange() { ++inputChanges; }
    inline static quint64 inputChanges = 0;
    FiniteNumber currentNumber() const;

    // Delivers the client's events of this address to eventFromStars, and its
    // replies to GetValue to ansFromStars.
    QPointer<DefRouter> router;
    QString routedAddress;
    // Within a read (an UpdateBatch) the cells take a channel's last value and busy
    // state once, when the read has been handled: the next batch of a change goes
    // out before the window work of the reports ahead of its last one.
    void refreshCells();
    // At the end of the read, or now when no read is being handled.
    void refreshCellsSoon();
    // Whether the row is out of view and its cells may wait for it to come into view.
    bool rowOutOfView() const;
    QString pendingValue;
    FiniteNumber pendingNumber;
    bool valuePending = false;
    // The match counts were told of the pending value while its row was out of view.
    bool valueTold = false;
    bool busyPending = false;
    bool pendingBusy = false;
    bool refreshQueued = false;

    // What the mode cells hold, in one array, and the colour each was given: a new
    // value compares with it and touches only the cells whose colour changes, the
    // match counts read it, instead of every cell, each a cache miss away. Read from
    // the cells again once any of them was set anew (ModeVal::changedFlag).
    struct ModeCellSummary
    {
        FiniteNumber number;
        bool inUse = false;
        bool equal = false; // the colour given, while modeColoursShown
    };
    void readModeCells() const;
    mutable QList<ModeCellSummary> modeSummary;
    mutable bool modeCellsChanged = true;
    mutable bool modeColoursShown = false;
};
