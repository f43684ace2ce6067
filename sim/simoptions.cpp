/*
 * Walks the argument list once and fills a SimOptions, checking what can be judged from the text
 * alone: number ranges and the form of ADDR:MS, ADDR=VALUE and ADDR=TEXT. Whether a mode or a
 * channel exists is left to the Simulator, which reads the mode file. Parsing stops at the first
 * bad argument; options then keeps what was set before it, so its contents count only after a
 * return of true.
 */
#include "sim/simoptions.h"

#include <QtMath>

namespace {

// Text that is no whole number, or one too large for an int, fails just like a value below min. On
// failure result stays as it was, so callers test the return value before they use it.
bool toInt(const QString &text, int min, int &result)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < min)
        return false;
    result = value;
    return true;
}

} // namespace

bool parseSimArgs(const QStringList &args, SimOptions &options, QString &error)
{
    // i steps over the option here and over its value at ++i below, so a value is not read again
    // as an option.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &option = args.at(i);
        // The two options without a value must be handled before the look-up below, which would
        // call them unknown.
        if (option == QLatin1String("--no-probe-answer")) {
            options.probeAnswer = false;
            continue;
        }
        if (option == QLatin1String("--quiet")) {
            options.quiet = true;
            continue;
        }

        // An option with a value must stand both in this list and in the chain below; one listed
        // only here would be accepted together with its value and have no effect.
        static const QStringList withValue = {
            QStringLiteral("--host"),          QStringLiteral("--port"),
            QStringLiteral("--keys"),          QStringLiteral("--challenge"),
            QStringLiteral("--modes"),         QStringLiteral("--initial-mode"),
            QStringLiteral("--initial-value"), QStringLiteral("--move-time"),
            QStringLiteral("--steps"),         QStringLiteral("--never-busy"),
            QStringLiteral("--slow-reply"),    QStringLiteral("--drop-on-set"),
            QStringLiteral("--flood"),         QStringLiteral("--stop-short"),
            QStringLiteral("--stay-busy"),     QStringLiteral("--refuse")};
        if (!withValue.contains(option)) {
            error = QStringLiteral("unknown option %1").arg(option);
            return false;
        }
        // Tested after the name, so a misspelt last argument is reported as unknown and not as
        // lacking a value.
        if (i + 1 >= args.size()) {
            error = QStringLiteral("option %1 needs a value").arg(option);
            return false;
        }
        // The next argument is the value whatever it looks like: "--host --quiet" sets the host to
        // "--quiet" and leaves quiet off.
        const QString value = args.at(++i);
        int number = 0;

        if (option == QLatin1String("--host")) {
            options.host = value;
        } else if (option == QLatin1String("--port")) {
            // The upper limit has to be tested before the cast to quint16, which would turn 70000
            // into 4464.
            if (!toInt(value, 0, number) || number > 65535) {
                error = QStringLiteral("--port needs a number from 0 to 65535, not %1").arg(value);
                return false;
            }
            options.port = static_cast<quint16>(number);
        } else if (option == QLatin1String("--keys")) {
            options.keysFile = value;
        } else if (option == QLatin1String("--challenge")) {
            // Negative numbers are refused because -1 in SimOptions stands for a random challenge.
            if (!toInt(value, 0, number)) {
                error =
                    QStringLiteral("--challenge needs a number of 0 or more, not %1").arg(value);
                return false;
            }
            options.challenge = number;
        } else if (option == QLatin1String("--modes")) {
            options.modesFile = value;
        } else if (option == QLatin1String("--initial-mode")) {
            // Kept as text, since findSimMode() can resolve it only once the mode file has been
            // read.
            options.initialMode = value;
        } else if (option == QLatin1String("--initial-value")) {
            options.initialValue = value;
        } else if (option == QLatin1String("--move-time")) {
            // 0 is allowed and makes SimNode finish the move within the SetValue itself.
            if (!toInt(value, 0, number)) {
                error = QStringLiteral("--move-time needs milliseconds, not %1").arg(value);
                return false;
            }
            options.moveTimeMs = number;
        } else if (option == QLatin1String("--steps")) {
            // A move needs one step at least: its time is divided by this number, and the last
            // step is the one that reports the final value.
            if (!toInt(value, 1, number)) {
                error = QStringLiteral("--steps needs a number of 1 or more, not %1").arg(value);
                return false;
            }
            options.steps = number;
        } else if (option == QLatin1String("--never-busy")) {
            // Each use adds one address; Simulator::applyFaults() later checks that such a channel
            // exists.
            options.neverBusy.append(value);
        } else if (option == QLatin1String("--slow-reply")) {
            // The address may hold no ":", so the last one starts the delay.
            const qsizetype colon = value.lastIndexOf(u':');
            // For "Dev.ch1:200" colon is 7, which gives the address "Dev.ch1" and the delay 200. A
            // colon of -1 means there is none and 0 means the address is empty; both are refused
            // before the number is looked at.
            if (colon <= 0 || !toInt(value.mid(colon + 1), 0, number)) {
                error = QStringLiteral("--slow-reply needs ADDR:MS, not %1").arg(value);
                return false;
            }
            // insert() replaces, so of two delays for one address the last counts; the other
            // options held in a hash behave alike.
            options.slowReplyMs.insert(value.left(colon), number);
        } else if (option == QLatin1String("--drop-on-set")) {
            options.dropOnSet.append(value);
        } else if (option == QLatin1String("--stop-short")) {
            // The value may be negative or hold "=" nowhere; the first one ends the address.
            const qsizetype equals = value.indexOf(u'=');
            // "Dev.ch1=-2.5" splits into "Dev.ch1" and "-2.5". Without "=" the text stays empty
            // and the test below refuses it.
            const QString stopAt = equals < 0 ? QString() : value.mid(equals + 1).trimmed();
            bool isNumber = false;
            const double at = stopAt.toDouble(&isNumber);
            if (equals <= 0 || !isNumber || !qIsFinite(at)) {
                error = QStringLiteral("--stop-short needs ADDR=VALUE, VALUE a number, not %1")
                            .arg(value);
                return false;
            }
            // Stored as text and not as the number, so that the channel ends on exactly what was
            // typed, "2.50" for instance.
            options.stopShort.insert(value.left(equals), stopAt);
        } else if (option == QLatin1String("--refuse")) {
            // The text may hold "=" too; the first one ends the address.
            const qsizetype equals = value.indexOf(u'=');
            const QString address = equals < 0 ? value : value.left(equals);
            QString text = equals < 0 ? QString() : value.mid(equals + 1).trimmed();
            // Both "Dev.ch1" and "Dev.ch1=" get this default. An empty text must not be stored,
            // because SimNode takes an empty refusal to mean that the channel refuses nothing.
            if (text.isEmpty())
                text = QStringLiteral("Er: refused");
            // "Dev.ch1=Er: x=3" passes with the text "Er: x=3", while "Dev.ch1=busy" fails for
            // want of the "Er:".
            if (address.isEmpty() || !text.startsWith(QLatin1String("Er:"))) {
                error = QStringLiteral("--refuse needs ADDR or ADDR=TEXT, TEXT beginning "
                                       "\"Er:\", not %1")
                            .arg(value);
                return false;
            }
            options.refuse.insert(address, text);
        } else if (option == QLatin1String("--stay-busy")) {
            options.stayBusy.append(value);
        } else if (option == QLatin1String("--flood")) {
            // 0 is refused although it is the stored default: to have no flood, the option is left
            // out.
            if (!toInt(value, 1, number) || number > kMaxFloodRate) {
                error = QStringLiteral("--flood needs events per second from 1 to %1, not %2")
                            .arg(kMaxFloodRate)
                            .arg(value);
                return false;
            }
            options.floodRate = number;
        }
    }
    return true;
}

// Defaults and limits are written out in this text, so a change to the defaults in SimOptions, to
// kMaxFloodRate or to kFloodDurationMs needs the same change here.
QString simUsage()
{
    return QStringLiteral(
        "Usage: stars-sim [OPTION]...\n"
        "\n"
        "A Stars relay with simulated device nodes, for tests, demonstrations and\n"
        "rehearsing a mode change without the real devices. Every Driver of the mode\n"
        "file becomes a node and every Ch a channel of it (an empty Ch is the node\n"
        "itself). Channels answer GetValue and SetValue and report ChangedValue and\n"
        "ChangedIsBusy events.\n"
        "\n"
        "Options:\n"
        "  --host HOST           address to listen on (default 127.0.0.1)\n"
        "  --port PORT           TCP port (default 6057; 0 picks a free port)\n"
        "  --keys FILE           key file, one key per line (default kLindo.key)\n"
        "  --challenge N         send N as every challenge (default random)\n"
        "  --modes FILE          mode definition file giving the simulated channels\n"
        "  --initial-mode K      start every channel at its value in mode K\n"
        "                        (a mode number from 0, a mode name or a mode ID)\n"
        "  --initial-value V     start value of channels without one (default 0)\n"
        "  --move-time MS        duration of a move (default 1000; 0 = immediate)\n"
        "  --steps N             ChangedValue events per move, the final one\n"
        "                        included (default 5)\n"
        "  --never-busy ADDR     channel ADDR never reports ChangedIsBusy\n"
        "  --slow-reply ADDR:MS  channel ADDR handles each command MS ms late\n"
        "  --drop-on-set ADDR    a SetValue to ADDR closes the sender's connection\n"
        "  --stop-short ADDR=VALUE  a SetValue to ADDR moves it to VALUE instead of\n"
        "                        the value sent; it reports busy 0 as usual\n"
        "  --stay-busy ADDR      after a SetValue, ADDR reports busy 1 for good and\n"
        "                        keeps the value it had\n"
        "  --refuse ADDR[=TEXT]  a SetValue to ADDR is answered TEXT (default\n"
        "                        \"Er: refused\"; TEXT begins \"Er:\") and changes\n"
        "                        nothing\n"
        "  --flood RATE          report RATE ChangedValue events per second in all,\n"
        "                        each channel in turn its present value, for 15\n"
        "                        minutes at most (up to 100000; for benchmarks)\n"
        "  --no-probe-answer     do not answer the UDP presence probe on port 6059\n"
        "  --quiet               do not log the lines received and sent\n"
        "  --help                show this text and exit\n"
        "  --version             show the version and exit\n"
        "\n"
        "ADDR is a channel's Stars name: Driver.Ch, or Driver when Ch is empty. The\n"
        "options that name an address may be given more than once. Every line is\n"
        "logged with a time stamp to standard output; keys are never logged.\n"
        "SIGINT and SIGTERM stop the relay cleanly.\n");
}
