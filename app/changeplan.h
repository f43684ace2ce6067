#pragma once

// A whole mode change worked out before anything moves: the batches it would send,
// in order, and the channels that would not move, each with its reason. It is formed
// by the very batch forming that the change uses, batch after batch, so the plan and
// the change cannot disagree.

#include "app/batch.h"

#include <QList>
#include <QString>

enum class SkipReason {
    NotUse,       // the to-be cell is not in use
    NotReadYet,   // the current value was never read ("--")
    NotANumber,   // the to-be or the current text is no finite number
    AlreadyThere, // the to-be text equals the current text
};

struct PlanSkip
{
    int index; // into the channel list
    SkipReason reason;
};

// One channel as a plan shows it, beside the plan's indices.
struct PlanRow
{
    QString group;
    QString id;
    QString name;
    QString address;
    QString current;
    QString toBe;
};

struct ChangePlan
{
    QList<QList<int>> batches; // indices into the channel list, in file order
    QList<PlanSkip> skipped;   // in file order

    int channelCount() const;
};

// The plan for channels as their cells stand now.
ChangePlan planChange(const QList<BatchChannel> &channels, int maxBatch = kMaxBatch);

// Why a channel does not move; invalid only for a channel that moves.
SkipReason skipReasonOf(const BatchChannel &channel);

// "Not Use", "not read yet", "not a number", "already there".
QString skipReasonText(SkipReason reason);
