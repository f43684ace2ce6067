#include "sim/probeanswer.h"

#include "sim/linelog.h"

#include <QNetworkDatagram>

namespace {

const QByteArray kProbeText = QByteArrayLiteral("WhoWithMe");
// Anything longer is no probe; reading no more keeps the work per datagram small.
constexpr qint64 kMaxProbeBytes = 64;

} // namespace

ProbeAnswer::ProbeAnswer(QObject *parent) : QObject(parent)
{
    connect(&socket, &QUdpSocket::readyRead, this, &ProbeAnswer::readDatagrams);
}

// The probe is a broadcast, which only a socket on the wildcard address
// receives; other instances may share the port.
bool ProbeAnswer::bind(quint16 port)
{
    return socket.bind(QHostAddress::AnyIPv4, port,
                       QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
}

QString ProbeAnswer::errorString() const
{
    return socket.errorString();
}

void ProbeAnswer::setAnswer(const QString &text)
{
    answer = text.toUtf8();
}

void ProbeAnswer::setLog(LineLog *lineLog)
{
    log = lineLog;
}

void ProbeAnswer::readDatagrams()
{
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket.receiveDatagram(kMaxProbeBytes);
        if (datagram.data() != kProbeText || datagram.senderPort() <= 0)
            continue;
        const QString sender = QStringLiteral("%1:%2")
                                   .arg(datagram.senderAddress().toString())
                                   .arg(datagram.senderPort());
        if (log)
            log->add("probe", sender, answer);
        socket.writeDatagram(answer, datagram.senderAddress(),
                             static_cast<quint16>(datagram.senderPort()));
    }
}
