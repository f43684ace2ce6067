#pragma once

// A node driven by a test, reached through a relay like a real one: it logs in
// with the key the challenge selects from its keys, keeps every line it receives
// and every command as a message, answers GetValue from its value table, and
// sends what the test tells it to.

#include "stars/amsg.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpSocket>

class StarsPeer : public QObject
{
public:
    explicit StarsPeer(const QString &node = QString(), const QStringList &keys = QStringList(),
                       QObject *parent = nullptr);

    // Connects and logs in as node in the background.
    void connectTo(quint16 port);
    // Connects, logs in and waits for the acceptance; lines then holds what came after it.
    bool login(quint16 port);
    // Connects without logging in: lines holds everything, the challenge first.
    bool open(quint16 port);

    void setValue(const QString &address, const QString &value) { values.insert(address, value); }

    void send(const QString &line);
    void sendRaw(const QByteArray &bytes);
    void sendEvent(const QString &address, const QString &text);

    bool waitLines(qsizetype count, int timeoutMs = 5000);
    bool waitClosed();
    // Waits until the relay has answered a request sent after everything written so
    // far, so that it has handled all of that.
    bool roundTrip();
    // Sends a command whose reply comes back through the same relay, and removes the
    // reply from lines; once it is here, everything the relay sent before it is too.
    bool barrier();

    // The commands received, without the sender: "MotorA.X SetValue 3".
    QStringList commands(const QString &cmd = QString()) const;

    QString node;
    QStringList keys;
    QTcpSocket socket;
    bool loggedIn = false;
    bool refused = false;
    int answers = 0;
    QStringList lines;
    QList<AMsg> received;
    // The channel answers GetValue with its value; a channel left out never answers.
    QHash<QString, QString> values;
    // SetValue changes the value that GetValue answers.
    bool takesSetValues = true;

private:
    void readLines();
    void handle(const QByteArray &line);

    bool loggingIn = false;
};
