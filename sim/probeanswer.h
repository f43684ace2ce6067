#pragma once

// Answers the UDP presence probe "WhoWithMe" with a short text naming the
// simulator and where it listens. Other datagrams are ignored.

#include <QByteArray>
#include <QObject>
#include <QUdpSocket>

class LineLog;

class ProbeAnswer : public QObject
{
    Q_OBJECT

public:
    explicit ProbeAnswer(QObject *parent = nullptr);

    bool bind(quint16 port);
    QString errorString() const;
    void setAnswer(const QString &text);
    void setLog(LineLog *log);

private:
    void readDatagrams();

    QUdpSocket socket;
    QByteArray answer;
    LineLog *log = nullptr;
};
