// The key file as Stars reads it when the challenge comes: the input's first line
// is the challenge that a loopback server sends, the rest is the key file. The
// key Stars answers with must be the one that the relay, reading the same file,
// expects for that challenge; with no key, nothing is sent.

#include "fuzz/fuzzpeer.h"
#include "fuzz/fuzzsupport.h"
#include "sim/simulator.h"
#include "stars/connectstat.h"
#include "stars/stars.h"

#include <QLineEdit>

namespace {

const QString kName = QStringLiteral("kLindo");

struct Rig
{
    Rig()
    {
        keyFile = fuzz::workDir() + QStringLiteral("/kLindo.key");
        stars.hostLE->setText(QStringLiteral("127.0.0.1"));
        stars.portLE->setText(QString::number(peer.port()));
        stars.nameOnStarsLE->setText(kName);
        stars.keyFileLE->setText(keyFile);
        QObject::connect(&stars, &Stars::log, &stars, [this](const QString &msg) {
            if (msg == QLatin1String("I have no key to exchange with Stars."))
                noKey = true;
        });
    }

    fuzz::Peer peer;
    Stars stars;
    QString keyFile;
    bool noKey = false;
};

} // namespace

static Rig *rig = nullptr;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silence();
    fuzz::app();
    fuzz::workDir();
    rig = new Rig;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{

    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype cut = input.indexOf('\n');
    const QByteArray challenge = cut < 0 ? input : input.left(cut);
    const QByteArray keyBytes = cut < 0 ? QByteArray() : input.mid(cut + 1);
    FUZZ_CHECK(fuzz::writeFile(rig->keyFile, keyBytes));

    QStringList keys;
    QString error;
    FUZZ_CHECK(Simulator::readKeyFile(rig->keyFile, keys, error));

    rig->noKey = false;
    rig->peer.drop();
    rig->stars.connectToStars();
    fuzz::waitFor([] { return rig->peer.connected(); }, "connection");
    rig->peer.send(challenge + '\n');
    fuzz::waitFor([] { return rig->noKey || !rig->peer.lines.isEmpty(); }, "key answer");

    if (keys.isEmpty()) {
        FUZZ_CHECK(rig->noKey && rig->peer.lines.isEmpty());
    } else {
        FUZZ_CHECK(!rig->noKey && rig->peer.lines.size() == 1);
        const QByteArray answer = rig->peer.lines.first();
        const QByteArray prefix = kName.toLatin1() + ' ';
        FUZZ_CHECK(answer.startsWith(prefix) && answer.endsWith('\n'));
        const QString sent = QString::fromLatin1(answer.mid(prefix.size()).chopped(1));
        bool ok = false;
        const int number = QString::fromUtf8(challenge).trimmed().toInt(&ok);
        // Below zero the choice is the client's own; it must still be one of the keys.
        if (ok && number < 0)
            FUZZ_CHECK(
                QString::fromLatin1(keys.join(u'\n').toLatin1()).split(u'\n').contains(sent));
        else
            FUZZ_CHECK(sent ==
                       QString::fromLatin1(keys.at((ok ? number : 0) % keys.size()).toLatin1()));
    }
    FUZZ_CHECK(rig->stars.isConnected() == false);
    rig->peer.drop();
    return 0;
}
