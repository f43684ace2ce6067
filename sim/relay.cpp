/*
 * Accepts TCP connections, logs them in by key and passes message lines between named nodes. A new
 * connection is sent a challenge number; its bytes are cut into lines, which go to login until
 * that succeeds and to handleLine afterwards. From there a line reaches another connection, a
 * simulated node or the relay's own commands, and events fan out through the subscriber table.
 * That table and each connection's own subscription set mirror each other and must change
 * together. A connection leaves the routing tables first, then is marked as closing, and is
 * deleted only once its socket has disconnected.
 */
#include "sim/relay.h"

#include "sim/linelog.h"
#include "sim/simnode.h"
#include "stars/amsg.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

const QString kSystem = QStringLiteral("System");
constexpr int kChallengeRange = 1000000;

// Compares without stopping at the first difference, so that the time taken
// says nothing about how much of a guessed key was right.
bool sameKey(QByteArrayView given, QByteArrayView wanted)
{
    // A length mismatch is recorded up front because the loop wraps around the wanted key: "abab"
    // against "ab" matches at each byte and is refused only by this bit.
    unsigned diff = given.size() == wanted.size() ? 0u : 1u;
    for (qsizetype i = 0; i < given.size(); ++i) {
        const char w = wanted.isEmpty() ? '\0' : wanted.at(i % wanted.size());
        diff |= static_cast<unsigned char>(given.at(i) ^ w);
    }
    return diff == 0;
}

QByteArray withNewline(const QString &line)
{
    QByteArray bytes = line.toLatin1();
    bytes.append('\n');
    return bytes;
}

QByteArrayView withoutNewline(const QByteArray &line)
{
    // The result points into line, which must outlive it. The log adds its own line feed and would
    // show this one as "?".
    return QByteArrayView(line).chopped(line.endsWith('\n') ? 1 : 0);
}

} // namespace

// One TCP connection, a node once it has logged in. The socket is its child.
class ClientConn : public QObject
{
public:
    explicit ClientConn(QTcpSocket *socket, int id, QObject *parent)
        : QObject(parent), socket(socket), id(id)
    {
        // Taking the socket over from the server ties its lifetime to this object.
        socket->setParent(this);
    }

    // Keeps giving the node name after a logout, since loggedIn is not reset, so the closing log
    // line still names the node.
    QString label() const { return loggedIn ? name : QStringLiteral("#%1").arg(id); }

    QTcpSocket *socket;
    int id;
    // The number sent on connecting; login needs it again to choose the key.
    int challenge = 0;
    QString name;
    bool loggedIn = false;
    bool closing = false; // no more lines in or out
    bool gone = false;    // disconnected; deleted later
    // Bytes received but not yet handled, between reads the start of an unfinished line.
    QByteArray input;
    // The keys under which this connection stands in Relay::subscribers, so that unregister need
    // not search the whole table.
    QSet<QString> subscriptions;
};

Relay::Relay(QObject *parent) : QObject(parent), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &Relay::acceptConnections);
}

// The connections go first and quietly, so that no socket signal reaches a
// half-destroyed relay.
Relay::~Relay()
{
    const QSet<ClientConn *> all = conns;
    for (ClientConn *conn : all) {
        conn->socket->disconnect(this);
        delete conn;
    }
}

void Relay::setKeys(const QStringList &list)
{
    keys = list;
}

void Relay::setFixedChallenge(int challenge)
{
    fixedChallenge = challenge;
}

void Relay::setLog(LineLog *lineLog)
{
    log = lineLog;
}

bool Relay::listen(const QHostAddress &address, quint16 port)
{
    return server->listen(address, port);
}

QString Relay::errorString() const
{
    return server->errorString();
}

QHostAddress Relay::serverAddress() const
{
    return server->serverAddress();
}

quint16 Relay::serverPort() const
{
    return server->serverPort();
}

bool Relay::isValidNodeName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'>' || c == u'.' ||
            c == u'"')
            return false;
    }
    return true;
}

SimNode *Relay::addSimNode(const QString &name)
{
    // System is never entered in nodes, so its name has to be ruled out separately.
    if (!isValidNodeName(name) || name == kSystem || nodes.contains(name))
        return nullptr;
    auto *node = new SimNode(name, this);
    nodes.insert(name, Node{nullptr, node});
    // The hash has no order of its own; this list keeps the order of creation for nodeNames.
    simOrder.append(name);
    return node;
}

SimNode *Relay::simNode(const QString &name) const
{
    // An unknown name yields a default Node, so it gives null just as a connected client's name
    // does.
    return nodes.value(name).sim;
}

QStringList Relay::nodeNames() const
{
    return simOrder + clientOrder;
}

int Relay::challengeFor() const
{
    if (fixedChallenge >= 0)
        return fixedChallenge;
    // The bound is exclusive: the challenge lies between 0 and 999999.
    return static_cast<int>(QRandomGenerator::global()->bounded(kChallengeRange));
}

void Relay::acceptConnections()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        // A relay of short messages: each line leaves as it is written.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto *conn = new ClientConn(socket, nextConnId++, this);
        conns.insert(conn);
        connect(socket, &QTcpSocket::readyRead, conn, [this, conn] { readClient(conn); });
        connect(socket, &QTcpSocket::disconnected, conn, [this, conn] { connGone(conn); });
        conn->challenge = challengeFor();
        if (log) {
            log->add("open", conn->label(),
                     QStringLiteral("connection from %1:%2")
                         .arg(socket->peerAddress().toString())
                         .arg(socket->peerPort())
                         .toLatin1());
        }
        sendTo(conn, QByteArray::number(conn->challenge) + '\n');
    }
}

void Relay::readClient(ClientConn *conn)
{
    // Input that arrives after the decision to close is read and thrown away.
    if (conn->closing) {
        conn->socket->readAll();
        return;
    }
    conn->input.append(conn->socket->readAll());
    const QByteArray &input = conn->input;
    qsizetype start = 0;
    bool tooLong = false;
    // Handling a line can close the connection, for instance through a failed login; the lines
    // behind it are then not looked at.
    while (!conn->closing) {
        const qsizetype end = input.indexOf('\n', start);
        if (end < 0)
            break;
        // The view points into conn->input, so the buffer must stay unchanged until the loop is
        // done.
        QByteArrayView line = QByteArrayView(input).sliced(start, end - start);
        if (line.size() > kMaxLineBytes) {
            tooLong = true;
            break;
        }
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        // Checked anew for each line, as a login and the first messages may arrive in one read.
        if (conn->loggedIn)
            handleLine(conn, line);
        else
            login(conn, line);
    }
    if (conn->closing) {
        conn->input.clear();
        return;
    }
    // Handled lines are cut off in one step: "a\nb\nc" leaves start at 4 and keeps "c" for the
    // next read.
    conn->input.remove(0, start);
    // A line may not grow without bound while its line feed is awaited.
    if (tooLong || conn->input.size() > kMaxLineBytes) {
        conn->input.clear();
        if (log)
            log->add("drop", conn->label(), QByteArrayView("line too long"));
        refuse(conn, conn->loggedIn
                         ? QStringLiteral("System>%1 @Error Er: Line too long.").arg(conn->name)
                         : QStringLiteral("System>? Er: Line too long."));
    }
}

void Relay::login(ClientConn *conn, QByteArrayView line)
{
    const qsizetype space = line.indexOf(' ');
    const QString name = QString::fromLatin1(space < 0 ? line : line.first(space));
    // Everything after the first space is the key, further spaces included.
    const QByteArrayView key = space < 0 ? QByteArrayView() : line.sliced(space + 1);
    // The key itself never reaches the log.
    if (log)
        log->add("recv", conn->label(), (name + QStringLiteral(" <key hidden>")).toLatin1());

    if (!isValidNodeName(name)) {
        refuse(conn, QStringLiteral("System>? Er: Bad node name."));
        return;
    }
    // With three keys, challenge 10 selects index 10 % 3 = 1, the second key. Without any keys
    // wanted stays empty and every login is refused.
    const QByteArray wanted =
        keys.isEmpty() ? QByteArray() : keys.at(conn->challenge % keys.size()).toLatin1();
    // An empty key line would let anyone in who knows a name.
    if (space < 0 || wanted.isEmpty() || !sameKey(key, wanted)) {
        refuse(conn, QStringLiteral("System>%1 Er: Key refused.").arg(name));
        return;
    }
    // Only after the key, so that no one learns without it which names are on.
    if (name == kSystem || nodes.contains(name)) {
        refuse(conn, QStringLiteral("System>%1 Er: Node name %1 is in use.").arg(name));
        return;
    }

    conn->name = name;
    conn->loggedIn = true;
    nodes.insert(name, Node{conn, nullptr});
    clientOrder.append(name);
    // Uses the number, not label(), which already returns the name here; the line thus links the
    // two in the log.
    if (log)
        log->add("login", QStringLiteral("#%1").arg(conn->id), name.toLatin1());
    sendTo(conn, withNewline(QStringLiteral("System>%1 Ok:").arg(name)));
    // Emitted last, so that slots find the node registered and its "Ok:" already written.
    emit nodeLoggedIn(name);
}

void Relay::handleLine(ClientConn *conn, QByteArrayView line)
{
    if (line.isEmpty())
        return;
    if (log)
        log->add("recv", conn->name, line);

    AMsg msg;
    // Without a parsed message there is no command to quote, so the reply carries "@Error"
    // instead.
    if (!msg.parse(QString::fromLatin1(line))) {
        sendTo(conn,
               withNewline(
                   QStringLiteral("System>%1 @Error Er: Not a message line.").arg(conn->name)));
        return;
    }
    // A node speaks only for itself: events and replies under another node's
    // name would reach that node's subscribers as if it had sent them.
    if (msg.fromNode != conn->name) {
        sendTo(
            conn,
            withNewline(
                QStringLiteral("System>%1 @%2 Er: Sender must be %1.").arg(conn->name, msg.cmd)));
        return;
    }
    if (msg.toNode == kSystem) {
        handleSystem(conn, msg, line);
        return;
    }
    const auto target = nodes.constFind(msg.toNode);
    if (target == nodes.cend()) {
        sendSystemReply(conn, msg, QStringLiteral("Er: No such node."));
        return;
    }
    // A Node entry has either conn or sim set, never both or neither, so the other branch may use
    // sim unchecked. Clients get the line's bytes as received, simulated nodes the parsed message.
    if (target->conn) {
        QByteArray bytes(line.data(), line.size());
        bytes.append('\n');
        sendTo(target->conn, bytes);
    } else {
        target->sim->receive(msg);
    }
}

void Relay::handleSystem(ClientConn *conn, const AMsg &msg, QByteArrayView line)
{
    if (msg.kind == KindEvent) {
        QByteArray bytes(line.data(), line.size());
        bytes.append('\n');
        forwardEvent(msg.fromFull, msg.fromNode, bytes);
        return;
    }
    // Whatever is neither an event nor a question is dropped here without a reply.
    if (msg.kind != KindAsk)
        return;

    if (msg.cmd == QLatin1String("flgon") || msg.cmd == QLatin1String("flgoff")) {
        if (msg.val.isEmpty()) {
            sendSystemReply(conn, msg, QStringLiteral("Er: Missing node name."));
            return;
        }
        // Creates an empty list for a name without subscribers; after "flgoff" the isEmpty check
        // below removes it again. The name need not belong to a node that is logged in.
        QList<ClientConn *> &list = subscribers[msg.val];
        if (msg.cmd == QLatin1String("flgon")) {
            // A repeated "flgon" adds no second entry, so one removeOne is enough to unsubscribe.
            if (!list.contains(conn))
                list.append(conn);
            conn->subscriptions.insert(msg.val);
        } else {
            list.removeOne(conn);
            if (list.isEmpty())
                subscribers.remove(msg.val);
            conn->subscriptions.remove(msg.val);
        }
        sendSystemReply(conn, msg, QStringLiteral("Ok:"));
    } else if (msg.cmd == QLatin1String("listnodes")) {
        sendSystemReply(conn, msg, nodeNames().join(u' '));
    } else if (msg.cmd == QLatin1String("help")) {
        sendSystemReply(conn, msg, QStringLiteral("flgon flgoff listnodes help"));
    } else {
        sendSystemReply(conn, msg, QStringLiteral("Er: Unknown command."));
    }
}

// A subscriber of both the channel and its node gets the event once.
void Relay::forwardEvent(const QString &fromFull, const QString &fromNode, const QByteArray &line)
{
    // For an event from "dev.temp", subscribers of "dev.temp" come first, then those of "dev" that
    // are not in the first list.
    const auto full = subscribers.constFind(fromFull);
    const bool hasFull = full != subscribers.cend();
    if (hasFull) {
        for (ClientConn *conn : *full)
            sendTo(conn, line);
    }
    // A sender without a channel has one name only; a second lookup would find the same list.
    if (fromNode == fromFull)
        return;
    const auto node = subscribers.constFind(fromNode);
    if (node == subscribers.cend())
        return;
    for (ClientConn *conn : *node) {
        if (!hasFull || !full->contains(conn))
            sendTo(conn, line);
    }
}

// The socket gathers what is written during one turn of the event loop and
// sends it together.
void Relay::sendTo(ClientConn *conn, const QByteArray &line)
{
    if (conn->closing)
        return;
    if (log)
        log->add("send", conn->label(), withoutNewline(line));
    conn->socket->write(line);
}

void Relay::sendSystemReply(ClientConn *conn, const AMsg &msg, const QString &text)
{
    // The reply goes to the full sender name: "flgon" from "a.b" is answered with "System>a.b
    // @flgon Ok:". Passing the three values in one arg call keeps a "%1" inside any of them from
    // being replaced.
    sendTo(conn, withNewline(QStringLiteral("System>%1 @%2 %3").arg(msg.fromFull, msg.cmd, text)));
}

void Relay::refuse(ClientConn *conn, const QString &line)
{
    // The line must be written before closing, because sendTo drops anything for a closing
    // connection.
    sendTo(conn, withNewline(line));
    closeConn(conn);
}

void Relay::replyFromNode(const SimNode *node, const QString &toNode, const QString &line)
{
    // Only connected clients can receive such a reply; for an unknown or simulated receiver conn
    // is null and the line is just logged as dropped.
    const Node target = nodes.value(toNode);
    if (target.conn)
        sendTo(target.conn, withNewline(line));
    else if (log)
        log->add("drop", node->name(), line.toLatin1());
}

void Relay::eventFromNode(const SimNode *node, const QString &fromFull, const QString &line)
{
    // Takes the same path as an event a client sends to System, but needs no parsing.
    forwardEvent(fromFull, node->name(), withNewline(line));
}

void Relay::dropClient(const QString &name)
{
    // Null for unknown and simulated names, which leaves simulated nodes untouched.
    ClientConn *conn = nodes.value(name).conn;
    if (!conn)
        return;
    if (log)
        log->add("drop", name, QByteArrayView("connection closed on purpose"));
    closeConn(conn);
}

// The node is gone for routing at once; the socket still sends what was
// written before it closes.
void Relay::closeConn(ClientConn *conn)
{
    if (conn->closing)
        return;
    // Has to come before closing is set, since unregister does nothing for a closing connection.
    // The flag in turn must be set before disconnectFromHost, which may report the disconnect at
    // once and so run connGone.
    unregister(conn);
    conn->closing = true;
    conn->socket->disconnectFromHost();
}

void Relay::connGone(ClientConn *conn)
{
    if (conn->gone)
        return;
    conn->gone = true;
    // Does nothing if closeConn has already unregistered the node, so nodeLoggedOut is emitted
    // once per login.
    unregister(conn);
    conn->closing = true;
    if (log)
        log->add("close", conn->label(), QByteArrayView("disconnected"));
    conns.remove(conn);
    // Deletion is deferred because this runs inside a signal of the socket, which conn owns.
    conn->deleteLater();
}

void Relay::unregister(ClientConn *conn)
{
    if (conn->closing || !conn->loggedIn)
        return;
    // Removes only what this connection subscribed to. Subscriptions of others to its name stay
    // and work again once a node of that name logs in.
    for (const QString &key : std::as_const(conn->subscriptions)) {
        auto it = subscribers.find(key);
        if (it == subscribers.end())
            continue;
        it->removeOne(conn);
        if (it->isEmpty())
            subscribers.erase(it);
    }
    conn->subscriptions.clear();
    nodes.remove(conn->name);
    clientOrder.removeOne(conn->name);
    // Emitted after the tables are updated, so slots no longer find the name in use.
    emit nodeLoggedOut(conn->name);
}
