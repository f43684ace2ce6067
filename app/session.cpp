/*
 * Ties the channels of one mode file to the change engine, the remote commands and the Stars
 * connection. start loads the configured file and then connects. loadModesFile reads and checks a
 * new file completely before it touches the channels in use, so a failed load leaves them as they
 * were. From then on a change in a channel goes through channelMatchChanged into modeMatch, the
 * same counts that the engine's planner was given. When the connection is lost, the change in
 * progress ends before the channels are marked stale.
 */
#include "app/session.h"

#include "app/changeengine.h"
#include "app/config.h"
#include "app/remotecontrol.h"
#include "app/startup.h"
#include "modes/def.h"
#include "stars/starsclient.h"
#include "util/boundedfile.h"
#include "util/logline.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cstdio>

namespace {

// Far above any real mode file; a FIFO or /dev/zero chosen by mistake never ends.
constexpr qint64 kMaxModesFileBytes = 64 * kMiB;
// The grid paints only the cells in view, but each channel holds its texts and
// values: far beyond the largest configurations in use.
constexpr qint64 kMaxGridCells = 5000000;
// The skipped-lines line names at most this many line numbers.
constexpr int kMaxListedLines = 10;

QString lineNumberList(const QList<int> &lines)
{
    QStringList numbers;
    // Goes one past the limit on purpose: cappedList needs an eleventh item to know that there are
    // more. For 25 lines, 11 numbers are made, and ten and "..." are shown.
    for (int i = 0; i < lines.size() && i <= kMaxListedLines; ++i)
        numbers.append(QString::number(lines.at(i)));
    return cappedList(numbers);
}

// A value of a file as a log line quotes it: a cell may hold a long text.
QString quotedValue(const QString &value)
{
    constexpr qsizetype kMaxQuoted = 40;
    // A text of 40 characters stays whole; one of 41 is cut to 40 and gets the dots.
    return value.size() > kMaxQuoted ? value.left(kMaxQuoted) + QStringLiteral("...") : value;
}

} // namespace

// The fallbacks are the defaults that the usage text in main.cpp promises. The port stays text
// here and becomes a number only in applyStarsSetup.
StarsSetup starsSetupOf(const Config &config)
{
    StarsSetup setup;
    setup.host = config.get(QStringLiteral("STARS_IP"), QStringLiteral("localhost"));
    setup.port = config.get(QStringLiteral("STARS_PORT"), QStringLiteral("6057"));
    setup.name = config.get(QStringLiteral("NAME_ON_STARS"), QStringLiteral("kLindo"));
    setup.keyFile = config.get(QStringLiteral("KEY_ON_STARS"), QStringLiteral("kLindo.key"));
    // The default is turned into text first, so that it passes through the same parser as a
    // configured value.
    setup.reconnectSeconds = StarsClient::reconnectSecondsOf(config.get(
        QStringLiteral("STARS_RECONNECT"), QString::number(StarsClient::kDefaultReconnectSeconds)));
    return setup;
}

void applyStarsSetup(StarsClient &client, const StarsSetup &setup)
{
    client.setHost(setup.host);
    client.setPort(StarsClient::portOf(setup.port));
    client.setName(setup.name);
    client.setKeyFile(setup.keyFile);
    client.setReconnectSeconds(setup.reconnectSeconds);
}

// A negative result means no tolerance. An empty value is the normal case and gives no message;
// text that readTolerance cannot use is reported as it was written.
double matchToleranceOf(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return kNoTolerance;
    const double tolerance = readTolerance(trimmed);
    if (tolerance < 0)
        qDebug().noquote() << "MATCH_TOLERANCE is no finite number >= 0, taken as none:" << text;
    return tolerance;
}

QString cappedList(const QStringList &items)
{
    // Ten items are shown whole, without dots; with eleven, the last is replaced by them.
    QStringList shown = items.mid(0, kMaxListedLines);
    if (items.size() > kMaxListedLines)
        shown.append(QStringLiteral("..."));
    return shown.join(QStringLiteral(", "));
}

// Reads config and dataRoot at once, so both must be filled before a Session is made.
Session::Session(StarsClient *client, QObject *parent)
    : QObject(parent), stars(client),
      csvLocation(config.get(QStringLiteral("CSV_FILE_LOCATION"), dataRoot)),
      defaultTolerance(matchToleranceOf(config.get(QStringLiteral("MATCH_TOLERANCE"), QString())))
{
    defs.setStars(stars);
    changeEngine = std::make_unique<ChangeEngine>(&defs, stars);
    changeEngine->planner().setModeMatch(&modeMatch);
    // Called when the engine needs the names, so it gives the files as they are then: loadedPath
    // changes with each load, and the log file counts only while it is written.
    changeEngine->setFilesInUse([this] {
        return ChangeEngine::FilesInUse{loadedPath, stars->keyFile(),
                                        writeLogFile ? logFileName : QString()};
    });
    connect(changeEngine.get(), &ChangeEngine::log, this, &Session::log);

    remote = new RemoteControl(
        changeEngine.get(), stars,
        parseAllowedNodes(config.get(QStringLiteral("REMOTE_CONTROL"), QString())), this);
    connect(remote, &RemoteControl::log, this, &Session::log);
    connect(changeEngine.get(), &ChangeEngine::changeStateChanged, remote,
            &RemoteControl::changeStateChanged);
    connect(stars, &StarsClient::anyAsk, remote, &RemoteControl::handle);
    connect(stars, &StarsClient::starsIsNotReady, this, &Session::starsLost);

    // Both signals come from defs itself and not from single channels, so these connections
    // outlast a reload, which replaces every channel.
    connect(&defs, &Defs::nodesListed, this, &Session::nameUnlistedNodes);
    connect(&defs, &Defs::matchInputsChanged, this, &Session::channelMatchChanged);
}

Session::~Session()
{
    // The channels go with defs below, while the engine's connections to them still
    // stand: let go of them first.
    changeEngine->abandonModeChange();
}

// Call it before start, or the first lines are lost. Only a WRITE_LOG that reads as the number 1
// turns the file on, since toInt gives 0 for other text.
void Session::logToStandardError()
{
    // Set before the first line, so that a kept log holds the whole session.
    writeLogFile =
        config.get(QStringLiteral("WRITE_LOG"), QStringLiteral("0")).trimmed().toInt() == 1;
    // Made absolute once, so a later change of the current directory cannot move the log. An empty
    // name stays empty, because absoluteFilePath would turn it into the directory.
    const QString name = config.get(QStringLiteral("LOG_FILE"), defaultLogFileName());
    logFileName = name.isEmpty() ? name : QDir::current().absoluteFilePath(name);
    connect(this, &Session::log, this, &Session::writeLogLine);
    connect(stars, &StarsClient::log, this, &Session::writeLogLine);
}

void Session::writeLogLine(const QString &msg)
{
    // Stamped once, so that standard error and the log file carry the same time for a line.
    const QString line = stampedLogLine(msg);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (writeLogFile)
        appendLogLine(logFileName, line);
}

void Session::start()
{
    Q_EMIT log(QStringLiteral("Starting Quarvel"));
    // Loaded before connecting, so that the channels exist when Stars begins to answer. The result
    // is not tested: the connection is made even if the file could not be read.
    loadModesFile(config.get(QStringLiteral("Modes_File"), QStringLiteral("modes.csv")));
    stars->connectToStars();
}

bool Session::loadModesFile(const QString &fname)
{
    ModesFileLoad load;
    QString path;
    if (!readModesFile(fname, &load, &path))
        return false;

    // The change waits for channels that are about to be deleted.
    if (changeEngine->state() != ChangeEngine::Idle)
        changeEngine->abandonForReload();

    // The order matters from here: the old channels go, modes and the new channels are made, and
    // only then is the engine told the names. loadedPath is set after that, when the load can no
    // longer fail.
    defs.clear();
    modes = load.modes;
    makeDefinitions(load);
    QStringList modeNames;
    for (const ModeColumn &mode : std::as_const(modes))
        modeNames.append(mode.name);
    changeEngine->channelsLoaded(modeNames);
    loadedPath = path;
    // Read once for the load: the Last Change column and the undo both take it.
    journalled = changeEngine->journalledChange();
    changeEngine->showJournalledOutcomes(journalled, path);
    // Counted before channelsLoaded is emitted, so that its receivers find the counts of the new
    // file and not those of the old one.
    countAllMatches();
    Q_EMIT channelsLoaded(fname, path);
    logLoaded(load, path);
    return true;
}

// fname is a copy because it may be completed with a directory. path is set even when the read
// then fails, so the caller must take it over only on success.
bool Session::readModesFile(QString fname, ModesFileLoad *load, QString *path)
{
    if (fname.isEmpty())
        return false;
    // QFileInfo gives "." as the path of a bare name: modes.csv is looked for in csvLocation. A
    // name with a directory, such as sub/modes.csv, is used as given.
    if (QFileInfo(fname).path() == QStringLiteral("."))
        fname = QDir(csvLocation).filePath(fname);
    *path = fname;

    const QString cantOpen = tr("Can't open Modes File [%1].").arg(fname);
    const FileRead file = readRegularFile(fname, kMaxModesFileBytes);
    if (!file.ok()) {
        Q_EMIT log(cantOpen, LogTone::Alert);
        if (file.refused())
            Q_EMIT log(QStringLiteral("Reason: %1").arg(file.reason(kMaxModesFileBytes)),
                       LogTone::Alert);
        return false;
    }
    *load = loadModesBytes(file.bytes, kFixedGridColumns, kMaxGridCells);
    // A file can be within the byte limit and still give too large a grid, so this is a second
    // test, made before any channel is created.
    if (load->tooManyCells) {
        Q_EMIT log(cantOpen, LogTone::Alert);
        Q_EMIT log(QStringLiteral("Reason: %1")
                       .arg(tr("its grid would hold %1 cells, more than the %2 that Quarvel "
                               "shows")
                                .arg(load->cells)
                                .arg(kMaxGridCells)),
                   LogTone::Alert);
        return false;
    }
    return true;
}

void Session::makeDefinitions(const ModesFileLoad &load)
{
    for (const DefRow &row : load.rows) {
        auto *def = new Def(stars, row.id, row.name, row.group, row.driver, row.ch);
        defs.defs.append(def);
        defs.addToNode(def);
        def->setOwnTolerance(row.tolerance);
        def->setDefaultTolerance(defaultTolerance);
        // No mode index is passed: the order of these calls is what ties a value to its mode.
        for (const QString &value : row.values)
            def->addModeVal(value);
    }
    defs.showInTable(int(load.modes.size()));
}

void Session::logLoaded(const ModesFileLoad &load, const QString &path)
{
    // A damaged file loads what it can; the operator must know before a save writes
    // back the reduced content.
    Q_EMIT log(tr("Loaded %1 channels and %2 modes from %3.")
                   .arg(load.rows.size())
                   .arg(load.modes.size())
                   .arg(path));
    // No skipped lines, no message. One and several have separate texts, so that each can be
    // translated as a whole sentence.
    const qsizetype skipped = load.skippedLines.size();
    if (skipped == 1) {
        Q_EMIT log(tr("1 line of %1 was not understood and was skipped: line %2")
                       .arg(path, lineNumberList(load.skippedLines)),
                   LogTone::Alert);
    } else if (skipped > 1) {
        Q_EMIT log(tr("%1 lines of %2 were not understood and were skipped: lines %3")
                       .arg(skipped)
                       .arg(path, lineNumberList(load.skippedLines)),
                   LogTone::Alert);
    }
    logToleranceProblems(load);
    logWhatCannotWork(load, path);
}

void Session::logToleranceProblems(const ModesFileLoad &load)
{
    const QList<ToleranceProblem> &problems = load.toleranceProblems;
    // Each problem gets its own line up to ten, and a single "..." stands for the rest, so a badly
    // damaged file cannot flood the log.
    for (qsizetype i = 0; i < problems.size() && i < kMaxListedLines; ++i) {
        const ToleranceProblem &problem = problems.at(i);
        const QString line = QString::number(problem.line);
        Q_EMIT log(problem.kind == ToleranceProblem::NoChannel
                       ? tr("TOLERANCE row %1 names no channel: %2.")
                             .arg(line, quotedValue(problem.address))
                       : tr("TOLERANCE row %1 has no usable value: %2.")
                             .arg(line, quotedValue(problem.value)),
                   LogTone::Alert);
    }
    if (problems.size() > kMaxListedLines)
        Q_EMIT log(QStringLiteral("..."), LogTone::Alert);
}

void Session::logWhatCannotWork(const ModesFileLoad &load, const QString &path)
{
    const QList<RepeatedAddress> repeated = repeatedAddresses(load);
    for (qsizetype i = 0; i < repeated.size() && i < kMaxListedLines; ++i) {
        const RepeatedAddress &entry = repeated.at(i);
        const qsizetype times = entry.lines.size();
        const QString last = QString::number(entry.lines.last());
        // The last row is split off for the "and". For rows 4, 9 and 12, times is 3, mid(0, 2)
        // gives "4, 9", and the line ends "rows 4, 9 and 12".
        Q_EMIT log(times == 2 ? tr("%1 is listed twice: rows %2 and %3.")
                                    .arg(entry.address, QString::number(entry.lines.first()), last)
                              : tr("%1 is listed %2 times: rows %3 and %4.")
                                    .arg(entry.address, QString::number(times),
                                         lineNumberList(entry.lines.mid(0, times - 1)), last),
                   LogTone::Alert);
    }
    if (repeated.size() > kMaxListedLines)
        Q_EMIT log(QStringLiteral("..."), LogTone::Alert);

    const QList<NonNumberValue> nonNumbers = nonNumberValues(load);
    if (nonNumbers.isEmpty())
        return;
    QStringList cells;
    for (const NonNumberValue &cell : nonNumbers)
        cells.append(tr("row %1 (%2: %3)")
                         .arg(QString::number(cell.line), cell.mode, quotedValue(cell.value)));
    // Unlike the messages above, these share one line: the number in it is the full count, while
    // only the first ten cells are listed.
    const QString listed = cappedList(cells);
    Q_EMIT log(
        nonNumbers.size() == 1
            ? tr("1 mode value of %1 is not a number and is never sent: %2.").arg(path, listed)
            : tr("%1 mode values of %2 are not numbers and are never sent: %3.")
                  .arg(QString::number(nonNumbers.size()), path, listed),
        LogTone::Alert);
}

void Session::countAllMatches()
{
    const int modeCount = int(modes.size());
    // Sets every cell to unused, so that each update below counts from zero. def->row must be the
    // channel's position in defs.defs, since channelMatchChanged uses the same number to find the
    // channel.
    modeMatch.reset(int(defs.defs.size()), modeCount);
    for (const Def *def : std::as_const(defs.defs)) {
        for (int k = 0; k < modeCount; ++k)
            modeMatch.update(def->row, k, def->usedInMode(k), def->matchesMode(k));
    }
}

void Session::channelMatchChanged(int row)
{
    // value gives null for a row outside the list, and such a report is ignored.
    const Def *def = defs.defs.value(row);
    if (!def)
        return;
    bool changed = false;
    // update stands to the left of ||, so it runs for every mode. The other way round, the first
    // change would short-circuit the rest and leave their counts out of date.
    for (int k = 0; k < modeMatch.modeCount(); ++k)
        changed = modeMatch.update(row, k, def->usedInMode(k), def->matchesMode(k)) || changed;
    if (changed)
        Q_EMIT matchesChanged();
}

void Session::nameUnlistedNodes()
{
    QStringList nodes;
    QHash<QString, int> counts;
    int channels = 0;
    // A set, because every channel is looked up in it.
    const QSet<QString> listed(defs.listedNodes.cbegin(), defs.listedNodes.cend());
    for (const Def *def : std::as_const(defs.defs)) {
        if (listed.contains(def->driver))
            continue;
        // Asked before the count is raised, as counts[...] creates the entry. nodes keeps the
        // order of first appearance, which the hash does not.
        if (!counts.contains(def->driver))
            nodes.append(def->driver);
        ++counts[def->driver];
        ++channels;
    }
    if (channels == 0)
        return;
    QStringList named;
    // Each node is given with its number of channels: three on A and one on B read "A (3), B (1)",
    // and the message counts 4 channels, not 2 nodes.
    for (const QString &node : std::as_const(nodes).mid(0, kMaxListedLines))
        named.append(QStringLiteral("%1 (%2)").arg(node).arg(counts.value(node)));
    if (nodes.size() > kMaxListedLines)
        named.append(QStringLiteral("..."));
    const QString list = named.join(QStringLiteral(", "));
    Q_EMIT log(
        channels == 1
            ? tr("1 channel is on a node that Stars does not list: %1.").arg(list)
            : tr("%1 channels are on nodes that Stars does not list: %2.").arg(channels).arg(list),
        LogTone::Alert);
}

void Session::starsLost()
{
    // The reports awaited can no longer come: the change ends here, not never.
    changeEngine->connectionLost();
    // A busy flag shown from before the loss would claim a motion nobody follows now,
    // and the values shown are only the last ones read.
    for (Def *def : std::as_const(defs.defs)) {
        // Done after the engine has ended its change, so that no change is still waiting for
        // reports while the busy flags drop.
        def->dropBusy();
        def->markStale();
    }
    // Emitted last, so that receivers already find every channel without its busy flag and marked
    // stale.
    Q_EMIT connectionLost();
}
