#pragma once

// Time-stamped log of the relay's traffic. Lines are gathered in memory and
// written in one piece on the next turn of the event loop (or when the buffer is
// large), so that heavy traffic costs few writes.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QIODevice;

class LineLog : public QObject
{
    Q_OBJECT

public:
    explicit LineLog(QIODevice *out = nullptr, QObject *parent = nullptr);
    ~LineLog() override;

    void setDevice(QIODevice *out);
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled; }

    // One log line: time stamp, tag, who, ": " and the text, a line as it
    // travels on the wire (Latin-1).
    void add(const char *tag, const QString &who, QByteArrayView text);
    // A line that is written even when traffic logging is off.
    void notice(const QString &text);
    void flush();

private:
    void appendStamp();
    void appendWireText(QByteArrayView text);
    void scheduleFlush();

    QPointer<QIODevice> out;
    bool enabled = true;
    QByteArray buffer;
    QTimer flushTimer;
    qint64 stampSecond = -1;
    QByteArray stampText;
};
