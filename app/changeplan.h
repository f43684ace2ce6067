#pragma once

// A whole mode change worked out before anything moves: the batches it would send,
// in order, and the channels that would not move, each with its reason. It is formed
// by the very batch forming that the change uses, batch after batch, so the plan and
// the change cannot disagree.

#include "app/batch.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

enum class SkipReason {
    NotSelected,  // unticked in the Use column
    NotUse,       // the to-be cell is not in use
    LeftAlone,    // the to-be cell holds "--": the channel is left where it is
    SentOnce,     // an earlier row of the same address is sent the same value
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

// The text of a to-be cell that leaves its channel alone, as undo writes it.
inline const QString kLeaveAloneText = QStringLiteral("--");

// Whether the channel asks for a value: ticked, its to-be cell in use and not "--".
bool asksForValue(const BatchChannel &channel);

// Marks, per address of shared (the addresses that more than one row has), every
// row after the first that asks for a value as sent with it.
void markRepeatedAddresses(QList<BatchChannel> &channels, const QSet<QString> &shared);

// The addresses of shared whose rows ask for different values, each with those
// values in file order: ("MirrorDrv.Height", {"14", "15"}). Numerically equal texts
// count as one value.
struct AddressConflict
{
    QString address;
    int rows = 0;
    QStringList values;
};
QList<AddressConflict> addressConflicts(const QList<BatchChannel> &channels,
                                        const QSet<QString> &shared);

// What a plan sends, batch by batch: address and to-be value of each channel. Two
// plans that send the same are equal in this form.
QList<QStringList> planSignature(const ChangePlan &plan, const QList<BatchChannel> &channels);

// The plan for channels as their cells stand now.
ChangePlan planChange(const QList<BatchChannel> &channels, int maxBatch = kMaxBatch);

// Why a channel does not move; invalid only for a channel that moves.
SkipReason skipReasonOf(const BatchChannel &channel);

// "not selected", "Not Use", "left alone", "sent once", "not read yet", "not a number",
// "already there".
QString skipReasonText(SkipReason reason);
// The same as the window shows it, translated ("Not Use" is the cell's own text and
// stays as it is).
QString skipReasonShown(SkipReason reason);

// "1 channel in 1 batch", "9 channels in 5 batches", as the headless run and the
// remote PlanChange write a plan's size.
QString countText(int channels, int batches);
