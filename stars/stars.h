#pragma once

// The Stars panel of the window: the node name, key file, host and port fields, the
// connect button and the status label, a view of the StarsClient it owns. Edits
// of the fields go to the client, the button asks it to connect or disconnect,
// and the label follows its state. The client's signals are the panel's too, and
// its calls are forwarded, for the callers that know the panel.

#include "stars/amsg.h"
#include "stars/starsclient.h"

#include "ui_stars.h"

#include <QColor>
#include <QFrame>
#include <QString>

class ConnectStat;

class Stars : public QFrame, public Ui_Stars
{
    Q_OBJECT

public:
    static constexpr qsizetype kMaxLineBytes = StarsClient::kMaxLineBytes;
    static constexpr qint64 kTurnNs = StarsClient::kTurnNs;
    static constexpr double kDefaultReconnectSeconds = StarsClient::kDefaultReconnectSeconds;
    static constexpr double kMaxReconnectSeconds = StarsClient::kMaxReconnectSeconds;

    static double reconnectSecondsOf(const QString &text)
    {
        return StarsClient::reconnectSecondsOf(text);
    }
    static int reconnectDelayMs(double seconds, int failures)
    {
        return StarsClient::reconnectDelayMs(seconds, failures);
    }
    static bool isRefusal(const QString &line, QString *reason)
    {
        return StarsClient::isRefusal(line, reason);
    }
    static quint16 portOf(const QString &text) { return StarsClient::portOf(text); }

    explicit Stars(QWidget *parent = nullptr);
    ~Stars() override;

    StarsClient *client() const { return client_; }

    bool isConnected() const { return client_->isConnected(); }
    double reconnectSeconds() const { return client_->reconnectSeconds(); }
    bool reconnectPending() const { return client_->reconnectPending(); }

    // form members: hostLE, portLE, nameOnStarsLE, keyFileLE, connectB, statusL, L01..L11

Q_SIGNALS:
    void starsIsReady();
    void starsIsNotReady();
    void log(const QString &msg, const QColor &c = Qt::black);
    void vlog(const QString &msg, const QColor &c = Qt::black);
    void anyAns(const AMsg &amsg);
    void anyEvent(const AMsg &amsg);
    void anyAsk(const AMsg &amsg);
    void sendingAskToStars(const QString &msg);
    void sendingEventToStars(const QString &msg);
    void sendingAnsToStars(const QString &ans);
    void reconnectScheduled(int ms);

public Q_SLOTS:
    void connectToStars() { client_->connectToStars(); }
    void sendCmd(const QString &fromCh, const QString &to, const QString &cmd)
    {
        client_->sendCmd(fromCh, to, cmd);
    }
    void flushSends() { client_->flushSends(); }
    void sendCmdV(const QString &fromCh, const QString &to, const QString &cmd, const QString &val)
    {
        client_->sendCmdV(fromCh, to, cmd, val);
    }
    void sendEvent(const QString &fromCh, const QString &event)
    {
        client_->sendEvent(fromCh, event);
    }
    void sendAns(const AMsg &aMsg, const QString &ans) { client_->sendAns(aMsg, ans); }
    void sendOk(const AMsg &aMsg) { client_->sendOk(aMsg); }
    void setLogSendingMsg(bool f) { client_->setLogSendingMsg(f); }
    void setVerbose(bool on) { client_->setVerbose(on); }
    void setReconnectSeconds(double seconds) { client_->setReconnectSeconds(seconds); }
    void setBusy(bool f) { client_->setBusy(f); }
    bool busy() const { return client_->busy(); }
    void setAwaitingReplies(bool on) { client_->setAwaitingReplies(on); }
    void setEmitEveryMessage(bool on) { client_->setEmitEveryMessage(on); }
    void takeOnlyAnswersTo(QObject *receiver, const QList<int> &cmdIds)
    {
        client_->takeOnlyAnswersTo(receiver, cmdIds);
    }
    void forgetAnswerTaker(QObject *receiver) { client_->forgetAnswerTaker(receiver); }

private Q_SLOTS:
    void newHost();
    void newPort();

private:
    struct History
    {
        QString host;
        QString port;
    };
    History readHistory() const;
    void appendHistory(const QString &text);

    StarsClient *client_ = nullptr;
    ConnectStat *connectStat = nullptr;
};
