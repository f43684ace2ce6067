#pragma once

// The program's one client of the Stars server: the settings panel (node name,
// key file, host, port, connect button, status) and the TCP connection behind
// it. It answers the key challenge, parses every later line into an AMsg,
// answers "Hello", "Help" and "IsBusy" itself and hands everything else on by
// kind. All outgoing messages go through it.

#include "stars/amsg.h"
#include "stars/cmdtable.h"

#include "ui_stars.h"

#include <QAbstractSocket>
#include <QColor>
#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>

class ConnectStat;
class QTcpSocket;
class QTimer;

class Stars : public QFrame, public Ui_Stars
{
    Q_OBJECT

public:
    // The longest line taken from Stars, without its line feed; a longer one
    // closes the connection rather than let it fill the memory.
    static constexpr qsizetype kMaxLineBytes = 4 * 1024 * 1024;
    // The longest a read handles lines before it lets the event loop run.
    static constexpr qint64 kTurnNs = 10'000'000;
    // STARS_RECONNECT: the seconds before a lost or failed connection is tried again.
    static constexpr double kDefaultReconnectSeconds = 5;
    // The doubled wait grows no further than this.
    static constexpr double kMaxReconnectSeconds = 60;

    // The seconds of a STARS_RECONNECT text; 0 never tries again, and what is no
    // number of seconds gives the default, with a debug line.
    static double reconnectSecondsOf(const QString &text);
    // The wait before the next attempt after failures failed ones since the loss:
    // seconds, doubled after each failure up to kMaxReconnectSeconds (a longer
    // seconds stays as it is).
    static int reconnectDelayMs(double seconds, int failures);
    // Whether line is an error line of the server ("System>me Er: Key refused.", or a
    // bare "Er: ..."); reason is set to what follows "Er: ".
    static bool isRefusal(const QString &line, QString *reason);

    explicit Stars(QWidget *parent = nullptr);
    ~Stars() override;

    // True exactly when authenticated.
    bool isConnected() const;
    double reconnectSeconds() const { return reconnectSecs; }
    // Whether an attempt to connect again is waiting for its time.
    bool reconnectPending() const;

    // form members: hostLE, portLE, nameOnStarsLE, keyFileLE, connectB, statusL, L01..L11

Q_SIGNALS:
    void starsIsReady();
    void starsIsNotReady();
    void log(const QString &msg, const QColor &c = Qt::black);
    void vlog(const QString &msg, const QColor &c = Qt::black);
    void anyAns(const AMsg &amsg);
    void anyEvent(const AMsg &amsg);
    void anyAsk(const AMsg &amsg);
    // The lines of a read that are about to be handled, in order, before the first
    // of them is: up to 64 at a time. The views are valid during the call.
    void linesAhead(const QList<AMsgHead> &lines);
    void sendingAskToStars(const QString &msg);
    void sendingEventToStars(const QString &msg);
    void sendingAnsToStars(const QString &ans);
    // An attempt to connect again is due in ms.
    void reconnectScheduled(int ms);

public Q_SLOTS:
    // Opens the connection, or closes it when authenticated.
    void connectToStars();
    void sendCmd(const QString &fromCh, const QString &to, const QString &cmd);
    // Sends what was written so far now, not once the event loop runs again.
    void flushSends();
    void sendCmdV(const QString &fromCh, const QString &to, const QString &cmd, const QString &val);
    void sendEvent(const QString &fromCh, const QString &event);
    void sendAns(const AMsg &aMsg, const QString &ans);
    void sendOk(const AMsg &aMsg);
    void setLogSendingMsg(bool f);
    // vlog shows each line received and sent only while this is on; while it is off
    // their text is not even formed.
    void setVerbose(bool on) { verbose = on; }
    // 0 never tries again.
    void setReconnectSeconds(double seconds);
    void setBusy(bool f);
    bool busy() const;
    // Set while a mode change awaits its reports: the lines that come within a
    // moment of a read are then taken in the same call.
    void setAwaitingReplies(bool on) { awaitingReplies = on; }
    // sink, which is connected to anyEvent, takes the plain events while no other
    // receiver is; one sink at a time.
    void setPlainEventSink(PlainEventSink *sink);
    void unsetPlainEventSink(PlainEventSink *sink);
    // receiver, connected once to anyAns, takes only the answers to these commands.
    // While every receiver has said so, the other answers (a mode change's thousands
    // of SetValue replies) are dropped without their parse.
    void takeOnlyAnswersTo(QObject *receiver, const QList<int> &cmdIds);
    void forgetAnswerTaker(QObject *receiver);

protected:
    // A receiver of anyEvent connected or gone: whether the sink takes the plain
    // events is checked again.
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private Q_SLOTS:
    void disconnectedFromStars();
    void receive();
    void socketError(QAbstractSocket::SocketError error);
    void newHost();
    void newPort();

private:
    struct History
    {
        QString host;
        QString port;
    };

    struct LineParts
    {
        QStringView node;
        QStringView channel;
        QStringView to;
        QStringView text;
        QStringView value;
    };
    // Writes the line of parts, without forming it as text: every line sendMsg and
    // sendCmdV send.
    void writeLine(const LineParts &parts);
    void sendKey(const QString &challenge);
    void readKeyFile();
    bool isKeyAccepted(const QString &line) const;
    void reportRefusedKey();
    // Ends the attempt on the server's error line before the session: never tried again.
    void refuseConnection(const QString &reason);
    // Opens a new connection, dropping whatever attempt is under way.
    void startAttempt();
    // The attempt or session ended without a close of ours: the next one is
    // scheduled, when wanted. Once per attempt.
    void attemptEnded();
    void stopReconnecting();
    void closeForLongLine();
    // Takes and handles the complete lines of the read while authenticated; false
    // once the connection was closed meanwhile.
    bool receiveMessages();
    // Takes and handles the complete lines that have come; false once the connection
    // was closed meanwhile.
    bool receiveLines();
    // Waits a moment for more lines while replies are awaited; true when some came.
    bool awaitMoreLines(QElapsedTimer &held);
    // Whether this turn of the event loop has handled lines for long enough: the rest
    // waits for the next turn, so that the window paints and takes input between.
    bool turnSpent() const;
    // Handles what is left of the lines on the next turn of the event loop.
    void resumeNextTurn();
    // The next line of the read, its line feed included.
    QByteArray nextLine();
    // Whether the lines received go to the verbose log: at thousands of lines a
    // second their text costs, so it is built only then.
    bool logsReceived() const { return verbose; }
    // The line as read, for the verbose log, as soon as it is taken from the socket.
    void logReceived(QByteArrayView bytes);
    // The parsed line, its command named from the table unless cmdId names it already.
    AMsg message(const QString &line, int cmdId = -1) const;
    void dispatch(const AMsg &aMsg);
    // Whether the sink takes the plain events now: checked again after any change
    // of anyEvent's receivers.
    bool sinkTakesEvents();
    // Whether a plain answer to cmdId goes to no receiver of anyAns.
    bool answerUntaken(int cmdId);
    void answerHelp(const AMsg &aMsg);
    // The one place that composes and writes a message line; returns the line
    // as written, or the "not ready" text when nothing was written.
    QString sendMsg(const QString &node, const QString &channel, const QString &to,
                    const QString &text);
    // Writes what the system takes of bytes at once, without blocking; returns how
    // many bytes that was.
    qsizetype sendNow(const QByteArray &bytes);
    History readHistory() const;
    void appendHistory(const QString &text);

    QTcpSocket *socket = nullptr;
    ConnectStat *connectStat = nullptr;
    QStringList keys;
    CmdTable cmdTable;
    bool busyFlag = false;
    bool logSendingMsg = false;
    QColor sendLogColor;
    // Where the current attempt goes, for the error line; the fields may be
    // edited in the meantime.
    QString attemptHost;
    quint16 attemptPort = 0;
    bool tcpEstablished = false;
    bool closingByUs = false;
    // Lines written while a received line is handled, not yet handed to the system
    // or to the socket: sent once that line is done, or at flushSends. Outside a
    // read, lines go to the socket's buffer, which sends them when the event loop
    // runs again.
    QByteArray unsent;
    // Reused for every line read.
    QByteArray lineBuffer;
    int readDepth = 0;
    // Started by the outermost read; see turnSpent().
    QElapsedTimer turnClock;
    quint64 resumeTurn = 0;
    bool resumePending = false;
    bool awaitingReplies = false;
    PlainEventSink *eventSink = nullptr;
    bool sinkChecked = false;
    bool sinkTakes = false;
    struct AnswerTaker
    {
        QPointer<QObject> receiver;
        QList<int> cmdIds;
    };
    QList<AnswerTaker> answerTakers;
    // Whether anyAns has no receiver besides the takers, as counted with takersLive.
    bool takersChecked = false;
    bool takersAlone = false;
    qsizetype takersLive = 0;
    // Something was written while a line was handled; sent once that line is done.
    bool wroteDuringRead = false;
    // Set while the key sent in this attempt awaits its answer; the key file's
    // name as it was then names the file in the refusal line.
    bool keyAwaitsAnswer = false;
    QString sentKeyFile;
    bool verbose = false;
    double reconnectSecs = 0;
    QTimer *reconnectTimer = nullptr;
    // Failed attempts since the loss; the wait doubles with each.
    int reconnectFailures = 0;
    // From a loss or a failed attempt until the next session: the attempts meanwhile
    // fail without a line, one line having said that they are made.
    bool reconnecting = false;
    // Whether a lost or failed connection is tried again: set by a connect, cleared
    // by a disconnect and by a refusal, which the operator has to mend.
    bool wantConnection = false;
    // An error and the close that follows it are one failure.
    bool attemptOver = false;
};
