#pragma once

// The core of a run, with a window or without: the channels and modes loaded from
// the mode file, which of them match, the change engine and the remote commands,
// over one Stars client, with the log lines they give. Qt Core and Network only;
// the window and the headless run each wire it to what they show.

#include "app/journal.h"
#include "app/modematch.h"
#include "modes/channeltable.h"
#include "modes/defs.h"
#include "modes/modesfile.h"
#include "util/logtone.h"
#include "util/number.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class ChangeEngine;
class Config;
class RemoteControl;
class StarsClient;

// The columns of the grid before the modes': the tick, the identifying texts, the
// tolerance, the current and the to-be value, the last change's outcome. The bound on
// a file's cells counts them.
constexpr int kFixedGridColumns = ChannelTable::FirstModeColumn;

// The Stars client's settings as the configuration gives them (STARS_IP, STARS_PORT,
// NAME_ON_STARS, KEY_ON_STARS, STARS_RECONNECT), the port as written.
struct StarsSetup
{
    QString host;
    QString port;
    QString name;
    QString keyFile;
    double reconnectSeconds = 0;
};
StarsSetup starsSetupOf(const Config &config);
void applyStarsSetup(StarsClient &client, const StarsSetup &setup);

// MATCH_TOLERANCE as written: empty for none; anything but a finite number >= 0 is
// none too, with a debug line.
double matchToleranceOf(const QString &text);

// Texts joined by commas, at most ten of them, then "...".
QString cappedList(const QStringList &items);

class Session : public QObject
{
    Q_OBJECT

public:
    // client is not owned and must outlive this object. CSV_FILE_LOCATION and
    // REMOTE_CONTROL are read from the configuration here, and the engine's keys by
    // the engine.
    explicit Session(StarsClient *client, QObject *parent = nullptr);
    ~Session() override;

    StarsClient *client() const { return stars; }
    ChangeEngine *engine() const { return changeEngine.get(); }
    RemoteControl *remoteControl() const { return remote; }
    Defs &definitions() { return defs; }
    const Defs &definitions() const { return defs; }
    const ModeMatch &matches() const { return modeMatch; }
    // The modes of the file loaded, in column order.
    const QList<ModeColumn> &modeColumns() const { return modes; }
    const QString &csvFileLocation() const { return csvLocation; }
    // The journal's last change of the channels as the last load read it.
    const JournalChange &journalledAtLoad() const { return journalled; }

    // Every log line of the session and of its client also goes to standard error,
    // stamped, and with WRITE_LOG 1 to the log file (LOG_FILE) as well: the run
    // without a window has no log panel.
    void logToStandardError();

    // "Starting Quarvel", the mode file of Modes_File, then the connection to Stars.
    void start();
    // Reads the file whole, then puts its channels and modes in place of those
    // loaded; a file that cannot be read leaves them, and a running change, as they
    // are, and gives false. A bare name is taken in CSV_FILE_LOCATION.
    bool loadModesFile(const QString &fname);
    // Reads a mode file whole with the bounds of a load, leaving the channels and
    // modes as they are; false, with the log lines of a load, when it cannot be read.
    bool readModesFile(QString fname, ModesFileLoad *load, QString *path);

Q_SIGNALS:
    void log(const QString &msg, LogTone tone = LogTone::Plain);
    // A load has put its channels and modes in place; the load summary follows.
    // fname as asked for, path as opened.
    void channelsLoaded(const QString &fname, const QString &path);
    // Some mode's match counts have changed since the last load.
    void matchesChanged();
    // The connection is lost and the change, the busy flags and the values have
    // followed it.
    void connectionLost();

private:
    void makeDefinitions(const ModesFileLoad &load);
    void logLoaded(const ModesFileLoad &load, const QString &path);
    // After the load summary: the TOLERANCE rows ignored.
    void logToleranceProblems(const ModesFileLoad &load);
    // After the load summary: addresses listed twice, mode values that are never sent.
    void logWhatCannotWork(const ModesFileLoad &load, const QString &path);
    void countAllMatches();
    void channelMatchChanged(int row);
    // Once the node list has come: the channels on nodes it does not name.
    void nameUnlistedNodes();
    void starsLost();
    void writeLogLine(const QString &msg);

    StarsClient *stars;
    QString csvLocation;
    QString loadedPath;
    JournalChange journalled;
    QList<ModeColumn> modes;
    Defs defs;
    ModeMatch modeMatch;
    // Declared after defs, so that it goes first: it holds pointers to the channels.
    std::unique_ptr<ChangeEngine> changeEngine;
    RemoteControl *remote = nullptr;
    bool writeLogFile = false;
    QString logFileName;
    // MATCH_TOLERANCE: the tolerance of every channel without one of its own.
    double defaultTolerance = kNoTolerance;
};
