/*
 * Turns a plan into tab-separated lines and shows them in a read-only text field. planText builds
 * the lines from the plan's indices and the rows beside it, and showPlan sets the tab stops to fit
 * them. The dialog keeps neither plan nor rows, so each new state needs another showPlan call.
 * Starting is left to whoever listens to startRequested.
 */
#include "app/changeplandialog.h"

#include "app/changestatus.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QChar kTab = u'\t';

} // namespace

QStringList planText(const QString &title, const ChangePlan &plan, const QList<PlanRow> &rows)
{
    QStringList lines;
    lines.append(title);
    lines.append(ChangeStatus::counts(plan.channelCount(), int(plan.batches.size())));
    lines.append(QStringList{ChangePlanDialog::tr("Batch"), ChangePlanDialog::tr("Group"),
                             ChangePlanDialog::tr("ID"), ChangePlanDialog::tr("Name"),
                             ChangePlanDialog::tr("Address"),
                             ChangePlanDialog::tr("Current → To-be")}
                     .join(kTab));
    for (int b = 0; b < plan.batches.size(); ++b) {
        for (int index : plan.batches.at(b)) {
            // value gives an empty row for an index outside rows, so the line then has blank
            // fields. Batches are numbered from 1 in the text, from 0 in the plan.
            const PlanRow row = rows.value(index);
            lines.append(QStringList{QString::number(b + 1), row.group, row.id, row.name,
                                     row.address, row.current + QStringLiteral(" → ") + row.toBe}
                             .join(kTab));
        }
    }
    if (!plan.skipped.isEmpty()) {
        lines.append(QString());
        lines.append(ChangePlanDialog::tr("Not moving:"));
        for (const PlanSkip &skip : plan.skipped) {
            const PlanRow row = rows.value(skip.index);
            // The empty first field stands in for the batch number, so the other fields stay in
            // their columns and the reason falls under the values.
            lines.append(QStringList{QString(), row.group, row.id, row.name, row.address,
                                     skipReasonShown(skip.reason)}
                             .join(kTab));
        }
    }
    return lines;
}

ChangePlanDialog::ChangePlanDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ChangePlan_"));
    setWindowTitle(tr("Mode Change Plan"));
    resize(900, 420);

    list = new QPlainTextEdit(this);
    list->setObjectName(QStringLiteral("PlanList"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Set after setReadOnly, which changes these flags itself; this keeps selecting by keyboard
    // possible.
    list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto *buttons = new QDialogButtonBox(this);
    start = buttons->addButton(tr("Start"), QDialogButtonBox::AcceptRole);
    start->setObjectName(QStringLiteral("PlanStart"));
    QPushButton *close = buttons->addButton(tr("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("PlanClose"));
    // Only the signal goes out: despite its accept role, the button does not close the dialog, so
    // a changed plan can be shown in place.
    connect(start, &QPushButton::clicked, this, &ChangePlanDialog::startRequested);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    changedNote = new QLabel(
        tr("The plan changed since it was shown. Review it and press Start again."), this);
    changedNote->setObjectName(QStringLiteral("PlanChanged"));
    changedNote->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    changedNote->hide();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(changedNote);
    layout->addWidget(list);
    layout->addWidget(buttons);
}

void ChangePlanDialog::showPlan(const QString &title, const ChangePlan &plan,
                                const QList<PlanRow> &rows, bool changed)
{
    changedNote->setVisible(changed);
    const QStringList lines = planText(title, plan, rows);
    // One tab stop wide enough for the widest field keeps the columns aligned, while
    // the text stays tab-separated for copying.
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (const QString &line : lines) {
        // The title, the counts and "Not moving:" have no tab. Measuring them would widen every
        // column for nothing.
        if (!line.contains(kTab))
            continue;
        for (const QString &field : line.split(kTab))
            widest = qMax(widest, metrics.horizontalAdvance(field));
    }
    // The width of "MM" is the gap between columns: with a widest field of 120 pixels and 20 for
    // "MM", the stops lie at 140, 280 and so on, and no field runs past its own stop.
    list->setTabStopDistance(widest + metrics.horizontalAdvance(QStringLiteral("MM")));
    list->setPlainText(lines.join(u'\n'));
    // show returns at once, unlike exec. raise and activateWindow matter when the dialog is
    // already open behind another window.
    show();
    raise();
    activateWindow();
}

void ChangePlanDialog::setStartEnabled(bool enabled)
{
    start->setEnabled(enabled);
}
