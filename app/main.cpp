// Entry point: the fixed start-up order, the event loop, and the teardown order.

#include "app/body.h"
#include "app/config.h"
#include "app/startup.h"
#include "app/whowm.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Usage: quarvel [-c FILE | -config FILE] [-d DIR] [-e | -j]\n"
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
    "  --help                 show this text and exit\n"
    "  --version              show the version and exit\n"
    "\n"
    "Configuration keys (config.cfg: one key and value per line, # comments,\n"
    "%COMMENT 1 ... %COMMENT 0 blocks, INCLUDE FILE):\n"
    "  STARS_IP           Stars server host             (default localhost)\n"
    "  STARS_PORT         Stars server TCP port         (default 6057)\n"
    "  NAME_ON_STARS      this program's node name      (default kLindo)\n"
    "  KEY_ON_STARS       key file                      (default kLindo.key)\n"
    "  CSV_FILE_LOCATION  directory of mode files       (default the data root)\n"
    "  Modes_File         mode file loaded at start-up  (default modes.csv)\n"
    "  DataRoot           data root directory           (default the executable's directory)\n"
    "  lang               English or Japanese           (default Japanese)\n"
    "  CHANGE_WAIT_WARNING  seconds a batch may wait for its reports before the\n"
    "                     log names the channels        (default 30; 0 never warns)\n"
    "  WRITE_LOG          1: append every log line to the log file from the start\n"
    "                                                   (default 0)\n"
    "  LOG_FILE           the log file                  (default log-yyMMdd-hhmmss.dat)\n"
    "\n"
    "Relative file names are taken from the executable's directory.\n";

// --help and --version are answered before anything else starts: no window, no probe.
bool answeredInfoOption(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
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

const QString kProbeMessage = QStringLiteral("WhoWithMe");
const QString kCatalog = QStringLiteral(":quarvel_ja_JP");

} // namespace

int main(int argc, char **argv)
{
    if (answeredInfoOption(argc, argv))
        return 0;

    auto *app = new QApplication(argc, argv);
    auto *translator = new QTranslator;
    QDir::setCurrent(QCoreApplication::applicationDirPath());

    auto *probe = new WhoWM(kProbePort, kProbeMessage);
    qDebug().noquote() << "main" << probe->probe();

    config.readArgs(argc, argv);
    const QString configName = configFileName(config);
    if (!config.readFile(configName))
        qDebug().noquote() << "Can't read config file" << configName;

    dataRoot = resolveDataRoot(config, QDir(QDir::currentPath()).absolutePath());

    const QString argv0 = argc > 0 ? QString::fromUtf8(argv[0]) : QString();
    if (chooseJapanese(config, argv0) &&
        translator->load(kCatalog, QCoreApplication::applicationDirPath(), QString(), QString()))
        QCoreApplication::installTranslator(translator);

    auto *body = new Body;
    QObject::connect(body, &Body::finishing, app, &QApplication::closeAllWindows);
    body->show();
    const int result = QApplication::exec();

    delete body;
    delete probe;
    delete translator;
    delete app;
    return result;
}
