#pragma once

// The server end of a loopback connection for the Stars targets: it takes one
// connection at a time and keeps every line the client writes.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace fuzz {

class Peer : public QObject
{
public:
    Peer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *next = server.nextPendingConnection()) {
                drop();
                conn = next;
                // Pieces go out at once, not held back until the last one is acknowledged.
                next->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                connect(next, &QTcpSocket::readyRead, this, [this, next] {
                    while (next->canReadLine())
                        lines.append(next->readLine());
                });
            }
        });
    }

    quint16 port() const { return server.serverPort(); }

    bool connected() const { return conn && conn->state() == QAbstractSocket::ConnectedState; }

    void send(const QByteArray &bytes)
    {
        conn->write(bytes);
        conn->flush();
    }

    // Whether a line holding text has come in.
    bool received(const QByteArray &text) const
    {
        for (const QByteArray &line : lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    void drop()
    {
        if (conn) {
            conn->abort();
            conn->deleteLater();
        }
        conn = nullptr;
        lines.clear();
    }

    QTcpServer server;
    QPointer<QTcpSocket> conn;
    QList<QByteArray> lines;
};

} // namespace fuzz
