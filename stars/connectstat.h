#pragma once

// The state of the connection to the Stars server, shown on the panel's status
// label and connect button. A click on the button asks to connect or to
// disconnect, depending on the state.

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QLabel;

class ConnectStat : public QObject
{
    Q_OBJECT

public:
    enum State { Disconnected = 0, Connecting = 1, Connected = 2 };

    explicit ConnectStat(QObject *parent = nullptr);

    void setWidgets(QLabel *statusLabel, QAbstractButton *button);
    // Any value is stored; only the three states change the display.
    void setState(int state);

    // Guarded: this object is released later than the panel that owns the widgets.
    QPointer<QLabel> statusLabel;
    QPointer<QAbstractButton> button;
    int state = Disconnected;

Q_SIGNALS:
    void askConnect();
    void askDisconnect();

private Q_SLOTS:
    void connectBClicked();
};
