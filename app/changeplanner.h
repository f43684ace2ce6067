#pragma once

// The plans computed from the loaded channels: what selecting a mode and starting a
// change would send, the rows a plan shows, and which mode the machine is in. The
// change, its preview, the remote commands and the headless run read them here, so
// that none of them needs a window.

#include "app/changeplan.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class Defs;
class ModeMatch;

class ChangePlanner
{
public:
    explicit ChangePlanner(const Defs &defs) : defs(defs) {}

    // After a load: the modes by name, in column order, and the addresses that more
    // than one channel has. No mode is selected then.
    void channelsLoaded(const QStringList &modeNames);
    // Who counts the matches (ModeMatch) of the channels; none, no mode matches.
    void setModeMatch(const ModeMatch *match) { modeMatch = match; }

    const QStringList &modeNames() const { return names; }
    // -1 when no mode has exactly this name.
    int modeIndex(const QString &name) const { return int(names.indexOf(name)); }
    // The mode last selected since the load, or -1 when the to-be values were typed
    // or put back by an undo since.
    int selectedMode() const { return selected; }
    void setSelectedMode(int mode) { selected = mode; }
    QString selectedModeName() const { return names.value(selected); }

    // The channels as the batch forming sees them; the to-be value is what mode's
    // cell holds, or, for -1, the to-be cell.
    QList<BatchChannel> planChannels(int mode) const;
    // The channels as a plan shows them, beside its indices; mode as above.
    QList<PlanRow> planRows(int mode) const;
    // The change that selecting mode and starting would run now.
    ChangePlan planForMode(int mode) const { return planChange(planChannels(mode)); }
    // The change that starting would run now, as the to-be cells stand.
    ChangePlan currentPlan() const { return planChange(planChannels(-1)); }
    // The first mode, in column order, whose in-use channels (one at least) all match
    // their current values; -1 when none does.
    int matchingMode() const;
    // The addresses that more than one channel of the loaded file has.
    const QSet<QString> &sharedAddresses() const { return shared; }

private:
    const Defs &defs;
    const ModeMatch *modeMatch = nullptr;
    QStringList names;
    int selected = -1;
    QSet<QString> shared;
};
