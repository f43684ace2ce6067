#include "app/changeplan.h"

#include <QtGlobal>

namespace {
const QString kNeverRead = QStringLiteral("--");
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

SkipReason skipReasonOf(const BatchChannel &channel)
{
    if (!channel.toBeInUse)
        return SkipReason::NotUse;
    if (channel.current == kNeverRead)
        return SkipReason::NotReadYet;
    if (!isNumberText(channel.toBe) || !isNumberText(channel.current))
        return SkipReason::NotANumber;
    return SkipReason::AlreadyThere;
}

QString skipReasonText(SkipReason reason)
{
    // Marked for the plan dialog, which shows them translated; "Not Use" is the
    // cell's own text and stays as it is.
    switch (reason) {
    case SkipReason::NotUse:
        return QStringLiteral("Not Use");
    case SkipReason::NotReadYet:
        return QStringLiteral(QT_TRANSLATE_NOOP("ChangePlanDialog", "not read yet"));
    case SkipReason::NotANumber:
        return QStringLiteral(QT_TRANSLATE_NOOP("ChangePlanDialog", "not a number"));
    case SkipReason::AlreadyThere:
        return QStringLiteral(QT_TRANSLATE_NOOP("ChangePlanDialog", "already there"));
    }
    return QString();
}
