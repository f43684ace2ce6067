/*
 * Turns a state number into the look of two widgets, and a click into one of two requests. A click
 * leaves the state as it is until setState() is called. setWidgets() paints nothing, so it has to
 * come before the setState() that should show.
 */
#include "stars/connectstat.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

// Texts are kept untranslated and pass through tr() at each setState(); their marked context must
// stay the class name for the lookup to match.
struct StateLook
{
    const char *labelText;
    const char *labelStyle;
    const char *buttonText;
    const char *buttonStyle;
};

// Indexed by ConnectStat::State.
constexpr StateLook kLooks[] = {
    {QT_TRANSLATE_NOOP("ConnectStat", "Disconnected"), "background-color: rgb(176, 192, 192);",
     QT_TRANSLATE_NOOP("ConnectStat", "Connect"), "background-color: rgb(96, 255, 181);"},
    {QT_TRANSLATE_NOOP("ConnectStat", "Connecting"), "background-color: rgb(255, 243, 162);",
     QT_TRANSLATE_NOOP("ConnectStat", "Connecting"), "background-color: rgb(240, 240, 240);"},
    {QT_TRANSLATE_NOOP("ConnectStat", "Connected"), "background-color: rgb(211, 255, 241);",
     QT_TRANSLATE_NOOP("ConnectStat", "Disconnect"), "background-color: rgb(255, 255, 128);"},
};

} // namespace

ConnectStat::ConnectStat(QObject *parent) : QObject(parent)
{
}

void ConnectStat::setWidgets(QLabel *statusLabel, QAbstractButton *button)
{
    this->statusLabel = statusLabel;
    this->button = button;
    if (button)
        connect(button, &QAbstractButton::clicked, this, &ConnectStat::connectBClicked);
}

void ConnectStat::setState(int state)
{
    this->state = state;
    // Keeps the index within the three rows: 3 is stored but paints nothing.
    if (state < Disconnected || state > Connected)
        return;
    const StateLook &look = kLooks[state];
    if (statusLabel) {
        statusLabel->setText(tr(look.labelText));
        statusLabel->setStyleSheet(QString::fromLatin1(look.labelStyle));
    }
    if (button) {
        button->setText(tr(look.buttonText));
        button->setStyleSheet(QString::fromLatin1(look.buttonStyle));
    }
}

void ConnectStat::connectBClicked()
{
    // Connecting counts as connected here: a click at state 1 asks to disconnect.
    if (state != Disconnected)
        Q_EMIT askDisconnect();
    else
        Q_EMIT askConnect();
}
