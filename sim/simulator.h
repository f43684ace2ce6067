#pragma once

// The whole simulator as stars-sim runs it: the relay, the device nodes built
// from a mode definition file, and the probe answer, set up from SimOptions.
// Tests create one in their own process.

#include "sim/simoptions.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class LineLog;
class ProbeAnswer;
class Relay;
class QTimer;
class SimNode;

class Simulator : public QObject
{
    Q_OBJECT

public:
    explicit Simulator(const SimOptions &options, LineLog *log = nullptr,
                       QObject *parent = nullptr);
    ~Simulator() override;

    // Reads the keys and the mode file, starts listening and answering the
    // probe. False on any error, which errorString() then describes.
    bool start();
    QString errorString() const { return error; }
    // Rows and options that were skipped, one text each.
    QStringList warnings() const { return warningList; }

    Relay *relay() const { return relayServer; }
    SimNode *node(const QString &name) const;
    quint16 port() const;
    QString host() const { return options.host; }
    // What the probe is answered with.
    QString probeText() const;

    static bool readKeyFile(const QString &fileName, QStringList &keys, QString &error);

private:
    bool loadModes();
    bool applyFaults();
    SimNode *findChannel(const QString &address, QString &ch) const;
    void startFlood();
    void floodTick();

    SimOptions options;
    LineLog *log;
    Relay *relayServer;
    ProbeAnswer *probe = nullptr;
    QString error;
    QStringList warningList;
    // Every channel in file order, reported in turn by the flood.
    QList<QPair<SimNode *, QString>> floodChannels;
    QTimer *floodTimer = nullptr;
    QElapsedTimer floodClock;
    qint64 floodSent = 0;
    qsizetype floodNext = 0;
};
