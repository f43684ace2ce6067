#include "app/whowm.h"

#include <QHostAddress>

// Bound before anything is sent so that answers to the probe's source port reach us.
WhoWM::WhoWM(int port, const QString &message, QObject *parent)
    : QObject(parent), port(port), message(message)
{
    socket.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::ShareAddress);
    connect(&socket, &QUdpSocket::readyRead, this, &WhoWM::readPendingDatagrams);
}

QString WhoWM::probe()
{
    socket.writeDatagram(message.toLatin1(), QHostAddress(QHostAddress::Broadcast),
                         static_cast<quint16>(port));
    // readyRead is emitted from inside the wait, so the buffer is filled before it returns.
    socket.waitForReadyRead(100);
    return QString::fromUtf8(buffer);
}

void WhoWM::readPendingDatagrams()
{
    while (socket.hasPendingDatagrams()) {
        const qint64 size = socket.pendingDatagramSize();
        buffer.resize(size < 0 ? 0 : static_cast<qsizetype>(size));
        const qint64 got = socket.readDatagram(buffer.data(), buffer.size());
        // A failed read must not leave stale bytes behind as if they had arrived.
        buffer.resize(got < 0 ? 0 : static_cast<qsizetype>(got));
        emit withMe();
    }
}
