#pragma once

// One channel of the mode definition file: its identifying texts, its Stars
// address and its values (current, to-be, one per mode). It reads the channel's
// value, follows its events, tells its table (ChannelTable) what changed, and
// tells the mode change when the device has reported its busy state.

#include "stars/amsg.h"
#include "util/number.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class ChannelTable;
class DefRouter;
class StarsClient;

class Def : public QObject
{
    Q_OBJECT
public:
    Def(StarsClient *stars, const QString &id, const QString &name, const QString &group,
        const QString &driver, const QString &ch);
    ~Def() override;

    // Appends one mode value holding text.
    void addModeVal(const QString &text);

    // The texts that mark a channel as not used in a mode, compared exactly, and
    // the text a cell shows once given val ("Not Use" for them).
    static bool isInUse(const QString &val);
    static QString shownTextOf(const QString &val);

    // One value of the channel as the grid shows it. compared: coloured by whether
    // it matches the current value (set by a value read, a select, a capture, a
    // typed value), otherwise by its own text only.
    struct Value
    {
        QString text;
        FiniteNumber number;
        bool inUse = true;
        bool compared = false;
    };
    const Value &currentValue() const { return current; }
    const Value &toBeValue() const { return toBe; }
    // Null for a mode the channel has no value of.
    const Value *modeValue(int modeNo) const;
    bool isStale() const { return stale; }
    // The operator typed text into column (ChannelTable's) of the channel's row.
    void typeInto(int column, const QString &text);
    // The table told of every change of the channel's row.
    void setTable(ChannelTable *table);

    // Moves on whenever any channel's current value, mode cells or to-be cell change,
    // or a channel comes or goes: what is computed from them (a plan) and kept beside
    // this number still holds while it stands. Shared by every channel of the process.
    static quint64 inputVersion() { return inputChanges; }

    // The channel's Stars name: "driver.ch", or the driver alone when ch is empty.
    static QString addressOf(const QString &driver, const QString &ch);

    // Whether mode cell modeNo is in use, and whether it also matches the current
    // value (the comparison that colours it green): both finite numbers, equal or
    // within the channel's tolerance.
    bool usedInMode(int modeNo) const;
    bool matchesMode(int modeNo) const;

    // The channel's tolerance: its own (a TOLERANCE row or typed into its Tol cell),
    // as written, empty for none; and the one its values match within, its own or
    // else the default (MATCH_TOLERANCE), kNoTolerance for none. Kept as a number so
    // that a value event reads no text.
    const QString &toleranceText() const { return ownToleranceText; }
    double matchTolerance() const { return ownTolerance >= 0 ? ownTolerance : defaultTolerance; }
    // Sets the channel's own tolerance (text read by readTolerance; empty clears it),
    // without a signal: for a load.
    void setOwnTolerance(const QString &text);
    void setDefaultTolerance(double tolerance);
    // What a Tol cell takes: empty, or a finite number >= 0.
    static bool isToleranceText(const QString &text);

    // What the grid holds for the channel, for readers that do not show it: the
    // plan, the save, the remote commands and the headless run.
    int modeCount() const { return int(modeVals.size()); }
    // Empty for a mode the channel has no cell of.
    QString modeText(int modeNo) const;
    QString toBeText() const;
    bool toBeInUse() const;
    // Whether the channel has its current and to-be values: always, the grid only shows them.
    bool hasValueCells() const { return true; }

    QPointer<StarsClient> stars;
    QString id;
    QString name;
    QString group;
    QString driver;
    QString ch;
    QString address;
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
    // The current value as the cell shows it.
    QString currentText() const { return current.text; }
    // The current value was read before the connection was lost: shown in grey until
    // the channel's next value.
    void markStale();
    // Whether the last busy report said 1 (until a report of 0, or the connection lost).
    bool isBusy() const;
    // Clears the busy flag that the current cell shows, for a connection lost.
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
    void devIsReady();
    void setToBe(int modeNo);

private:
    void takeCurrentValue(const QString &val);
    // Gives cell val, coloured as a selected mode's value is.
    void setCompared(Value &cell, const QString &val);
    static void setValue(Value &cell, const QString &val);
    void changed(int first, int last);
    static void noteInputChange() { ++inputChanges; }
    inline static quint64 inputChanges = 0;

    // Delivers the client's events of this address to eventFromStars, and its
    // replies to GetValue to ansFromStars.
    QPointer<DefRouter> router;
    QString routedAddress;
    QPointer<ChannelTable> table;
    Value current;
    Value toBe;
    QList<Value> modeVals;
    bool busy = false;
    bool stale = false;
    bool matchQueued = false;
    // The tolerance (see toleranceText()).
    QString ownToleranceText;
    double ownTolerance = kNoTolerance;
    double defaultTolerance = kNoTolerance;
};
