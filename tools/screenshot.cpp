// Renders the main window against the in-process simulator: connected, the last
// mode selected and a mode change running, with the log hidden as the window opens
// and the warning of a batch that waits long in its top row, in the language given.
// Then, once that change is abandoned, its timeline in the change history and the
// comparison of the mode with the machine. The window is the program's own Body,
// built from the files of examples/.

#include "app/body.h"
#include "app/config.h"
#include "app/historywindow.h"
#include "app/startup.h"
#include "modes/channeltable.h"
#include "modes/gridview.h"
#include "sim/simulator.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTranslator>

#include <cstdio>
#include <functional>

namespace {

// Runs the event loop until done() holds or the time is up.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A widget of the grid's header strip.
QWidget *gridWidget(Body &body, int row, int column)
{
    auto *grid = body.findChild<GridView *>(QStringLiteral("ModesGrid_"));
    return grid ? grid->stripWidgetAt(false, row, column) : nullptr;
}

int fail(const char *what)
{
    std::fprintf(stderr, "quarvel-screenshot: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"lang", "en or ja.", "lang", "en"});
    parser.addOption({"examples", "Directory with config.cfg, modes.csv and kLindo.key.", "dir"});
    parser.addOption({"out", "PNG file to write.", "file"});
    parser.addOption({"plan", "PNG file to write the preview of the change into.", "file"});
    parser.addOption({"history", "PNG file to write the change history into.", "file"});
    parser.addOption(
        {"compare", "PNG file to write the comparison with the machine into.", "file"});
    parser.process(app);
    if (!parser.isSet("examples") || !parser.isSet("out"))
        parser.showHelp(2);
    const QDir examples(QFileInfo(parser.value("examples")).absoluteFilePath());
    const QString out = QFileInfo(parser.value("out")).absoluteFilePath();
    const QString planOut =
        parser.isSet("plan") ? QFileInfo(parser.value("plan")).absoluteFilePath() : QString();
    const QString historyOut =
        parser.isSet("history") ? QFileInfo(parser.value("history")).absoluteFilePath() : QString();
    const QString compareOut =
        parser.isSet("compare") ? QFileInfo(parser.value("compare")).absoluteFilePath() : QString();
    // The window writes its host history and proposes its log file in the current
    // directory; keep those out of the source tree.
    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());

    SimOptions options;
    options.port = 0;
    options.keysFile = examples.absoluteFilePath("kLindo.key");
    options.modesFile = examples.absoluteFilePath("modes.csv");
    options.initialMode = QStringLiteral("0");
    options.moveTimeMs = 600000;
    // Devices report busy at once, so a change runs through its batches in moments;
    // a filter wheel that never reports keeps this one running for the picture.
    options.neverBusy = QStringList{QStringLiteral("FilterDrv.Wheel")};
    options.probeAnswer = false;
    options.quiet = true;
    Simulator simulator(options);
    if (!simulator.start())
        return fail(qPrintable(simulator.errorString()));

    QTranslator translator;
    if (parser.value("lang") == "ja") {
        if (!translator.load(QStringLiteral(":quarvel_ja_JP")))
            return fail("the Japanese catalog is not compiled in");
        QCoreApplication::installTranslator(&translator);
    }

    dataRoot = examples.absolutePath();
    config.addEntry("STARS_IP", "127.0.0.1");
    config.addEntry("STARS_PORT", QString::number(simulator.port()));
    config.addEntry("NAME_ON_STARS", "kLindo");
    config.addEntry("KEY_ON_STARS", examples.absoluteFilePath("kLindo.key"));
    config.addEntry("CSV_FILE_LOCATION", examples.absolutePath());
    config.addEntry("Modes_File", "modes.csv");
    config.addEntry("CHANGE_JOURNAL", QDir(workDir.path()).filePath("changes.csv"));
    // The wheel's batch waits long enough for its warning to show.
    config.addEntry("CHANGE_WAIT_WARNING", "0.5");

    Body body;
    body.resize(1614, 780);
    body.show();
    body.findChild<QCheckBox *>("ShowStars_")->setChecked(true);
    body.findChild<QCheckBox *>("ShowLog_")->setChecked(false);

    // Connected, and every channel's current value read.
    const bool ready = waitFor(
        [&] {
            const ChannelTable &table = body.definitions().table;
            for (int row = 0; row < table.rowCount(); ++row) {
                if (table.index(row, ChannelTable::CurrentColumn).data().toString() ==
                    QLatin1String("--"))
                    return false;
            }
            return table.rowCount() > 0;
        },
        10000);
    if (!ready)
        return fail("the channels were not read from the simulator");

    int lastMode = ChannelTable::FirstModeColumn;
    while (qobject_cast<QPushButton *>(gridWidget(body, 1, lastMode + 1)))
        ++lastMode;
    qobject_cast<QPushButton *>(gridWidget(body, 1, lastMode))->click();
    if (parser.isSet("plan")) {
        body.findChild<QPushButton *>("PreviewChange_")->click();
        auto *plan = body.findChild<QWidget *>("ChangePlan_");
        if (!plan || !waitFor([plan] { return plan->isVisible(); }, 5000))
            return fail("the preview of the change did not open");
        waitFor([] { return false; }, 200);
        if (!plan->grab().save(planOut))
            return fail("cannot write the picture of the preview");
        std::printf("wrote %s\n", qPrintable(planOut));
        plan->close();
    }
    body.findChild<QPushButton *>("ModeChange_")->click();
    // Until the batch of the wheel, which never reports, has waited past its warning.
    auto *warning = body.findChild<QLabel *>("Warning_");
    if (!warning || !waitFor([warning] { return warning->isVisible(); }, 5000))
        return fail("the warning of the waiting batch did not show");
    waitFor([] { return false; }, 300);

    if (!body.grab().save(out))
        return fail("cannot write the picture");
    std::printf("wrote %s\n", qPrintable(out));
    if (historyOut.isEmpty() && compareOut.isEmpty())
        return 0;

    // A stop, then a second click: the wheel never reports, so the change is abandoned.
    auto *modeChange = body.findChild<QPushButton *>("ModeChange_");
    modeChange->click();
    modeChange->click();
    if (!waitFor([&body] { return body.currentChangeState() == Body::Idle; }, 5000))
        return fail("the change did not end");

    if (!historyOut.isEmpty()) {
        body.findChild<QPushButton *>("ShowHistory_")->click();
        auto *history = body.findChild<HistoryWindow *>("ChangeHistory_");
        if (!history || !waitFor([history] { return history->isVisible(); }, 5000))
            return fail("the change history did not open");
        history->resize(1100, 640);
        auto *list = history->findChild<QTableWidget *>("HistoryList_");
        if (!list || !waitFor([list] { return list->rowCount() > 0; }, 5000))
            return fail("the change history lists no change");
        list->selectRow(0);
        waitFor([] { return false; }, 300);
        if (!history->grab().save(historyOut))
            return fail("cannot write the picture of the change history");
        std::printf("wrote %s\n", qPrintable(historyOut));
        history->close();
    }
    if (!compareOut.isEmpty()) {
        body.findChild<QPushButton *>("Compare_")->click();
        auto *compare = body.findChild<QWidget *>("CompareDialog_");
        if (!compare || !waitFor([compare] { return compare->isVisible(); }, 5000))
            return fail("the comparison did not open");
        compare->resize(900, 480);
        waitFor([] { return false; }, 300);
        if (!compare->grab().save(compareOut))
            return fail("cannot write the picture of the comparison");
        std::printf("wrote %s\n", qPrintable(compareOut));
        compare->close();
    }
    return 0;
}
