#pragma once

// Settings of the bundled relay and its simulated device nodes, filled from the
// stars-sim command line or set directly by a test.

#include <QHash>
#include <QString>
#include <QStringList>

constexpr quint16 kDefaultStarsPort = 6057;
constexpr quint16 kProbeAnswerPort = 6059;
// A flood is a load for benchmarks: bounded in rate and in how long it lasts.
constexpr int kMaxFloodRate = 100000;
constexpr int kFloodDurationMs = 15 * 60 * 1000;

struct SimOptions
{
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = kDefaultStarsPort; // 0: any free port
    QString keysFile = QStringLiteral("kLindo.key");
    QStringList keys;    // used instead of keysFile when not empty
    int challenge = -1;  // -1: a random challenge per connection
    QString modesFile;   // empty: no simulated device nodes
    QString initialMode; // a mode number from 0, a mode name or a mode ID; empty: none
    QString initialValue = QStringLiteral("0");
    int moveTimeMs = 1000;
    int steps = 5; // ChangedValue events of one move, the final one included
    QStringList neverBusy;
    QHash<QString, int> slowReplyMs;
    QStringList dropOnSet;
    // A SetValue to the address moves the channel to this value instead.
    QHash<QString, QString> stopShort;
    QStringList stayBusy;
    // A SetValue to the address is answered with this error text and changes nothing.
    QHash<QString, QString> refuse;
    int floodRate = 0; // ChangedValue events per second over all channels; 0: none
    bool probeAnswer = true;
    quint16 probePort = kProbeAnswerPort;
    bool quiet = false;
};

// Reads the options that follow the program name. On a bad option it returns
// false and says why in error.
bool parseSimArgs(const QStringList &args, SimOptions &options, QString &error);

// The text of stars-sim --help.
QString simUsage();
