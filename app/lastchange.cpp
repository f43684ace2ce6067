/*
 * Turns what happened to a channel during a change into an outcome, a kind paired with translated
 * text. Small builders make one outcome each, and the replay of a journalled change calls them
 * event by event, so later events overwrite earlier findings for the same address. Channels still
 * unheard of are settled only after the last event.
 */
#include "app/lastchange.h"

#include "app/journal.h"

#include <QCoreApplication>

namespace {

QString trOutcome(const char *text)
{
    // The context must equal the one in the QT_TRANSLATE_NOOP marks, or the lookup finds no
    // translation and returns the source text.
    return QCoreApplication::translate("LastChange", text);
}

} // namespace

ChangeOutcome sentOutcome()
{
    return {ChangeOutcome::Sent, trOutcome(QT_TRANSLATE_NOOP("LastChange", "sent"))};
}

ChangeOutcome reachedOutcome()
{
    return {ChangeOutcome::Reached, trOutcome(QT_TRANSLATE_NOOP("LastChange", "reached"))};
}

ChangeOutcome notReachedOutcome(const QString &seen)
{
    return {ChangeOutcome::NotReached,
            trOutcome(QT_TRANSLATE_NOOP("LastChange", "not reached (%1)")).arg(seen)};
}

ChangeOutcome busyOutcome()
{
    return {ChangeOutcome::Busy, trOutcome(QT_TRANSLATE_NOOP("LastChange", "busy"))};
}

ChangeOutcome refusedOutcome(const QString &answer)
{
    // "Er: out of range" becomes "out of range"; an answer without the prefix is kept whole, only
    // trimmed.
    QString said = answer.trimmed();
    if (said.startsWith(QLatin1String("Er:")))
        said = said.mid(3).trimmed();
    return {ChangeOutcome::Refused,
            trOutcome(QT_TRANSLATE_NOOP("LastChange", "refused: %1")).arg(said)};
}

ChangeOutcome skippedOutcome(SkipReason reason)
{
    return {reason == SkipReason::AlreadyThere ? ChangeOutcome::AlreadyThere
                                               : ChangeOutcome::Skipped,
            skipReasonShown(reason)};
}

QHash<QString, ChangeOutcome> outcomesOfChange(const JournalChange &change)
{
    // An address has an entry in the second map once it was sent, reported or refused; the value
    // turns true when the device was heard from.
    QHash<QString, ChangeOutcome> outcomes;
    // Sent and not heard of since: still awaited when the change ended.
    QHash<QString, bool> reported;
    for (const JournalEvent &event : change.events) {
        switch (event.kind) {
        case JournalEvent::Sent:
            // A repeated send changes nothing, so an earlier report or refusal stands.
            if (!outcomes.contains(event.address)) {
                outcomes.insert(event.address, sentOutcome());
                reported.insert(event.address, false);
            }
            break;
        case JournalEvent::Reported:
            reported.insert(event.address, true);
            break;
        case JournalEvent::Refused:
            outcomes.insert(event.address, refusedOutcome(event.detail));
            reported.insert(event.address, true);
            break;
        case JournalEvent::Verified:
            if (!reported.contains(event.address)) {
                // Checked but not sent: what its reading says of why.
                if (event.detail == QLatin1String("reached"))
                    outcomes.insert(event.address, skippedOutcome(SkipReason::AlreadyThere));
                else if (event.detail == QLatin1String("not read"))
                    outcomes.insert(event.address, skippedOutcome(SkipReason::NotReadYet));
                // Leaves the address out of the map, so a further check still counts as unsent;
                // other details give no outcome.
                break;
            }
            reported.insert(event.address, true);
            if (event.detail == QLatin1String("reached"))
                outcomes.insert(event.address, reachedOutcome());
            else if (event.detail == QLatin1String("not reached"))
                outcomes.insert(event.address, notReachedOutcome(event.from));
            else
                outcomes.insert(event.address, busyOutcome());
            break;
        default:
            break;
        }
    }
    // With A and B sent and only A reported, A stays "sent" and B becomes "busy".
    for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
        if (!it.value())
            outcomes.insert(it.key(), busyOutcome());
    }
    return outcomes;
}
