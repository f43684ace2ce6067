/*
 * Works out a whole mode change from a list of channels without sending anything. planChange calls
 * formNextBatch again and again to fill the batches, then asks skipReasonOf why each remaining
 * channel stays behind. skipReasonOf reads the sentEarlier marks, so markRepeatedAddresses has to
 * run on the list first. Batches and skips hold indices, so a plan means something only beside the
 * list it was formed from.
 */
#include "app/changeplan.h"

#include "util/number.h"

#include <QCoreApplication>
#include <QHash>
#include <QtGlobal>

#include <algorithm>

namespace {
const QString kNeverRead = QStringLiteral("--");

// Equal texts match first, so two cells with the same non-numeric text still count as one value.
bool sameValue(const QString &a, const QString &b)
{
    return a == b || sameFiniteNumber(a, b);
}
} // namespace

bool asksForValue(const BatchChannel &channel)
{
    return channel.selected && channel.toBeInUse && channel.toBe != kLeaveAloneText;
}

void markRepeatedAddresses(QList<BatchChannel> &channels, const QSet<QString> &shared)
{
    if (shared.isEmpty())
        return;
    QSet<QString> asked;
    for (BatchChannel &channel : channels) {
        channel.sentEarlier = false;
        if (!asksForValue(channel) || !shared.contains(channel.address))
            continue;
        // With rows of one address asking 14, "--" and 15, the first stays unmarked, the second
        // does not ask and the third is marked. The values are not compared here; addressConflicts
        // does that.
        if (asked.contains(channel.address))
            channel.sentEarlier = true;
        else
            asked.insert(channel.address);
    }
}

QList<AddressConflict> addressConflicts(const QList<BatchChannel> &channels,
                                        const QSet<QString> &shared)
{
    QList<AddressConflict> conflicts;
    if (shared.isEmpty())
        return conflicts;
    // An index and not a pointer, since append may move the elements of found.
    QHash<QString, int> at; // address -> index into found
    QList<AddressConflict> found;
    for (const BatchChannel &channel : channels) {
        if (!asksForValue(channel) || !shared.contains(channel.address))
            continue;
        auto it = at.find(channel.address);
        if (it == at.end()) {
            it = at.insert(channel.address, int(found.size()));
            found.append({channel.address, 0, {}});
        }
        AddressConflict &conflict = found[*it];
        ++conflict.rows;
        // Rows asking 14, 14.0 and 15 give rows = 3 and values {"14", "15"}: the first spelling is
        // kept.
        const bool known =
            std::any_of(conflict.values.cbegin(), conflict.values.cend(),
                        [&](const QString &v) { return sameValue(v, channel.toBe); });
        if (!known)
            conflict.values.append(channel.toBe);
    }
    for (const AddressConflict &conflict : std::as_const(found)) {
        if (conflict.values.size() > 1)
            conflicts.append(conflict);
    }
    return conflicts;
}

QList<QStringList> planSignature(const ChangePlan &plan, const QList<BatchChannel> &channels)
{
    // Batch borders count: A=14 and B=2 in one batch differ from the same two in separate batches.
    // To-be values are compared as text, and current values play no part.
    QList<QStringList> signature;
    for (const QList<int> &batch : plan.batches) {
        QStringList sent;
        for (int index : batch) {
            const BatchChannel &channel = channels.at(index);
            sent.append(channel.address + u'=' + channel.toBe);
        }
        signature.append(sent);
    }
    return signature;
}

int ChangePlan::channelCount() const
{
    int count = 0;
    for (const QList<int> &batch : batches)
        count += int(batch.size());
    return count;
}

ChangePlan planChange(const QList<BatchChannel> &channels, int maxBatch)
{
    ChangePlan plan;
    // Every channel that moves is in a batch: the others are those left out.
    QList<bool> inBatch(channels.size(), false);
    int next = 0;
    // Each batch examines at least one channel, so this ends.
    while (next < channels.size()) {
        const Batch batch = formNextBatch(channels, next, maxBatch);
        // A batch with nothing to move ends the plan and is not stored; channels not placed by
        // then are listed as skipped below.
        if (batch.moving.isEmpty())
            break;
        for (int i : batch.moving)
            inBatch[i] = true;
        plan.batches.append(batch.moving);
        next = batch.nextDef;
    }
    for (int i = 0; i < channels.size(); ++i) {
        if (!inBatch.at(i))
            plan.skipped.append({i, skipReasonOf(channels.at(i))});
    }
    return plan;
}

// The first test that applies gives the reason, so an unticked row holding "--" is NotSelected.
// The never-read test comes before the number test, which would otherwise put "--" down as not a
// number.
SkipReason skipReasonOf(const BatchChannel &channel)
{
    if (!channel.selected)
        return SkipReason::NotSelected;
    if (!channel.toBeInUse)
        return SkipReason::NotUse;
    if (channel.toBe == kLeaveAloneText)
        return SkipReason::LeftAlone;
    if (channel.sentEarlier)
        return SkipReason::SentOnce;
    if (channel.current == kNeverRead)
        return SkipReason::NotReadYet;
    if (!isNumberText(channel.toBe) || !isNumberText(channel.current))
        return SkipReason::NotANumber;
    // Nothing is compared here: this is the answer left for a channel that passed the tests above
    // and still was in no batch.
    return SkipReason::AlreadyThere;
}

QString skipReasonText(SkipReason reason)
{
    // Marked for the plan dialog, which shows them translated; "Not Use" is the
    // cell's own text and stays as it is.
    switch (reason) {
    case SkipReason::NotSelected:
        return QStringLiteral(QT_TRANSLATE_NOOP("ChangePlanDialog", "not selected"));
    case SkipReason::NotUse:
        return QStringLiteral("Not Use");
    case SkipReason::LeftAlone:
        return QStringLiteral(QT_TRANSLATE_NOOP("ChangePlanDialog", "left alone"));
    case SkipReason::SentOnce:
        return QStringLiteral(QT_TRANSLATE_NOOP("ChangePlanDialog", "listed twice, sent once"));
    case SkipReason::NotReadYet:
        return QStringLiteral(QT_TRANSLATE_NOOP("ChangePlanDialog", "not read yet"));
    case SkipReason::NotANumber:
        return QStringLiteral(QT_TRANSLATE_NOOP("ChangePlanDialog", "not a number"));
    case SkipReason::AlreadyThere:
        return QStringLiteral(QT_TRANSLATE_NOOP("ChangePlanDialog", "already there"));
    }
    return QString();
}

QString skipReasonShown(SkipReason reason)
{
    // The context must be the one given to QT_TRANSLATE_NOOP. A text without a translation comes
    // back unchanged.
    return QCoreApplication::translate("ChangePlanDialog",
                                       skipReasonText(reason).toUtf8().constData());
}

namespace {

QString plural(int count, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

} // namespace

// Not translated, unlike ChangeStatus::counts; a count of 0 takes the plural.
QString countText(int channels, int batches)
{
    return plural(channels, QStringLiteral("channel"), QStringLiteral("channels")) +
           QStringLiteral(" in ") +
           plural(batches, QStringLiteral("batch"), QStringLiteral("batches"));
}
