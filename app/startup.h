#pragma once

// The start-up decisions that main() makes from the configuration store, kept as
// small functions so that tests can call them without starting the program.

#include <QString>
#include <QStringList>

#include <memory>

class Config;
class QTranslator;
class WhoWM;

// The data root directory; empty until main() sets it, before the window is built.
extern QString dataRoot;

// Start from currentDir, then the exact key "DataRoot", then the exact option "-d".
QString resolveDataRoot(const Config &config, const QString &currentDir);

// True for the Japanese interface. argv0 is the first command-line argument.
bool chooseJapanese(const Config &config, const QString &argv0);

// "config.cfg", then the value of "-c", then of "-config", each when present.
QString configFileName(const Config &config);

// Loads Qt's own Japanese catalogue (standard buttons, file dialogs) from Qt's
// translations directory into translator. False, with a debug line, when it is missing:
// the interface then shows Qt's texts in English.
bool loadQtJapanese(QTranslator &translator);

// As Config::readArgs tells an option from a value: "-" starts an option, but -5 and
// -.5 are values.
bool isOptionText(const QString &arg);

// What is wrong with the command line (program name first): "unknown option --aply",
// "unexpected argument High", "-c needs a FILE"; empty when Quarvel takes every argument.
// An option that takes a value takes it as the next argument or after "=" (-c=FILE,
// --plan=High). With qtOptions, Qt's own options (-platform NAME, -style NAME, ...)
// are let through, for QApplication to take out of the arguments; after it has, what
// it left of them is unknown.
QString commandLineError(const QStringList &args, bool qtOptions);

// False where a window cannot be shown: on Linux, when no platform is named (neither
// -platform nor QT_QPA_PLATFORM) and no display either (DISPLAY, WAYLAND_DISPLAY, or
// Qt's -display option). A named platform is taken at its word; main() still turns its
// failure to load into the same refusal.
bool windowSystemNamed(const QStringList &args, const QString &qpaPlatform, const QString &display,
                       const QString &waylandDisplay);

// args without Qt's own options (-platform NAME, -style NAME, -reverse, ...) and their
// values, as a QApplication would leave them: the run without a window has no use
// for them.
QStringList withoutQtOptions(const QStringList &args);

// What main() does, once the application object is made, before the window or the
// run without one: the executable's directory made current, the start-up probe sent,
// the command line and the configuration file read; then, with installCatalogue, the
// data root and the Japanese catalogue. Goes last: the probe and the catalogue live
// as long as it does.
class StartUp
{
public:
    // argv as the application object has left it.
    StartUp(int argc, char **argv);
    ~StartUp();
    StartUp(const StartUp &) = delete;
    StartUp &operator=(const StartUp &) = delete;

    bool configRead() const { return readConfig; }
    void installCatalogue();

private:
    QString argv0;
    std::unique_ptr<QTranslator> translator;
    std::unique_ptr<QTranslator> qtTranslator;
    std::unique_ptr<WhoWM> probe;
    bool readConfig = false;
};
