#pragma once

// What the Last Change column says of a channel: the outcome of each way a change
// can end for it, and the outcomes of a change read back from the journal, so that
// a restart shows the last change as it ended.

#include "app/changeplan.h"
#include "modes/def.h"

#include <QHash>
#include <QString>

struct JournalChange;

using ChangeOutcome = Def::ChangeOutcome;

ChangeOutcome sentOutcome();
ChangeOutcome reachedOutcome();
// seen: the value read at the verification.
ChangeOutcome notReachedOutcome(const QString &seen);
ChangeOutcome busyOutcome();
// answer: the device's whole answer ("Er: out of range"); the column shows what
// follows "Er:".
ChangeOutcome refusedOutcome(const QString &answer);
// The plan's reason, in the plan's words.
ChangeOutcome skippedOutcome(SkipReason reason);

// Per address sent by the change, its outcome as the change ended: refused with the
// device's text, the verification's finding, busy when no report came before the
// end (or the program ended during the change), sent otherwise. A channel checked
// but not sent is "already there" when it held its value, "not read yet" when it
// had none; the journal does not say why any other channel was passed over.
QHash<QString, ChangeOutcome> outcomesOfChange(const JournalChange &change);
