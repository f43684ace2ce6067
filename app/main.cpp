// Entry point: the fixed start-up order, the event loop, and the teardown order.

#include "app/body.h"
#include "app/headless.h"
#include "app/startup.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Printed at the top of --help and again after every usage error, so it ends with its own newline
// and stays apart from the long text below: a refusal shows only this summary.
const char kUsageLine[] = "Usage: quarvel [-c FILE] [-d DIR] [-e | -j] "
                          "[--plan MODE | --apply MODE | --compare MODE | --compare-file FILE] "
                          "[--timeout SECONDS] [--only IDS | --skip IDS]\n";

// Begins with an empty line because it is printed straight after kUsageLine. The defaults named
// here are text only. The values in effect stand where each key is read, as in starsSetupOf for
// the Stars keys, so a changed default has to be changed in both places.
const char kUsage[] =
    "\n"
    "Switches a set of Stars device channels between the operating modes of a\n"
    "mode definition file.\n"
    "\n"
    "Options:\n"
    "  -c FILE, -config FILE  configuration file (default config.cfg, next to the\n"
    "                         executable; -config wins over -c)\n"
    "  -d DIR                 data root directory (wins over the key DataRoot)\n"
    "  -e                     English interface\n"
    "  -j                     Japanese interface (wins over -e)\n"
    "  --plan MODE            without a window: print the change to the mode named\n"
    "                         exactly MODE, batch by batch, and the channels that\n"
    "                         would not move, as \"Mode Change\" would run it now\n"
    "  --apply MODE           without a window: run that change, printing each batch\n"
    "                         sent and reported, then the outcome\n"
    "  --compare MODE         without a window: compare the mode with the machine's\n"
    "                         current values; print the channels that differ and a\n"
    "                         summary (\"High against the machine: 14 of 17 channels\n"
    "                         match, 3 differ, largest Δ 0.7 at SlitDrv.Width.\")\n"
    "  --compare-file FILE    without a window and without Stars: compare every mode of\n"
    "                         the mode file (Modes_File) with the mode of FILE of the\n"
    "                         same name; print the channels that differ, a summary per\n"
    "                         mode and the modes only one file has. Channels are\n"
    "                         matched by address; one not in use in a mode is not\n"
    "                         compared\n"
    "  --timeout SECONDS      with --plan, --apply or --compare: how long to wait for\n"
    "                         Stars and the current values, and for each batch's\n"
    "                         reports (default 30)\n"
    "  --only ID,ID,...       with --plan or --apply: tick only the channels of these\n"
    "                         IDs (the mode file's ID column); the others are\n"
    "                         skipped as \"not selected\"\n"
    "  --skip ID,ID,...       with --plan or --apply: tick every channel but these;\n"
    "                         an ID no channel has, or both options, is status 2\n"
    "  --help                 show this text and exit\n"
    "  --version              show the version and exit\n"
    "\n"
    "An option's value may also follow it after \"=\": -c=FILE, --plan=MODE,\n"
    "--timeout=SECONDS, --only=ID,ID. Qt's own options (-platform NAME, -style NAME,\n"
    "-reverse, ...) go to Qt; --plan, --apply, --compare and --compare-file, which need\n"
    "no display, pass them by. An unknown option, a word that is no option's value, or\n"
    "an option without its value is refused with status 2 before anything starts.\n"
    "Without a display, a run without one of them is refused with status 2 too.\n"
    "\n"
    "Configuration keys (config.cfg: one key and value per line, # comments,\n"
    "%COMMENT 1 ... %COMMENT 0 blocks, INCLUDE FILE):\n"
    "  STARS_IP           Stars server host             (default localhost)\n"
    "  STARS_PORT         Stars server TCP port         (default 6057)\n"
    "  STARS_RECONNECT    seconds before a lost connection is tried again,\n"
    "                     doubled after each failure up to 60\n"
    "                                                   (default 5; 0 never)\n"
    "  NAME_ON_STARS      this program's node name      (default kLindo)\n"
    "  KEY_ON_STARS       key file                      (default kLindo.key)\n"
    "  CSV_FILE_LOCATION  directory of mode files       (default the data root)\n"
    "  Modes_File         mode file loaded at start-up  (default modes.csv)\n"
    "  DataRoot           data root directory           (default the executable's directory)\n"
    "  lang               English or Japanese           (default Japanese)\n"
    "  CHANGE_WAIT_WARNING  seconds a batch may wait for its reports before the\n"
    "                     log names the channels        (default 30; 0 never warns)\n"
    "  CHANGE_WAIT_FOR    report: a batch ends at each channel's first busy report\n"
    "                     after its value; idle: at its busy report of 0\n"
    "                                                   (default report)\n"
    "  CHANGE_VERIFY_TIMEOUT  seconds the change waits after its last batch for\n"
    "                     every channel to hold its to-be value; past it the change\n"
    "                     ends \"not reached\"              (default 30)\n"
    "  MATCH_TOLERANCE    how far a value may be from a mode's value and match it,\n"
    "                     for every channel without a TOLERANCE row of its own\n"
    "                                                   (default none: equal)\n"
    "  WRITE_LOG          1: append every log line to the log file from the start\n"
    "                                                   (default 0)\n"
    "  LOG_FILE           the log file                  (default log-yyMMdd-hhmmss.dat)\n"
    "  CHANGE_JOURNAL     file every mode change is appended to, read by Undo;\n"
    "                     empty: no journal             (default changes.csv)\n"
    "  CHANGE_JOURNAL_MAX MiB the journal may grow to: past it, the next change\n"
    "                     renames it to FILE.1 and begins a new one  (default 64)\n"
    "  REMOTE_CONTROL     node names allowed to move the machine by Stars commands\n"
    "                                                   (default none)\n"
    "\n"
    "Relative file names are taken from the executable's directory.\n"
    "\n"
    "Without a window the log goes to standard error and the plan, the batches and\n"
    "the outcome to standard output. SIGINT, SIGTERM, SIGHUP or SIGQUIT stops a\n"
    "change after the batch in progress, a second one abandons it; before the\n"
    "change starts, one ends the run. Other nodes' ChangeMode and StopChange are\n"
    "refused meanwhile. Exit status: 0 the plan was printed, the change completed\n"
    "(every channel holds its to-be value), or nothing had to move; 1 the change\n"
    "did not complete (stopped, abandoned, not reached, refused, a channel that\n"
    "could not be sent, interrupted, the connection lost, a batch without reports\n"
    "within the timeout); 2 bad usage, an unknown mode or channel ID, a\n"
    "configuration or mode file that cannot be read, or no connection to Stars\n"
    "within the timeout.\n"
    "--compare and --compare-file exit with 0 when everything matches, 1 when\n"
    "something differs (a value, a channel or a mode only one side has), 2 on bad\n"
    "usage, an unknown mode or a file that cannot be read.\n";

// --help and --version are answered before anything else starts: no window, no probe.
bool answeredInfoOption(int argc, char **argv)
{
    // Starts at 1, past the program's name. The first of the two options found decides: "--version
    // --help" prints the version. The other words are not looked at, so "--bogus --help" prints
    // the help and ends with 0, although commandLineError would refuse the unknown option.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            // Standard output, as the text was asked for; the same usage line goes to standard
            // error when printUsageError prints it.
            std::fputs(kUsageLine, stdout);
            std::fputs(kUsage, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quarvel %s\n", QUARVEL_VERSION);
            return true;
        }
    }
    return false;
}

void printUsageError(const QString &text)
{
    // text is an argument and not part of the format, so a percent sign typed by the user prints
    // as it is. The QByteArray made by toLocal8Bit lives until the end of this statement, which is
    // as long as constData is needed.
    std::fprintf(stderr, "quarvel: %s\n%s", text.toLocal8Bit().constData(), kUsageLine);
}

const char kNoDisplay[] = "quarvel: no display; use --plan or --apply to run without a window.\n";

// The handler that was in place before refuseFailedPlatform. It is a file-level variable because a
// Qt message handler is a plain function and cannot carry state. While it is null, messages that
// are not fatal are dropped.
QtMessageHandler qtMessageHandler = nullptr;

// QGuiApplication ends the process with a fatal message, and an abort, when the
// platform plugin cannot be loaded; Qt's warnings before it say why.
void refuseFailedPlatform(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Warnings and debug lines go on to the earlier handler, so the reason Qt gives for a failed
    // platform plugin is still seen before the process ends.
    if (type != QtFatalMsg) {
        if (qtMessageHandler)
            qtMessageHandler(type, context, text);
        return;
    }
    // Reached only for a fatal message. Returning from here would let Qt abort the process, so it
    // ends here with the status of a usage error.
    std::fputs(kNoDisplay, stderr);
    std::fflush(stderr);
    // _Exit runs no destructors and no atexit handlers, which matters because the QApplication is
    // only half built at this point. It need not flush streams either, hence the fflush before it.
    std::_Exit(kExitUsage);
}

QStringList argumentsOf(int argc, char **argv)
{
    // Reads exactly argc entries, so the null pointer that ends argv is not touched. runWindow
    // calls this a second time, after QApplication has shortened both argc and argv, and then gets
    // only what Qt left.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromUtf8(argv[i]));
    return args;
}

// The run without a window: a QCoreApplication over the arguments without Qt's
// options, so that no platform plugin is looked for.
int runWithoutWindow(const QStringList &args, const HeadlessArgs &headless)
{
    // Before anything else is made: a signal in the first moments ends the run as
    // one during it does, not the program at once.
    if (!installHeadlessSignalHandler())
        std::fputs("quarvel: a signal will end the program at once: no pipe\n", stderr);
    // Owns the bytes that ownArgv points into. It is filled completely before the first pointer is
    // taken and not changed afterwards, and it is declared before app so that it outlives it.
    std::vector<QByteArray> own;
    for (const QString &arg : withoutQtOptions(args))
        own.push_back(arg.toUtf8());
    // The loop below goes by reference: data() must point into the element kept in own, as a
    // pointer into a loop copy would dangle after each pass.
    std::vector<char *> ownArgv;
    for (QByteArray &arg : own)
        ownArgv.push_back(arg.data());
    // argv ends with a null pointer that argc does not count. For "quarvel --plan High" own holds
    // 3 entries, ownArgv 4, and ownArgc is 3.
    ownArgv.push_back(nullptr);
    int ownArgc = int(own.size());
    // QCoreApplication keeps a reference to ownArgc and the pointer to the array, so both have to
    // stay valid until it is destroyed. A temporary would not do for either.
    QCoreApplication app(ownArgc, ownArgv.data());
    return headlessMain(headless, ownArgc, ownArgv.data());
}

int runWindow(int argc, char **argv)
{
    // In place only while the QApplication is constructed, which is when the platform plugin is
    // loaded. Once that has succeeded, a fatal message is no longer about the display, so the
    // earlier handler goes back.
    qtMessageHandler = qInstallMessageHandler(refuseFailedPlatform);
    // Takes argc by reference and removes the options it recognises from argc and argv. The check
    // that follows depends on this and must stay after it.
    QApplication app(argc, argv);
    qInstallMessageHandler(qtMessageHandler);
    // Qt has taken its own options out; one it left is not for this platform.
    const QString leftError = commandLineError(argumentsOf(argc, argv), false);
    if (!leftError.isEmpty()) {
        printUsageError(leftError);
        return kExitUsage;
    }
    // Before Body is built: tr() looks a text up at the moment of the call, so a catalogue
    // installed later would not change texts already set.
    StartUp startUp(argc, argv);
    startUp.installCatalogue();
    // Locals are destroyed in reverse order: body first, then startUp, then app. Keep body
    // declared after app, since widgets must be gone before their QApplication.
    Body body;
    // Body does not end the loop itself. Closing the windows does, because by Qt's default the
    // application quits when its last window closes.
    QObject::connect(&body, &Body::finishing, &app, &QApplication::closeAllWindows);
    body.show();
    return QApplication::exec();
}

} // namespace

// Each step may end the run before the next one starts anything: the information options, the
// command line as a whole, the values of the windowless options, and then the display.
int main(int argc, char **argv)
{
    if (answeredInfoOption(argc, argv))
        return 0;

    const QStringList args = argumentsOf(argc, argv);
    // Here Qt's options are still among the arguments, hence true. runWindow repeats the check
    // with false on what QApplication leaves.
    const QString argsError = commandLineError(args, true);
    if (!argsError.isEmpty()) {
        printUsageError(argsError);
        return kExitUsage;
    }
    const HeadlessArgs headless = parseHeadlessArgs(args);
    if (!headless.error.isEmpty()) {
        printUsageError(headless.error);
        return kExitUsage;
    }
    // Has to come before the display test, as these commands are meant to run where there is no
    // display.
    if (headless.command != HeadlessCommand::None)
        return runWithoutWindow(args, headless);
    // Looks only at the arguments and the environment, where an unset variable reads as an empty
    // string. A display that is named but cannot be opened passes this test and is caught by
    // refuseFailedPlatform, with the same message and status.
    if (!windowSystemNamed(args, qEnvironmentVariable("QT_QPA_PLATFORM"),
                           qEnvironmentVariable("DISPLAY"),
                           qEnvironmentVariable("WAYLAND_DISPLAY"))) {
        std::fputs(kNoDisplay, stderr);
        return kExitUsage;
    }
    // Passes the original argc and argv, not args, because QApplication edits them in place.
    return runWindow(argc, argv);
}
