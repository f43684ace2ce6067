/*
 * Turns the command line and the configuration store into the decisions taken before the window or
 * the headless run exists: which arguments are accepted, whether a window can be shown, and which
 * configuration file, data root and language apply. The command-line checks walk the argument list
 * against two tables, one of Quarvel's options and one of Qt's, and change no shared state.
 * StartUp works in two steps: its constructor fills the store from the arguments and the file, and
 * installCatalogue(), called after it, sets the global dataRoot and installs the translators.
 */
#include "app/startup.h"

#include "app/config.h"
#include "app/whowm.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

QString dataRoot;

namespace {
// Compared case-sensitively with the executable's base name, where one further letter may choose
// the language.
const QString kProgramBaseName = QStringLiteral("quarvel");
const QString kQtCatalog = QStringLiteral("qtbase_ja");

struct OwnOption
{
    const char *name;
    // What the value is called in "-c needs a FILE"; null for an option without one.
    const char *value;
    // configFileName() finds -c and -config in any case; the others are looked up exactly.
    Qt::CaseSensitivity cs;
};

const OwnOption kOwnOptions[] = {
    {"-c", "a FILE", Qt::CaseInsensitive},
    {"-config", "a FILE", Qt::CaseInsensitive},
    {"-d", "a DIR", Qt::CaseSensitive},
    {"-e", nullptr, Qt::CaseSensitive},
    {"-j", nullptr, Qt::CaseSensitive},
    {"--plan", "a MODE", Qt::CaseSensitive},
    {"--apply", "a MODE", Qt::CaseSensitive},
    {"--compare", "a MODE", Qt::CaseSensitive},
    {"--compare-file", "a FILE", Qt::CaseSensitive},
    {"--timeout", "a number of SECONDS", Qt::CaseSensitive},
    {"--only", "channel IDs", Qt::CaseSensitive},
    {"--skip", "channel IDs", Qt::CaseSensitive},
    {"--help", nullptr, Qt::CaseSensitive},
    {"--version", nullptr, Qt::CaseSensitive},
};

struct QtOption
{
    const char *name;
    bool takesValue;
    // Qt takes "-style=fusion" as well as "-style fusion" for these only.
    bool equalsForm;
};

// The options that QGuiApplication and QApplication document; Qt takes them with one or
// two dashes, and the value is the next argument whatever it looks like. -display and
// -geometry are X11's: another platform leaves them, and they are refused then.
const QtOption kQtOptions[] = {
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"qwindowicon", true, false},
    {"qwindowtitle", true, false},
    {"session", true, false},
    {"display", true, false},
    {"geometry", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"qmljsdebugger", true, true},
    {"reverse", false, false},
    {"widgetcount", false, false},
};

const OwnOption *ownOption(const QString &name)
{
    for (const OwnOption &option : kOwnOptions)
        if (name.compare(QLatin1String(option.name), option.cs) == 0)
            return &option;
    return nullptr;
}

// How many arguments from args[i] on a Qt option takes; 0 when args[i] is none.
int qtOptionLength(const QStringList &args, qsizetype i)
{
    QString arg = args.at(i);
    // Makes --style and -style the same text; only one dash goes, so ---style matches no entry.
    if (arg.startsWith(QLatin1String("--")))
        arg.remove(0, 1);
    if (!arg.startsWith(u'-'))
        return 0;
    const qsizetype equals = arg.indexOf(u'=');
    // For -style=fusion equals is 6, so the five characters after the dash are the name; without
    // "=" mid() takes all the rest.
    const QString name = arg.mid(1, equals < 0 ? -1 : equals - 1);
    for (const QtOption &option : kQtOptions) {
        if (name != QLatin1String(option.name))
            continue;
        // -style=fusion is one argument, while -platform=xcb is no Qt option here and gives 0.
        if (equals >= 0)
            return option.equalsForm ? 1 : 0;
        // An option that lacks its value at the end of the list counts as one argument, which
        // keeps the callers' index within the list.
        return option.takesValue && i + 1 < args.size() ? 2 : 1;
    }
    return 0;
}

// The value of Qt's option -NAME or --NAME, or an empty string.
[[maybe_unused]] QString qtOptionValue(const QStringList &args, const QString &name)
{
    QString found;
    // Goes on after a match, so the last of several wins. The bound leaves out an option with no
    // argument after it, and the -NAME=VALUE form is not looked for.
    for (qsizetype i = 1; i + 1 < args.size(); ++i)
        if (args.at(i) == u'-' + name || args.at(i) == QLatin1String("--") + name)
            found = args.at(i + 1);
    return found;
}

} // namespace

bool isOptionText(const QString &arg)
{
    // A lone "-" counts as an option too; the size test keeps at(1) within the text.
    return arg.startsWith(u'-') && !(arg.size() > 1 && (arg.at(1) == u'.' || arg.at(1).isNumber()));
}

QString commandLineError(const QStringList &args, bool qtOptions)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (!isOptionText(arg))
            return arg.isEmpty() ? QStringLiteral("unexpected argument \"\"")
                                 : QStringLiteral("unexpected argument %1").arg(arg);
        // Asked before Quarvel's own table, and skipped together with its value, since that value
        // may itself begin with "-". The loop's ++i makes the last step, hence length - 1.
        if (qtOptions) {
            if (const int length = qtOptionLength(args, i)) {
                i += length - 1;
                continue;
            }
        }
        const qsizetype equals = arg.indexOf(u'=');
        // left() with -1 gives the whole text, so -c and -c=FILE look up the same name.
        const OwnOption *option = ownOption(arg.left(equals));
        if (!option || (equals >= 0 && !option->value))
            return QStringLiteral("unknown option %1").arg(arg);
        if (!option->value)
            continue;
        // After "=" any non-empty text will do, even one that starts with "-"; a separate argument
        // must not look like an option. So --timeout -5 passes, while --plan -e gives "--plan
        // needs a MODE".
        const bool given = equals >= 0 ? equals + 1 < arg.size()
                                       : i + 1 < args.size() && !isOptionText(args.at(i + 1));
        if (!given)
            return QStringLiteral("%1 needs %2")
                .arg(arg.left(equals), QLatin1String(option->value));
        if (equals < 0)
            ++i;
    }
    return {};
}

QStringList withoutQtOptions(const QStringList &args)
{
    // The program name is kept whatever it looks like. With "quarvel -platform offscreen -e" the
    // result is "quarvel -e".
    QStringList own = args.mid(0, 1);
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (const int length = qtOptionLength(args, i))
            i += length - 1;
        else
            own.append(args.at(i));
    }
    return own;
}

bool windowSystemNamed(const QStringList &args, const QString &qpaPlatform, const QString &display,
                       const QString &waylandDisplay)
{
#if defined(Q_OS_LINUX)
    // One non-empty source is enough; an empty value counts as not given.
    return !qtOptionValue(args, QStringLiteral("platform")).isEmpty() || !qpaPlatform.isEmpty() ||
           !display.isEmpty() || !waylandDisplay.isEmpty() ||
           !qtOptionValue(args, QStringLiteral("display")).isEmpty();
#else
    Q_UNUSED(args);
    Q_UNUSED(qpaPlatform);
    Q_UNUSED(display);
    Q_UNUSED(waylandDisplay);
    return true;
#endif
}

QString resolveDataRoot(const Config &config, const QString &currentDir)
{
    QString root = config.getExact(QStringLiteral("DataRoot"), currentDir);
    // Looked at last, so the option wins over the DataRoot key.
    if (config.hasExact(QStringLiteral("-d")))
        root = config.getExact(QStringLiteral("-d"), root);
    return root;
}

bool chooseJapanese(const Config &config, const QString &argv0)
{
    // Each later step overrides the ones before: Japanese by default, then lang, where only
    // English in any case turns it off, then the program's name, then -j or -e.
    bool japanese = true;
    if (config.has(QStringLiteral("lang")))
        japanese = config.get(QStringLiteral("lang"), QString())
                       .compare(QStringLiteral("English"), Qt::CaseInsensitive) != 0;

    // baseName() stops at the first dot, so quarvele.exe gives quarvele: the seven letters of the
    // name and an e, which chooses English. A letter other than e or j leaves the choice as it
    // was.
    const QString base = QFileInfo(argv0).baseName();
    if (base.startsWith(kProgramBaseName) && base.size() == kProgramBaseName.size() + 1) {
        if (base.endsWith(u'e'))
            japanese = false;
        else if (base.endsWith(u'j'))
            japanese = true;
    }

    // With both options given, -j wins because it is tested first.
    if (config.hasExact(QStringLiteral("-j")))
        return true;
    if (config.hasExact(QStringLiteral("-e")))
        return false;
    return japanese;
}

QString configFileName(const Config &config)
{
    QString name = QStringLiteral("config.cfg");
    if (config.has(QStringLiteral("-c")))
        name = config.get(QStringLiteral("-c"), name);
    if (config.has(QStringLiteral("-config")))
        name = config.get(QStringLiteral("-config"), name);
    return name;
}

bool loadQtJapanese(QTranslator &translator)
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator.load(kQtCatalog, dir))
        return true;
    qDebug().noquote() << "Can't load Qt's Japanese catalogue" << kQtCatalog << "from" << dir;
    return false;
}

namespace {
const QString kProbeMessage = QStringLiteral("WhoWithMe");
// The leading ":" names a Qt resource, not a file on disk.
const QString kCatalog = QStringLiteral(":quarvel_ja_JP");
} // namespace

StartUp::StartUp(int argc, char **argv)
    : argv0(argc > 0 ? QString::fromUtf8(argv[0]) : QString()),
      translator(std::make_unique<QTranslator>()), qtTranslator(std::make_unique<QTranslator>())
{
    // Needs the application object to exist. It comes first because relative paths, and the data
    // root's fallback in installCatalogue(), depend on the current directory.
    QDir::setCurrent(QCoreApplication::applicationDirPath());

    // The probe blocks for up to 100 ms waiting for an answer, which goes to the debug output
    // only.
    probe = std::make_unique<WhoWM>(kProbePort, kProbeMessage);
    qDebug().noquote() << "main" << probe->probe();

    // The arguments must be in the store before configFileName() looks there for -c and -config.
    config.readArgs(argc, argv);
    const QString configName = configFileName(config);
    readConfig = config.readFile(configName);
    if (!readConfig)
        qDebug().noquote() << "Can't read config file" << configName;
}

// Defined here, where WhoWM and QTranslator are complete types: the header only declares them, and
// unique_ptr needs the full type to delete.
StartUp::~StartUp() = default;

void StartUp::installCatalogue()
{
    // Set before the language is decided, so that the English interface, which returns early, has
    // its data root too.
    dataRoot = resolveDataRoot(config, QDir(QDir::currentPath()).absolutePath());
    if (!chooseJapanese(config, argv0))
        return;
    // Installed last, Quarvel's catalogue is looked in first.
    if (loadQtJapanese(*qtTranslator))
        QCoreApplication::installTranslator(qtTranslator.get());
    if (translator->load(kCatalog, QCoreApplication::applicationDirPath(), QString(), QString()))
        QCoreApplication::installTranslator(translator.get());
}
