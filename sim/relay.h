#pragma once

// The Stars relay: a TCP server on which every participant is a named node and
// the relay itself answers as the node "System". A connection becomes a node
// once it has answered the key challenge; after that its lines are routed by
// the receiver's node name, and events sent to System reach the nodes that
// subscribed to the sender with "flgon". Simulated device nodes live inside the
// relay's process and take part like connected ones.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class AMsg;
class ClientConn;
class LineLog;
class QTcpServer;
class SimNode;

constexpr qsizetype kMaxLineBytes = 1024 * 1024;

class Relay : public QObject
{
    Q_OBJECT

public:
    explicit Relay(QObject *parent = nullptr);
    ~Relay() override;

    // Keys in key-file order; the challenge selects one by its remainder.
    void setKeys(const QStringList &keys);
    // A negative value draws a random challenge for every connection.
    void setFixedChallenge(int challenge);
    void setLog(LineLog *log);

    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;

    // Creates a simulated node owned by the relay; null when the name is taken
    // or cannot be a node name.
    SimNode *addSimNode(const QString &name);
    SimNode *simNode(const QString &name) const;
    // The names that "listnodes" reports: simulated nodes, then connected ones
    // in the order they logged in.
    QStringList nodeNames() const;

    // Whether name can serve as a node name: not empty, and free of white
    // space, control characters, quotes and the address marks ">" and ".".
    static bool isValidNodeName(const QString &name);

    // Used by the simulated nodes.
    void replyFromNode(const SimNode *node, const QString &toNode, const QString &line);
    void eventFromNode(const SimNode *node, const QString &fromFull, const QString &line);
    void dropClient(const QString &name);

Q_SIGNALS:
    void nodeLoggedIn(const QString &name);
    void nodeLoggedOut(const QString &name);

private:
    struct Node
    {
        ClientConn *conn = nullptr;
        SimNode *sim = nullptr;
    };

    void acceptConnections();
    void readClient(ClientConn *conn);
    void login(ClientConn *conn, QByteArrayView line);
    void handleLine(ClientConn *conn, QByteArrayView line);
    void handleSystem(ClientConn *conn, const AMsg &msg, QByteArrayView line);
    void forwardEvent(const QString &fromFull, const QString &fromNode, const QByteArray &line);
    void sendTo(ClientConn *conn, const QByteArray &line);
    void sendSystemReply(ClientConn *conn, const AMsg &msg, const QString &text);
    void refuse(ClientConn *conn, const QString &line);
    void closeConn(ClientConn *conn);
    void connGone(ClientConn *conn);
    void unregister(ClientConn *conn);
    int challengeFor() const;

    QTcpServer *server;
    LineLog *log = nullptr;
    QStringList keys;
    int fixedChallenge = -1;
    int nextConnId = 1;
    QSet<ClientConn *> conns;
    QHash<QString, Node> nodes;
    QStringList simOrder;
    QStringList clientOrder;
    // Subscribers by the name they gave to "flgon": a node or node.channel.
    QHash<QString, QList<ClientConn *>> subscribers;
};
