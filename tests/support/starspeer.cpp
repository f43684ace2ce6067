/*
 * Plays a client node against a relay on the local host, over one TCP socket. Incoming bytes are
 * split into lines, and each line is kept raw in `lines`; once past any login exchange it is also
 * parsed, so that requests are recorded and value queries answered. The waiting methods run the
 * event loop until that state changes, so they need no thread of their own.
 */
#include "tests/support/starspeer.h"

#include <QHostAddress>
#include <QTest>

StarsPeer::StarsPeer(const QString &node, const QStringList &keys, QObject *parent)
    : QObject(parent), node(node), keys(keys)
{
    connect(&socket, &QTcpSocket::readyRead, this, &StarsPeer::readLines);
}

void StarsPeer::connectTo(quint16 port)
{
    loggingIn = true;
    socket.connectToHost(QHostAddress::LocalHost, port);
}

bool StarsPeer::login(quint16 port)
{
    // A refusal ends the wait too, so a wrong key fails at once and not after five seconds.
    connectTo(port);
    return QTest::qWaitFor([this] { return loggedIn || refused; }, 5000) && loggedIn;
}

bool StarsPeer::open(quint16 port)
{
    // `loggingIn` is left alone here, so no challenge is answered and the first line received is
    // parsed as an ordinary message.
    socket.connectToHost(QHostAddress::LocalHost, port);
    return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; },
                           5000);
}

void StarsPeer::send(const QString &line)
{
    sendRaw(line.toLatin1() + '\n');
}

void StarsPeer::sendRaw(const QByteArray &bytes)
{
    socket.write(bytes);
}

void StarsPeer::sendEvent(const QString &address, const QString &text)
{
    send(address + QStringLiteral(">System _") + text);
    socket.flush();
}

bool StarsPeer::waitLines(qsizetype count, int timeoutMs)
{
    return QTest::qWaitFor([this, count] { return lines.size() >= count; }, timeoutMs);
}

bool StarsPeer::waitClosed()
{
    return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; },
                           5000);
}

bool StarsPeer::roundTrip()
{
    const int before = answers;
    send(node + QStringLiteral(">System listnodes"));
    return QTest::qWaitFor([this, before] { return answers > before; });
}

bool StarsPeer::barrier()
{
    // Taken before sending, so the reply to an earlier help request cannot match. TCP keeps order,
    // so whatever the relay wrote ahead of this reply is in `lines` by the time it is found.
    const qsizetype before = lines.size();
    send(QStringLiteral("%1>System help").arg(node));
    const QString reply = QStringLiteral("System>%1 @help ").arg(node);
    qsizetype found = -1;
    const bool ok = QTest::qWaitFor(
        [&] {
            for (qsizetype i = before; i < lines.size() && found < 0; ++i) {
                if (lines.at(i).startsWith(reply))
                    found = i;
            }
            return found >= 0;
        },
        5000);
    // The reply is taken out again so that it does not upset a test's line counts.
    if (ok)
        lines.removeAt(found);
    return ok;
}

QStringList StarsPeer::commands(const QString &cmd) const
{
    // An empty `cmd` selects every recorded request. The parameter text is appended without a
    // separator.
    QStringList out;
    for (const AMsg &msg : received) {
        if (cmd.isEmpty() || msg.cmd == cmd)
            out.append(msg.toFull + u' ' + msg.cmd +
                       (msg.paramText.isEmpty() ? QString() : msg.paramText));
    }
    return out;
}

void StarsPeer::readLines()
{
    // A partial line stays in the socket's buffer until its newline arrives.
    while (socket.canReadLine()) {
        QByteArray line = socket.readLine();
        line.chop(1);
        handle(line);
    }
}

void StarsPeer::handle(const QByteArray &line)
{
    lines.append(QString::fromLatin1(line));
    if (loggingIn) {
        // The challenge, then the relay's verdict on the key it selects.
        if (lines.size() == 1 && !keys.isEmpty()) {
            // With three keys, a challenge of 7 picks index 7 % 3 = 1.
            send(node + u' ' + keys.at(line.toInt() % keys.size()));
        } else if (lines.size() == 2) {
            loggingIn = false;
            loggedIn = lines.at(1) == QStringLiteral("System>%1 Ok:").arg(node);
            refused = !loggedIn;
            // After a successful login, counting starts from zero; after a refusal both lines stay
            // for inspection.
            if (loggedIn)
                lines.clear();
        }
        return;
    }
    AMsg msg;
    if (!msg.parse(QString::fromUtf8(line).trimmed()))
        return;
    if (msg.kind == KindAns)
        ++answers;
    if (msg.kind != KindAsk)
        return;
    received.append(msg);
    // A channel that answers holds what it was last sent, as a device that has got
    // there: a change's check of the values asks for them.
    if (takesSetValues && msg.cmd == QLatin1String("SetValue") && values.contains(msg.toFull))
        values.insert(msg.toFull, msg.paramText.trimmed());
    if (msg.cmd == QLatin1String("GetValue") && values.contains(msg.toFull))
        send(msg.toFull + u'>' + msg.fromFull + QStringLiteral(" @GetValue ") +
             values.value(msg.toFull));
}
