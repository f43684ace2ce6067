/*
 * Builds log lines in one shared buffer and writes them out in bulk. A new line is stamped and
 * appended, then the buffer is written at once if it has reached kFlushBytes; otherwise a
 * zero-interval timer writes it on the next turn of the event loop. Where no event loop runs,
 * smaller amounts wait for an explicit flush, a change of device or the destructor.
 */
#include "sim/linelog.h"

#include <QDateTime>
#include <QIODevice>

namespace {

constexpr qsizetype kFlushBytes = 64 * 1024;

} // namespace

LineLog::LineLog(QIODevice *out, QObject *parent) : QObject(parent), out(out)
{
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(0);
    connect(&flushTimer, &QTimer::timeout, this, &LineLog::flush);
}

LineLog::~LineLog()
{
    flush();
}

void LineLog::setDevice(QIODevice *device)
{
    // Lines gathered so far belong to the old device, so they go out before the switch.
    flush();
    out = device;
}

void LineLog::setEnabled(bool on)
{
    enabled = on;
}

// The date and time to the second change rarely under load; only the
// milliseconds are formatted for every line.
void LineLog::appendStamp()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = now / 1000;
    if (second != stampSecond) {
        stampSecond = second;
        stampText = QDateTime::fromSecsSinceEpoch(second)
                        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                        .toLatin1();
    }
    const int ms = static_cast<int>(now % 1000);
    buffer.append(stampText);
    buffer.append('.');
    // For 47 ms the digits are 47 / 100 = 0, 47 / 10 % 10 = 4 and 47 % 10 = 7, giving ".047".
    buffer.append(static_cast<char>('0' + ms / 100));
    buffer.append(static_cast<char>('0' + ms / 10 % 10));
    buffer.append(static_cast<char>('0' + ms % 10));
    buffer.append(' ');
}

void LineLog::add(const char *tag, const QString &who, QByteArrayView text)
{
    if (!enabled || !out)
        return;
    appendStamp();
    buffer.append(tag);
    buffer.append(' ');
    buffer.append(who.toUtf8());
    buffer.append(": ");
    appendWireText(text);
    buffer.append('\n');
    scheduleFlush();
}

// The log is UTF-8 text; control bytes are masked so that a peer cannot play
// tricks on the terminal of whoever watches the log.
void LineLog::appendWireText(QByteArrayView text)
{
    const qsizetype start = buffer.size();
    bool plain = true;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            plain = false;
            break;
        }
    }
    // ASCII is the same in Latin-1 and UTF-8, so only text with higher bytes is converted.
    if (plain)
        buffer.append(text);
    else
        buffer.append(QString::fromLatin1(text).toUtf8());
    // Starting at this text spares the line feeds of earlier lines.
    for (qsizetype i = start; i < buffer.size(); ++i) {
        const auto c = static_cast<unsigned char>(buffer.at(i));
        if (c < 0x20 || c == 0x7f)
            buffer[i] = '?';
    }
}

void LineLog::notice(const QString &text)
{
    if (!out)
        return;
    appendStamp();
    buffer.append(text.toUtf8());
    buffer.append('\n');
    scheduleFlush();
}

void LineLog::scheduleFlush()
{
    if (buffer.size() >= kFlushBytes)
        flush();
    else if (!flushTimer.isActive())
        flushTimer.start();
}

void LineLog::flush()
{
    flushTimer.stop();
    if (buffer.isEmpty())
        return;
    // With no device the gathered lines are dropped, not kept for a later one.
    if (out)
        out->write(buffer);
    buffer.clear();
}
