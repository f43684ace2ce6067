#pragma once

// The log panel: shows every log line with a time stamp and a colour, optionally
// appends it to a log file, and shows verbose lines only while Verbose is checked.
// All settings live in the form's widgets and are read when each line is logged.

#include "ui_logarea.h"

#include <QColor>
#include <QFrame>
#include <QString>

class LogArea : public QFrame, private Ui_LogArea
{
    Q_OBJECT

public:
    explicit LogArea(QWidget *parent = nullptr, int maxBlocks = 2000);

    // Start-up settings; the operator can change both in the panel afterwards.
    void setWriteToFile(bool on);
    // A relative name is taken from the current directory, as the proposed name is.
    void setLogFileName(const QString &name);
    QString logFileName() const { return LogFileName->text(); }
    bool isVerbose() const { return Verbose->isChecked(); }

Q_SIGNALS:
    // Verbose was checked or unchecked: the sources of verbose lines form them only
    // while it is checked.
    void verboseChanged(bool on);

public Q_SLOTS:
    void log(const QString &msg, const QColor &c = Qt::black);
    void vlog(const QString &msg, const QColor &c = Qt::black);

private:
    void appendToView(const QString &line, const QColor &c);
};
