#include "stars/stars.h"

#include "util/boundedfile.h"

#include "stars/connectstat.h"

#include <QDebug>
#include <QFile>
#include <QLineEdit>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kHistoryFile = QStringLiteral("SSVHistory.dat");
constexpr char kLineEnd = '\n';
// Only the last records count; the front of a history grown over years is not read.
constexpr qint64 kHistoryTailBytes = 1 * kMiB;

// Whether the regular file at path ends in something other than a line feed. The
// file is opened without blocking and checked on the descriptor: a FIFO would hold
// the open until a writer came.
bool endsWithoutLineEnd(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char last = kLineEnd;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        ::pread(fd, &last, 1, info.st_size - 1) != 1)
        last = kLineEnd;
    ::close(fd);
    return last != kLineEnd;
}

// The words for a failed openRegularFileForAppend. A file that is not regular leaves
// EINVAL, or what the open itself gave: EISDIR for a directory, ENXIO for a FIFO
// without a reader.
QString appendFailure(int error)
{
    if (error == EINVAL || error == EISDIR || error == ENXIO) {
        FileRead refused;
        refused.status = FileRead::NotRegular;
        return refused.reason(0);
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

QColor colorOf(StarsClient::Tone tone)
{
    switch (tone) {
    case StarsClient::Alarm:
        return Qt::red;
    case StarsClient::Sent:
        return QColor(0, 200, 120);
    case StarsClient::Plain:
        break;
    }
    return Qt::black;
}

} // namespace

Stars::Stars(QWidget *parent) : QFrame(parent)
{
    setupUi(this);
    client_ = new StarsClient(this);

    connectStat = new ConnectStat;
    connectStat->setWidgets(statusL, connectB);
    connectStat->setState(ConnectStat::Disconnected);
    connect(connectStat, &ConnectStat::askConnect, client_, &StarsClient::connectToStars);
    connect(connectStat, &ConnectStat::askDisconnect, client_, &StarsClient::connectToStars);
    connect(client_, &StarsClient::stateChanged, connectStat,
            [this](StarsClient::State state) { connectStat->setState(int(state)); });

    // The fields hold what the next attempt uses; the client reads none of them.
    const auto pushFields = [this] {
        client_->setHost(hostLE->text());
        client_->setPort(portOf(portLE->text()));
        client_->setName(nameOnStarsLE->text());
        client_->setKeyFile(keyFileLE->text());
    };
    pushFields();
    for (QLineEdit *field : {hostLE, portLE, nameOnStarsLE, keyFileLE})
        connect(field, &QLineEdit::textChanged, this, pushFields);
    connect(hostLE, &QLineEdit::editingFinished, this, &Stars::newHost);
    connect(portLE, &QLineEdit::editingFinished, this, &Stars::newPort);

    connect(client_, &StarsClient::starsIsReady, this, &Stars::starsIsReady);
    connect(client_, &StarsClient::starsIsNotReady, this, &Stars::starsIsNotReady);
    connect(client_, &StarsClient::log, this,
            [this](const QString &msg, StarsClient::Tone tone) { Q_EMIT log(msg, colorOf(tone)); });
    connect(client_, &StarsClient::vlog, this, [this](const QString &msg) { Q_EMIT vlog(msg); });
    connect(client_, &StarsClient::anyAns, this, &Stars::anyAns);
    connect(client_, &StarsClient::anyEvent, this, &Stars::anyEvent);
    connect(client_, &StarsClient::anyAsk, this, &Stars::anyAsk);
    connect(client_, &StarsClient::sendingAskToStars, this, &Stars::sendingAskToStars);
    connect(client_, &StarsClient::sendingEventToStars, this, &Stars::sendingEventToStars);
    connect(client_, &StarsClient::sendingAnsToStars, this, &Stars::sendingAnsToStars);
    connect(client_, &StarsClient::reconnectScheduled, this, &Stars::reconnectScheduled);
}

Stars::~Stars()
{
    // The client, and what hangs on it (the channels' router), go while the panel is whole.
    delete client_;
    connectStat->deleteLater();
}

void Stars::newHost()
{
    const QString text = hostLE->text();
    if (text != readHistory().host)
        appendHistory(QStringLiteral("A: ") + text + u'\n');
}

void Stars::newPort()
{
    const QString text = portLE->text();
    if (text != readHistory().port)
        appendHistory(QStringLiteral("P: ") + text + u'\n');
}

Stars::History Stars::readHistory() const
{
    History history;
    const FileRead read = readRegularFileTail(kHistoryFile, kHistoryTailBytes);
    if (!read.ok()) {
        qDebug().noquote() << "Can't open SSV_HISTORY file to get records" << kHistoryFile;
        qDebug().noquote() << "Reason:" << read.reason(kHistoryTailBytes);
        return history;
    }
    const QStringList lines = textLinesOf(read.bytes);
    for (const QString &line : lines) {
        const QStringList items = line.simplified().split(u' ', Qt::SkipEmptyParts);
        if (items.size() < 2)
            continue;
        const QString kind = items.at(0).toUpper();
        if (kind == QLatin1String("A:"))
            history.host = items.at(1);
        else if (kind == QLatin1String("P:"))
            history.port = items.at(1);
    }
    return history;
}

void Stars::appendHistory(const QString &text)
{
    // Opening a FIFO for writing would wait for a reader; only a regular file is written.
    const int fd = openRegularFileForAppend(kHistoryFile);
    if (fd < 0) {
        const int error = errno;
        qDebug().noquote() << "Can't open SSV_HISTORY file to record" << kHistoryFile;
        qDebug().noquote() << "Reason:" << appendFailure(error);
        return;
    }
    // A last line cut short (a hand edit, a full disk) would swallow this record and
    // spoil its own: the record goes on a line of its own.
    const bool needsBreak = endsWithoutLineEnd(kHistoryFile);

    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        qDebug().noquote() << "Can't open SSV_HISTORY file to record" << kHistoryFile;
        qDebug().noquote() << "Reason:" << file.errorString();
        return;
    }
    QTextStream out(&file);
    if (needsBreak)
        out << '\n';
    out << text;
    out.flush();
    file.close();
}
