#pragma once

// The start-up decisions that main() makes from the configuration store, kept as
// small functions so that tests can call them without starting the program.

#include <QString>

class Config;
class QTranslator;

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
