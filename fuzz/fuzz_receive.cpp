// The Stars receive path: a loopback server brings Stars to Connected once, then
// sends each input as it stands, in pieces, followed by a line break and a
// "Help" command that only this round uses. Once its answer is back, every line
// before it has been dispatched: to the node's own answers, or by kind to the
// channels and the definition set listening, as in the program.

#include "fuzz/fuzzpeer.h"
#include "fuzz/fuzzsupport.h"
#include "modes/def.h"
#include "modes/defs.h"
#include "stars/stars.h"

#include <QLineEdit>

namespace {

const QString kName = QStringLiteral("kLindo");

struct Rig
{
    Rig()
    {
        const QString keyFile = fuzz::workDir() + QStringLiteral("/kLindo.key");
        fuzz::writeFile(keyFile, "only-key\n");
        stars.hostLE->setText(QStringLiteral("127.0.0.1"));
        stars.portLE->setText(QString::number(peer.port()));
        stars.nameOnStarsLE->setText(kName);
        stars.keyFileLE->setText(keyFile);
        defs.setStars(stars.client());
        const QList<QStringList> channels = {{QStringLiteral("dev"), QStringLiteral("ch1")},
                                             {QStringLiteral("dev"), QString()},
                                             {QStringLiteral("m"), QStringLiteral("x.y")}};
        for (const QStringList &c : channels) {
            auto *def = new Def(stars.client(), QStringLiteral("1"), QStringLiteral("n"),
                                QStringLiteral("G"), c.at(0), c.at(1));
            def->addModeVal(QStringLiteral("1.5"));
            def->addModeVal(QStringLiteral("NO"));
            defs.defs.append(def);
            defs.addToNode(def);
        }
    }

    void connectNow()
    {
        peer.drop();
        stars.connectToStars();
        fuzz::waitFor([this] { return peer.connected(); }, "connection");
        peer.send("3\n");
        fuzz::waitFor([this] { return !peer.lines.isEmpty(); }, "key answer");
        peer.send("System>" + kName.toLatin1() + " Ok:\n");
        fuzz::waitFor([this] { return stars.isConnected(); }, "acceptance");
    }

    fuzz::Peer peer;
    Stars stars;
    Defs defs;
    quint64 round = 0;
};

} // namespace

static Rig *rig = nullptr;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silence();
    fuzz::app();
    fuzz::workDir();
    rig = new Rig;
    rig->connectNow();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!rig->stars.isConnected())
        rig->connectNow();
    rig->peer.lines.clear();

    // The first byte sets the size of the pieces, so that lines also arrive split.
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype piece = input.isEmpty() ? 1 : 1 + (uchar(input.at(0)) % 64) * 8;
    for (qsizetype at = 0; at < input.size(); at += piece) {
        rig->peer.send(input.mid(at, piece));
        QCoreApplication::processEvents();
    }

    const QByteArray marker = "zzSync" + QByteArray::number(++rig->round);
    rig->peer.send("\nSync>" + kName.toLatin1() + " Help " + marker + '\n');
    const QByteArray answer = "Er: Command [" + marker + "] not found.";
    fuzz::waitFor([&] { return rig->peer.received(answer); }, "dispatch of the input");
    FUZZ_CHECK(rig->stars.isConnected());
    return 0;
}
