#pragma once

// The Stars side of a connection, for testing a client: a loopback server that
// takes the client's connections and plays the server byte by byte as the test
// scripts it, or greets each connection with a challenge, accepts the key line
// it gets back and records every line that follows.

#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

class StarsServer : public QObject
{
public:
    static constexpr int kWait = 10000;

    explicit StarsServer(QObject *parent = nullptr);

    // Takes every connection as it comes, writes greeting to it and records its
    // lines. With acceptAs, a line read while keyLine is empty is the key line: kept
    // in keyLine, not in lines, and answered with the acceptance of node acceptAs.
    void takeEach(const QByteArray &greeting = QByteArray(), const QString &acceptAs = QString());
    // Waits for the next connection and takes it as peer.
    bool accept(int timeoutMs = kWait);

    void send(const QByteArray &bytes);
    void sendLine(const QByteArray &line) { send(line + '\n'); }
    // Writes bytes and blocks until the kernel has them, so that the client finds
    // them all in its next read.
    void sendWhole(const QByteArray &bytes);
    bool waitBytes(qint64 n);
    // Everything the client wrote to peer since the last read, up to the answer of
    // the client node to a Hello, which proves it has handled all earlier lines.
    QByteArray drain(const QString &node);

    QTcpServer server;
    // The server's end of the newest connection; earlier ones stay open until the
    // client closes them.
    std::unique_ptr<QTcpSocket> peer;
    int connections = 0;
    QString keyLine;
    // Every line read from the connections taken by takeEach.
    QStringList lines;

private:
    void take(QTcpSocket *socket, bool record);

    QByteArray greeting;
    QString acceptAs;

    std::vector<std::unique_ptr<QTcpSocket>> earlier;
};
