#pragma once

// Start-up presence probe: broadcasts a short text over UDP to a fixed port and
// keeps the last datagram that comes back to its own socket. Nothing in the
// program depends on the answer beyond a debug line.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUdpSocket>

constexpr int kProbePort = 6059;

class WhoWM : public QObject
{
    Q_OBJECT

public:
    explicit WhoWM(int port = kProbePort, const QString &message = QStringLiteral("WhoWithMe"),
                   QObject *parent = nullptr);

    QString probe();

Q_SIGNALS:
    void withMe();

private Q_SLOTS:
    void readPendingDatagrams();

private:
    int port;
    QString message;
    QUdpSocket socket;
    QByteArray buffer;
};
