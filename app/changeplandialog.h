#pragma once

// The plan of a mode change before anything moves: what a change started now would
// send, batch by batch, and the channels that would not move, with their reasons.
// "Start" starts the change as the "Mode Change" button does; the list is text, so the
// operator can select it and copy it (tab-separated, for a spreadsheet).

#include "app/changeplan.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The text of the plan, one line per channel after title and the counts; rows[i]
// describes channel i.
QStringList planText(const QString &title, const ChangePlan &plan, const QList<PlanRow> &rows);

class ChangePlanDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ChangePlanDialog(QWidget *parent = nullptr);

    // changed: the plan shown before is not the plan now, and Start started nothing.
    void showPlan(const QString &title, const ChangePlan &plan, const QList<PlanRow> &rows,
                  bool changed);
    // "Start" only asks to start: the window starts the plan shown, or shows the new
    // one. While a change runs it is disabled.
    void setStartEnabled(bool enabled);

Q_SIGNALS:
    void startRequested();

private:
    QLabel *changedNote = nullptr;
    QPlainTextEdit *list = nullptr;
    QPushButton *start = nullptr;
};
