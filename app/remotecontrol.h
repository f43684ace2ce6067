#pragma once

// The commands by which other Stars nodes read the window's modes and drive its mode
// change, and the event that tells every change of the change state. The read-only
// commands answer every node; those that move the machine only the nodes named in
// REMOTE_CONTROL, and nobody during a run without a window. Each command does what the window's
// buttons do, through the change engine and its plans.
//
// A mode name goes on the wire as it is, unless it is empty or holds white space or a
// double quote: then it goes in double quotes, each quote inside doubled ("Say ""hi"""
// is the name Say "hi"), so that no second escape character needs escaping in turn.

#include "util/logtone.h"

#include <QHash>
#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QStringList>

class AMsg;
class ChangeEngine;
class StarsClient;

// The node names of REMOTE_CONTROL's value, separated by white space.
QStringList parseAllowedNodes(const QString &value);
// Exact and case-sensitive; an empty list allows nobody, an empty node is never allowed.
bool isAllowedNode(const QStringList &allowed, const QString &node);

// A name or word as written on the wire, by the rule above.
QString quotedName(const QString &name);
// The name that a command's parameter text gives: in double quotes, what they hold with
// doubled quotes made single; otherwise the text without white space around it. Quoted
// text that is not closed, or holds a single quote inside, is taken as written.
QString unquotedName(const QString &parameterText);

// "Idle", "StopRequested" or "Running", as the commands and the event name them.
QString changeStateName(int state);

class RemoteControl : public QObject
{
    Q_OBJECT

public:
    // Neither engine nor stars is owned; both must outlive this object.
    RemoteControl(ChangeEngine *engine, StarsClient *stars, const QStringList &allowedNodes,
                  QObject *parent = nullptr);

    // Answers msg when it is one of the commands here; returns whether it was.
    bool handle(const AMsg &msg);
    // A run without a window moves only what its command line says: while on, the
    // commands that move the machine are refused to every node.
    void setHeadlessRun(bool on) { headless = on; }

public Q_SLOTS:
    // Sends "ChangedChangeState STATE", and at Idle the outcome, quoted as a name is:
    // Idle "not connected".
    void changeStateChanged(int state, const QString &outcome);

Q_SIGNALS:
    void log(const QString &msg, LogTone tone = LogTone::Plain);

private:
    struct Command
    {
        QLatin1StringView name;
        // Moves the machine: only for the allowed nodes.
        bool changes;
        void (RemoteControl::*answer)(const AMsg &msg);
    };
    static const Command commands[];

    void getModeList(const AMsg &msg);
    void getMode(const AMsg &msg);
    void getChangeState(const AMsg &msg);
    void planChange(const AMsg &msg);
    void changeMode(const AMsg &msg);
    void stopChange(const AMsg &msg);

    // The mode the parameter names, or -1 after answering that there is none.
    int namedMode(const AMsg &msg, QString *name);
    // Empties the answers kept below once the channels have changed since they were made.
    void dropStaleAnswers();

    ChangeEngine *engine;
    StarsClient *stars;
    QStringList allowed;
    bool headless = false;
    // The read-only answers as the channels stood at answersVersion (Def::inputVersion):
    // a node may ask thousands of times between two changes, and a plan reads every
    // channel.
    quint64 answersVersion = 0;
    bool answersValid = false;
    QString modeListAnswer;
    QString modeAnswer;
    QHash<int, QString> planAnswers;
};
