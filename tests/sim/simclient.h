#pragma once

// A bare Stars client for the relay tests: a loopback socket that keeps every
// line it receives, and waits for lines by running the event loop.

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

class SimClient : public QObject
{
public:
    SimClient()
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { readLines(); });
    }

    bool open(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; },
                               5000);
    }

    // Connects and answers the challenge with the key it selects from keys.
    bool login(quint16 port, const QString &name, const QStringList &keys)
    {
        if (!open(port) || !waitLines(1))
            return false;
        const int challenge = lines.first().toInt();
        send(name + u' ' + keys.at(challenge % keys.size()));
        if (!waitLines(2) || lines.at(1) != QStringLiteral("System>%1 Ok:").arg(name))
            return false;
        lines.clear();
        return true;
    }

    void send(const QString &line) { sendRaw(line.toLatin1() + '\n'); }
    void sendRaw(const QByteArray &bytes) { socket.write(bytes); }

    bool waitLines(qsizetype count, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([this, count] { return lines.size() >= count; }, timeoutMs);
    }

    // Sends a command whose reply comes back through the same relay; once it
    // is here, everything the relay sent before it is here too.
    bool barrier(const QString &name)
    {
        const qsizetype before = lines.size();
        send(QStringLiteral("%1>System help").arg(name));
        const QString reply = QStringLiteral("System>%1 @help ").arg(name);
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
        if (ok)
            lines.removeAt(found);
        return ok;
    }

    bool waitClosed()
    {
        return QTest::qWaitFor(
            [this] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000);
    }

    QTcpSocket socket;
    QStringList lines;

private:
    void readLines()
    {
        while (socket.canReadLine()) {
            QByteArray line = socket.readLine();
            line.chop(1);
            lines.append(QString::fromLatin1(line));
        }
    }
};
