#pragma once

// A Stars server of one client for the channel tests: it sends the challenge,
// accepts any key under the node name kNode and then records every line the
// client writes.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace fakestars {

const QString kNode = QStringLiteral("qv");

class Server : public QObject
{
public:
    Server()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            client = server.nextPendingConnection();
            connect(client, &QTcpSocket::readyRead, this, [this] { readLines(); });
            client->write("7\n");
        });
    }

    void send(const QByteArray &line) { client->write(line + '\n'); }

    QTcpServer server;
    QPointer<QTcpSocket> client;
    QString keyLine;
    QStringList lines;

private:
    void readLines()
    {
        while (client->canReadLine()) {
            const QString line = QString::fromLatin1(client->readLine()).chopped(1);
            if (keyLine.isEmpty()) {
                keyLine = line;
                client->write("System>" + kNode.toLatin1() + " Ok:\n");
            } else {
                lines << line;
            }
        }
    }
};

} // namespace fakestars
