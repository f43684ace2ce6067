/*
 * Runs a loopback server whose connections are taken either one at a time on demand or as each
 * newConnection signal arrives. Both ways end in take(), which makes the socket the current peer
 * that the writing and reading helpers work on. Those helpers need a peer, so a connection must
 * have been taken before they are called.
 */
#include "tests/support/starsserver.h"

#include <QTest>

namespace {

// The Hello answer of a Stars client named node.
QByteArray helloAnswer(const QByteArray &node)
{
    return node + ">ping @Hello Hello! I am " + node + ". Nice to meet you!\n";
}

} // namespace

StarsServer::StarsServer(QObject *parent) : QObject(parent)
{
    server.listen(QHostAddress::LocalHost, 0);
}

void StarsServer::takeEach(const QByteArray &greeting, const QString &acceptAs)
{
    this->greeting = greeting;
    this->acceptAs = acceptAs;
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *next = server.nextPendingConnection())
            take(next, true);
    });
}

bool StarsServer::accept(int timeoutMs)
{
    if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, timeoutMs))
        return false;
    take(server.nextPendingConnection(), false);
    return true;
}

void StarsServer::take(QTcpSocket *socket, bool record)
{
    // The pending socket is a child of the QTcpServer, which would delete it too; without a parent
    // it belongs to the unique_ptr alone.
    socket->setParent(nullptr);
    if (peer)
        earlier.push_back(std::move(peer));
    peer.reset(socket);
    ++connections;
    if (record) {
        // One signal may bring several lines or part of one, so the loop takes complete lines and
        // leaves a partial one buffered.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            while (socket->canReadLine()) {
                const QString line = QString::fromLatin1(socket->readLine()).chopped(1);
                if (!acceptAs.isEmpty() && keyLine.isEmpty()) {
                    keyLine = line;
                    socket->write("System>" + acceptAs.toLatin1() + " Ok:\n");
                } else {
                    lines.append(line);
                }
            }
        });
    }
    if (!greeting.isEmpty())
        send(greeting);
}

void StarsServer::send(const QByteArray &bytes)
{
    peer->write(bytes);
    peer->flush();
}

void StarsServer::sendWhole(const QByteArray &bytes)
{
    peer->write(bytes);
    while (peer->bytesToWrite() > 0 && peer->waitForBytesWritten(kWait)) {
    }
}

bool StarsServer::waitBytes(qint64 n)
{
    return QTest::qWaitFor([&] { return peer->bytesAvailable() >= n; }, kWait);
}

QByteArray StarsServer::drain(const QString &node)
{
    const QByteArray answer = helloAnswer(node.toLatin1());
    sendWhole("ping>" + node.toLatin1() + " Hello\n");
    QByteArray got;
    const bool ok = QTest::qWaitFor(
        [&] {
            got += peer->readAll();
            return got.endsWith(answer);
        },
        kWait);
    // On a timeout the bytes read so far come back behind a marker, so that a comparison fails and
    // shows them.
    if (!ok)
        return QByteArray("<no ping answer> ") + got;
    got.chop(answer.size());
    return got;
}
