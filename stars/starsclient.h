#pragma once

// The program's one client of the Stars server, without a widget: the TCP
// connection, the key exchange, reconnection, the receive loop and all that is
// sent. It answers the key challenge, parses every later line into an AMsg,
// answers "Hello", "Help" and "IsBusy" itself and hands everything else on by
// kind. Receivers say what they take (setEventSink, takeOnlyAnswersTo,
// setLinesAheadWanted, setEmitEveryMessage) and which commands they answer without
// changing anything (setDeferrableCommands); how many are connected to a signal
// changes nothing.

#include "stars/amsg.h"
#include "stars/cmdtable.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTcpSocket;
class QTimer;

class StarsClient : public QObject
{
    Q_OBJECT

public:
    enum State { Disconnected = 0, Connecting = 1, Connected = 2 };
    Q_ENUM(State)
    // How a log line is shown: an ordinary line, a failure, a line sent.
    enum Tone { Plain, Alarm, Sent };
    Q_ENUM(Tone)

    // The longest line taken from Stars, without its line feed; a longer one
    // closes the connection rather than let it fill the memory.
    static constexpr qsizetype kMaxLineBytes = 4 * 1024 * 1024;
    // The longest a read handles lines before it lets the event loop run.
    static constexpr qint64 kTurnNs = 10'000'000;
    // The most lines and bytes of commands that wait (setDeferrableCommands) at a time.
    static constexpr qsizetype kMaxDeferredLines = 256 * 1024;
    static constexpr qsizetype kMaxDeferredBytes = 16 * 1024 * 1024;
    // STARS_RECONNECT: the seconds before a lost or failed connection is tried again.
    static constexpr double kDefaultReconnectSeconds = 5;
    // The doubled wait grows no further than this.
    static constexpr double kMaxReconnectSeconds = 60;

    // The seconds of a STARS_RECONNECT text; 0 never tries again, and what is no
    // number of seconds gives the default, with a debug line.
    static double reconnectSecondsOf(const QString &text);
    // The port of a STARS_PORT text: what is no number is 0, and the number is taken
    // modulo 65536.
    static quint16 portOf(const QString &text);
    // The wait before the next attempt after failures failed ones since the loss:
    // seconds, doubled after each failure up to kMaxReconnectSeconds (a longer
    // seconds stays as it is).
    static int reconnectDelayMs(double seconds, int failures);
    // Whether line is an error line of the server ("System>me Er: Key refused.", or a
    // bare "Er: ..."); reason is set to what follows "Er: ".
    static bool isRefusal(const QString &line, QString *reason);

    explicit StarsClient(QObject *parent = nullptr);
    ~StarsClient() override;

    // Where the next attempt goes and as whom; a session under way keeps its own.
    void setHost(const QString &host) { host_ = host; }
    void setPort(quint16 port) { port_ = port; }
    // The node's name: the key exchange, the sender of every line, the Hello answer.
    void setName(const QString &name) { name_ = name; }
    // Read again at every challenge, so that a mended file counts at the next attempt.
    void setKeyFile(const QString &path) { keyFile_ = path; }
    QString host() const { return host_; }
    quint16 port() const { return port_; }
    QString name() const { return name_; }
    QString keyFile() const { return keyFile_; }

    State state() const { return state_; }
    // True exactly when authenticated.
    bool isConnected() const;
    double reconnectSeconds() const { return reconnectSecs; }
    // Whether an attempt to connect again is waiting for its time.
    bool reconnectPending() const;
    bool busy() const;

    // Every received event and answer also goes out on anyEvent and anyAns, parsed,
    // and every sent command on sendingAskToStars, for a watcher of the traffic (a
    // log, a test, a benchmark); the sink and the answer takers get theirs as they
    // do without it. Off, a plain event goes to the sink alone, an answer no taker
    // takes is dropped without its parse, and a command is written as bytes only.
    void setEmitEveryMessage(bool on);
    bool emitsEveryMessage() const { return emitEvery; }
    // Whether linesAhead is emitted.
    void setLinesAheadWanted(bool on);
    // sink takes every event while set: the plain ones from their bytes, the
    // others parsed. anyEvent then carries them only with setEmitEveryMessage.
    // One sink at a time.
    void setEventSink(EventSink *sink);
    void unsetEventSink(EventSink *sink);
    // receiver, connected to anyAns, takes only the answers to these commands. While
    // any receiver has said so, the answers none takes (a mode change's thousands of
    // SetValue replies) are dropped without their parse.
    void takeOnlyAnswersTo(QObject *receiver, const QList<int> &cmdIds);
    void forgetAnswerTaker(QObject *receiver);
    // receiver, connected to anyAsk, answers these commands (by name) without changing
    // anything, so that their answers may come later: while a read has other lines to
    // handle, they wait in a queue of their own, and are answered in their order once
    // nothing else is waiting, a slice at a time with a pause between (the answers
    // to a flood of them go out at the pace the server passes them on, not ahead of a
    // mode change's batches). A flood of them then delays neither
    // the reports a mode change awaits nor a command that changes something. The
    // client's own Hello, Help and IsBusy wait so too.
    void setDeferrableCommands(QObject *receiver, const QStringList &commands);
    void forgetDeferrableCommands(QObject *receiver);
    // When the queue holds this much, the receive loop takes no more lines from the
    // socket until it has answered some: it neither drops them nor grows.
    void setMaxDeferred(qsizetype lines, qsizetype bytes);
    qsizetype deferredLines() const { return deferredCount; }
    qsizetype deferredBytes() const { return deferred.size() - deferredAt; }

Q_SIGNALS:
    void stateChanged(StarsClient::State state);
    void starsIsReady();
    void starsIsNotReady();
    void log(const QString &msg, StarsClient::Tone tone = Plain);
    void vlog(const QString &msg);
    void anyAns(const AMsg &amsg);
    void anyEvent(const AMsg &amsg);
    void anyAsk(const AMsg &amsg);
    // The lines of a read that are about to be handled, in order, before the first
    // of them is: up to 64 at a time, while setLinesAheadWanted is on. The commands
    // that wait (setDeferrableCommands) are not among them. The views are valid during
    // the call.
    void linesAhead(const QList<AMsgHead> &lines);
    // A plain answer whose text begins "Er:", as it is handled, while
    // setLinesAheadWanted is on (whether or not a taker takes it): text is all that
    // follows the command. Other answers are not looked at beyond their head.
    void errorAnswer(const AMsgHead &head, QByteArrayView text);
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
    // Set while a mode change awaits its reports: the lines that come within a
    // moment of a read are then taken in the same call.
    void setAwaitingReplies(bool on) { awaitingReplies = on; }

private Q_SLOTS:
    void disconnectedFromStars();
    void receive();
    void socketError(QAbstractSocket::SocketError error);

private:
    struct LineParts
    {
        QStringView node;
        QStringView channel;
        QStringView to;
        QStringView text;
        QStringView value;
    };
    // How far a step of the receive loop went.
    enum class Took {
        Closed,  // the connection was closed meanwhile
        Yielded, // the turn was spent: the rest follows on the next turn
        All,     // every complete line was taken
        Full,    // the queue of deferred commands is full: the rest waits in the socket
    };
    void setState(State state);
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
    // Takes and handles some of the complete lines of the read while authenticated.
    Took receiveMessages();
    // Takes and handles the complete lines that have come.
    Took receiveLines();
    // Whether an ask of command cmdId is deferred (setDeferrableCommands).
    bool defers(int cmdId) const;
    // Whether a line of bytes finds room in the queue of deferred commands behind
    // aheadLines more of aheadBytes.
    bool deferredRoomFor(qsizetype bytes, qsizetype aheadLines = 0, qsizetype aheadBytes = 0) const;
    // Answers the oldest deferred commands, for a short slice; false once the
    // connection was closed meanwhile.
    bool answerDeferred();
    // Whether the deferred commands may be answered now.
    bool deferredDue() const;
    // Answers them on a turn of the event loop once they are due.
    void answerDeferredLater();
    void dropDeferred();
    // Takes into the socket's buffer what the system holds for it, without waiting.
    void takeArrived();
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
    // Whether a plain answer to cmdId is dropped: takers have said what they take,
    // and none takes it.
    bool answerUntaken(int cmdId) const;
    void answerHelp(const AMsg &aMsg);
    // The one place that composes and writes a message line; returns the line
    // as written, or the "not ready" text when nothing was written.
    QString sendMsg(const QString &node, const QString &channel, const QString &to,
                    const QString &text);
    // Writes what the system takes of bytes at once, without blocking; returns how
    // many bytes that was.
    qsizetype sendNow(const QByteArray &bytes);

    QString host_;
    quint16 port_ = 0;
    QString name_;
    QString keyFile_;
    State state_ = Disconnected;
    QTcpSocket *socket = nullptr;
    QStringList keys;
    CmdTable cmdTable;
    bool busyFlag = false;
    bool logSendingMsg = false;
    bool emitEvery = false;
    bool linesAheadWanted = false;
    // Where the current attempt goes, for the error line; the settings may change
    // in the meantime.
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
    EventSink *eventSink = nullptr;
    struct AnswerTaker
    {
        QPointer<QObject> receiver;
        QList<int> cmdIds;
    };
    QList<AnswerTaker> answerTakers;
    QList<AnswerTaker> deferringReceivers;
    // The commands that wait, one line after another, line feeds included; those
    // before deferredAt are answered.
    QByteArray deferred;
    qsizetype deferredAt = 0;
    qsizetype deferredCount = 0;
    // The pause between two slices of deferred answers.
    static constexpr qint64 kDeferredPauseNs = 1'000'000;
    QElapsedTimer deferredClock;
    QTimer *deferredTimer = nullptr;
    qsizetype maxDeferredLines = kMaxDeferredLines;
    qsizetype maxDeferredBytes = kMaxDeferredBytes;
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
