/*
 * Builds the translated sentences that tell how a mode change stands, how it ended and which mode
 * the machine is in. The functions keep no state: counts, times and names come in as arguments,
 * and the small helpers above them format seconds, shorten lists and word the outcome. Outcomes
 * arrive as fixed English words and are translated only here. The notReachedAt, notReachedBusy and
 * notReachedUnread texts are fragments without a full stop, fit to be the items of notReached.
 */
#include "app/changestatus.h"

namespace {

QString seconds(double value)
{
    // One decimal, with a point whatever the locale: 3.26 gives "3.3".
    return QString::number(value, 'f', 1);
}

// The long lists of a line name this many and then "...".
constexpr int kMaxNamed = 10;

QString namedList(const QStringList &items, const QString &separator)
{
    // Twelve items give the first ten and then "..."; exactly ten are named without it.
    QStringList named = items.mid(0, kMaxNamed);
    if (items.size() > kMaxNamed)
        named.append(QStringLiteral("..."));
    return named.join(separator);
}

// Each count or list serves one outcome only: batchesSent for "stopped", notReached for "not
// reached", refused for "refused". The comparisons are exact, so the words must stay as the caller
// writes them and must not be translated before they get here.
QString howEnded(const QString &outcome, int batchesSent, int notReached,
                 const QStringList &refused)
{
    if (outcome == QLatin1String("refused"))
        return ChangeStatus::tr("refused (%1)").arg(namedList(refused, QStringLiteral(", ")));
    if (outcome == QLatin1String("completed"))
        return ChangeStatus::tr("completed");
    if (outcome == QLatin1String("stopped"))
        return ChangeStatus::tr("stopped after batch %1").arg(batchesSent);
    if (outcome == QLatin1String("abandoned"))
        return ChangeStatus::tr("abandoned");
    if (outcome == QLatin1String("not connected"))
        return ChangeStatus::tr("not connected");
    if (outcome == QLatin1String("not reached"))
        return notReached == 1 ? ChangeStatus::tr("not reached (1 channel)")
                               : ChangeStatus::tr("not reached (%1 channels)").arg(notReached);
    // An outcome not known here is shown as it came, untranslated; an empty one gives an empty
    // text.
    return outcome;
}

} // namespace

QString ChangeStatus::running(int batch, int batches, int sent, int channels, double waitingSeconds,
                              const QStringList &waiting)
{
    // Singular or plural follows the total, not the number sent: "1 of 9 channels", but "0 of 1
    // channel".
    QString text = (channels == 1 ? tr("Batch %1 of %2 · %3 of %4 channel sent")
                                  : tr("Batch %1 of %2 · %3 of %4 channels sent"))
                       .arg(batch)
                       .arg(batches)
                       .arg(sent)
                       .arg(channels);
    // All the waiting addresses are named here, while verifying cuts its list at kMaxNamed. Both
    // values go into one arg call, so a "%1" inside an address is not taken for a placeholder.
    if (!waiting.isEmpty())
        text += tr(" · waiting %1 s for %2")
                    .arg(seconds(waitingSeconds), waiting.join(QStringLiteral(", ")));
    return text;
}

QString ChangeStatus::counts(int channels, int batches)
{
    // Channels and batches choose their singular separately, as in "3 channels in 1 batch".
    const QString channelText = channels == 1 ? tr("1 channel") : tr("%1 channels").arg(channels);
    const QString batchText = batches == 1 ? tr("1 batch") : tr("%1 batches").arg(batches);
    return tr("%1 in %2").arg(channelText, batchText);
}

QString ChangeStatus::lastChange(int channels, int batches, double secs, const QString &outcome,
                                 int batchesSent, int notReached, const QStringList &refused,
                                 int channelsSent)
{
    // A refused change gives what was sent out of the whole, such as "3 of 9 channels in 2 of 5
    // batches". Other outcomes give the plan's full size, a stopped one too, where howEnded adds
    // the last batch.
    const bool part = outcome == QLatin1String("refused");
    return tr("Last change: %1, %2 s, %3.")
        .arg(part ? countsSent(channelsSent, channels, batchesSent, batches)
                  : counts(channels, batches),
             seconds(secs), howEnded(outcome, batchesSent, notReached, refused));
}

QString ChangeStatus::ended(int channels, int batches, double secs, const QString &outcome,
                            int batchesSent, int notReached, const QStringList &refused,
                            int channelsSent)
{
    const bool part = outcome == QLatin1String("refused");
    // Stopped after 2 of 5 batches, this reads "Mode change stopped after batch 2: 9 channels in 5
    // batches, 31.0 s."
    return tr("Mode change %1: %2, %3 s.")
        .arg(howEnded(outcome, batchesSent, notReached, refused),
             part ? countsSent(channelsSent, channels, batchesSent, batches)
                  : counts(channels, batches),
             seconds(secs));
}

QString ChangeStatus::countsSent(int sent, int channels, int batchesSent, int batches)
{
    const QString channelText = channels == 1 ? tr("%1 of 1 channel").arg(sent)
                                              : tr("%1 of %2 channels").arg(sent).arg(channels);
    const QString batchText = batches == 1 ? tr("%1 of 1 batch").arg(batchesSent)
                                           : tr("%1 of %2 batches").arg(batchesSent).arg(batches);
    return tr("%1 in %2").arg(channelText, batchText);
}

QString ChangeStatus::verifying(double waitingSeconds, const QStringList &waiting)
{
    return tr("Verifying · waiting %1 s for %2")
        .arg(seconds(waitingSeconds), namedList(waiting, QStringLiteral(", ")));
}

QString ChangeStatus::nothingToMove(const QStringList &notANumber, const QStringList &notRead)
{
    // Counted from the full lists, so the number stays right when namedList shortens the names.
    // Two texts that are no number and one unread channel give "3 channels cannot be sent (not a
    // number: A, B; not read yet: C)".
    const int count = int(notANumber.size() + notRead.size());
    if (count == 0)
        return tr("Nothing to move: every channel in use is at its to-be value.");
    QStringList reasons;
    if (!notANumber.isEmpty())
        reasons.append(tr("not a number: %1").arg(namedList(notANumber, QStringLiteral(", "))));
    if (!notRead.isEmpty())
        reasons.append(tr("not read yet: %1").arg(namedList(notRead, QStringLiteral(", "))));
    const QString why = reasons.join(QStringLiteral("; "));
    // why goes in last: a "%2" within a name would otherwise be replaced by the next arg.
    return count == 1 ? tr("Nothing to move: 1 channel cannot be sent (%1).").arg(why)
                      : tr("Nothing to move: %1 channels cannot be sent (%2).").arg(count).arg(why);
}

QString ChangeStatus::notReached(const QStringList &items)
{
    return tr("Mode change not reached: %1.").arg(namedList(items, QStringLiteral(", ")));
}

QString ChangeStatus::notReachedAt(const QString &address, const QString &value,
                                   const QString &toBe)
{
    return tr("%1 at %2 (to be %3)").arg(address, value, toBe);
}

QString ChangeStatus::notReachedBusy(const QString &address)
{
    return tr("%1 busy").arg(address);
}

QString ChangeStatus::notReachedUnread(const QString &address)
{
    return tr("%1 not read yet").arg(address);
}

// The modes in effect come first; closest, matching and used are read only when in is empty. With
// 7 of 9 channels matching, the text ends "(closest: X, 7 of 9)."
QString ChangeStatus::position(const QStringList &in, const QString &closest, int matching,
                               int used)
{
    if (in.size() == 1)
        return tr("In mode %1.").arg(in.first());
    if (in.size() > 1)
        return tr("In modes %1.").arg(in.join(QStringLiteral(", ")));
    if (closest.isEmpty())
        return tr("In no mode.");
    return tr("In no mode (closest: %1, %2 of %3).").arg(closest).arg(matching).arg(used);
}

QString ChangeStatus::stopping(int batch, double waitingSeconds, const QStringList &waiting)
{
    QString text = tr("Stopping after batch %1").arg(batch);
    // With no channel waiting, the text ends after the batch number, without an empty list of
    // names.
    if (!waiting.isEmpty())
        text += tr(" · waiting %1 s for %2")
                    .arg(seconds(waitingSeconds), waiting.join(QStringLiteral(", ")));
    return text;
}

QString ChangeStatus::toBe(const QString &mode)
{
    // An empty mode name stands for to-be values that no selected mode supplied.
    return mode.isEmpty() ? tr("To be: typed values.") : tr("To be: %1.").arg(mode);
}

QString ChangeStatus::notConnected()
{
    return tr("Not connected to Stars: the values shown are the last ones read.");
}
