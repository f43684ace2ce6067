// The start-up decisions taken from the settings: the configuration file name, the data
// root and the interface language, with the command line as main() would pass it; what
// of the command line is refused, and whether a window could be shown.

#include "app/config.h"
#include "app/startup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

namespace {

// Drives the start-up functions with tables of cases, so no window or real installation is needed.
// Each Config-based test builds a fresh store through fill(), command line first and file entries
// after, then compares one decision with the expected column. That order matters, because a later
// entry can replace an earlier one with the same key. The checks on refused arguments and on the
// window system pass their argument lists straight to the function under test, without a store. No
// test leaves state for another: the one that changes the working directory puts it back.
const QString kProgram = QStringLiteral("/opt/quarvel/quarvel");

// Fills a store as main() does: the command line first, then what a file would add.
void fill(Config &c, const QStringList &args, const QStringList &fileEntries = {})
{
    // Owns the bytes that argv points into, so it has to stay alive and unchanged until readArgs()
    // returns. It is filled completely before the first pointer is taken.
    std::vector<QByteArray> storage;
    for (const QString &a : args)
        storage.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &b : storage)
        argv.push_back(b.data());
    // Follows the C convention that argv[argc] is null. The count passed below comes from storage
    // and leaves this entry out. With an empty list, argc is 0 and argv still holds one valid
    // element.
    argv.push_back(nullptr);
    c.readArgs(int(storage.size()), argv.data());

    // The entries are a flat list of key, value, key, value. The bound i + 1 keeps a key without a
    // value from reading past the end: with three strings, the first two form an entry and the
    // third is ignored.
    for (qsizetype i = 0; i + 1 < fileEntries.size(); i += 2)
        c.addEntry(fileEntries.at(i), fileEntries.at(i + 1));
}

// Returns true when the file opened and write() took the whole content. The QFile closes as it
// goes out of scope, so the caller can read the file back straight away.
bool writeFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// Qt Test runs the private slots as tests and pairs them by name: a slot ending in _data fills the
// table, and the slot without that suffix runs once for each row. Renaming one of a pair without
// the other breaks the link.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void configFileName_data();
    void configFileName();
    void onlyTheChosenFileIsRead();
    void missingDefaultFile();
    void resolveDataRoot_data();
    void resolveDataRoot();
    void chooseJapanese_data();
    void chooseJapanese();
    void commandLineError_data();
    void commandLineError();
    void windowSystemNamed_data();
    void windowSystemNamed();
};

void TestStartup::configFileName_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");

    QTest::newRow("default") << QStringList{kProgram} << "config.cfg";
    // The expected names are the arguments exactly as given; no directory is put in front of them.
    QTest::newRow("-c") << QStringList{kProgram, "-c", "a.cfg"} << "a.cfg";
    QTest::newRow("-config") << QStringList{kProgram, "-config", "b.cfg"} << "b.cfg";
    QTest::newRow("-config wins over -c")
        << QStringList{kProgram, "-c", "a.cfg", "-config", "b.cfg"} << "b.cfg";
    // Together with the row above, this fixes that -config outranks -c by its name and not by its
    // position.
    QTest::newRow("-config wins whatever the order")
        << QStringList{kProgram, "-config", "b.cfg", "-c", "a.cfg"} << "b.cfg";
    QTest::newRow("-C in upper case") << QStringList{kProgram, "-C", "a.cfg"} << "a.cfg";
    QTest::newRow("-CONFIG in upper case")
        << QStringList{kProgram, "-c", "a.cfg", "-CONFIG", "b.cfg"} << "b.cfg";
    // Both spellings count as the same option, so here position does decide: b.cfg comes second
    // and replaces a.cfg.
    QTest::newRow("-c then -C, latest wins")
        << QStringList{kProgram, "-c", "a.cfg", "-C", "b.cfg"} << "b.cfg";
    // An option without a value gives an empty name, not config.cfg. The default applies when the
    // option is absent, not when its value is empty.
    QTest::newRow("-c as the last argument") << QStringList{kProgram, "-c"} << "";
    // An argument that starts like an option is not swallowed as the file name: -d stays an option
    // of its own and -c is left empty.
    QTest::newRow("-c followed by an option") << QStringList{kProgram, "-c", "-d", "/data"} << "";
    // The presence of -config is what counts. Its empty value hides a.cfg instead of falling back
    // to it.
    QTest::newRow("-config without a value still wins")
        << QStringList{kProgram, "-c", "a.cfg", "-config"} << "";
    QTest::newRow("another option is not -c")
        << QStringList{kProgram, "-cfg", "x.cfg"} << "config.cfg";
    QTest::newRow("a word is not -c") << QStringList{kProgram, "c", "x.cfg"} << "config.cfg";
}

void TestStartup::configFileName()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    Config c;
    fill(c, args);
    // The leading :: is needed here and in the other tests. Inside the class, the slot of the same
    // name hides the free function under test.
    QCOMPARE(::configFileName(c), expected);
}

void TestStartup::onlyTheChosenFileIsRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString a = dir.filePath("a.cfg");
    const QString b = dir.filePath("b.cfg");
    // ONLY_A appears in this file alone, so finding it in the store later would show that a.cfg
    // had been read as well.
    QVERIFY(writeFile(a, "FROM a\nONLY_A 1\n"));
    QVERIFY(writeFile(b, "FROM b\n"));

    Config c;
    fill(c, {kProgram, "-c", a, "-config", b});
    QVERIFY(c.readFile(::configFileName(c)));
    // The key is written FROM in the file and asked for as "from", so this also relies on get()
    // ignoring case. The fallback "none" would show that nothing was read.
    QCOMPARE(c.get("from", "none"), QString("b"));
    QVERIFY(!c.has("ONLY_A"));
}

void TestStartup::missingDefaultFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString saved = QDir::currentPath();
    // The default name is relative, so the test moves to a new, empty directory where config.cfg
    // cannot exist. A file lying in the directory the tests were started from would otherwise
    // change the result.
    QVERIFY(QDir::setCurrent(dir.path()));

    Config c;
    fill(c, {kProgram, "-e"});
    // Has to come before readFile(). It keeps the expected message out of the log, and the test
    // fails if that exact text is never printed.
    QTest::ignoreMessage(QtDebugMsg, "Can't open config file : config.cfg");
    const bool read = c.readFile(::configFileName(c));
    // Restored before the result is checked, because a failing QVERIFY returns at once and would
    // leave later tests in the temporary directory. It also moves out of that directory before it
    // is deleted.
    QDir::setCurrent(saved);
    QVERIFY(!read);
    // The command line still counts.
    QVERIFY(!::chooseJapanese(c, kProgram));
    // With neither -d nor DataRoot in the store, the directory passed as the second argument comes
    // back unchanged.
    QCOMPARE(::resolveDataRoot(c, dir.path()), dir.path());
}

void TestStartup::resolveDataRoot_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("fileEntries");
    QTest::addColumn<QString>("expected");

    const QStringList none;
    QTest::newRow("current directory") << QStringList{kProgram} << none << "/current";
    QTest::newRow("DataRoot") << QStringList{kProgram} << QStringList{"DataRoot", "/a"} << "/a";
    QTest::newRow("-d") << QStringList{kProgram, "-d", "/b"} << none << "/b";
    QTest::newRow("-d wins over DataRoot")
        << QStringList{kProgram, "-d", "/b"} << QStringList{"DataRoot", "/a"} << "/b";
    // Unlike the lang key and the -c option, DataRoot and -d have to match in case. A key in
    // another case is ignored, and the search goes on to the next source.
    QTest::newRow("dataroot in lower case is not used")
        << QStringList{kProgram} << QStringList{"dataroot", "/a"} << "/current";
    QTest::newRow("DATAROOT in upper case is not used")
        << QStringList{kProgram} << QStringList{"DATAROOT", "/a"} << "/current";
    QTest::newRow("-D in upper case is not used")
        << QStringList{kProgram, "-D", "/b"} << none << "/current";
    QTest::newRow("-D leaves DataRoot")
        << QStringList{kProgram, "-D", "/b"} << QStringList{"DataRoot", "/a"} << "/a";
    // Both sources share one store, so a file line whose key is -d takes the place of the option:
    // /b is stored first, then /c replaces it.
    QTest::newRow("a file line -d replaces the option")
        << QStringList{kProgram, "-d", "/b"} << QStringList{"-d", "/c"} << "/c";
    // As with -config, presence decides and not the value: an empty -d still hides DataRoot, and
    // the result is empty rather than /a.
    QTest::newRow("-d without a value")
        << QStringList{kProgram, "-d"} << QStringList{"DataRoot", "/a"} << "";
    QTest::newRow("DataRoot with an empty value")
        << QStringList{kProgram} << QStringList{"DataRoot", ""} << "";
}

void TestStartup::resolveDataRoot()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, fileEntries);
    QFETCH(QString, expected);
    Config c;
    fill(c, args, fileEntries);
    // A fixed path stands in for the current directory, so the expected values do not depend on
    // where the tests run.
    QCOMPARE(::resolveDataRoot(c, QStringLiteral("/current")), expected);
}

void TestStartup::chooseJapanese_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("fileEntries");
    QTest::addColumn<bool>("japanese");

    const QStringList none;
    const QStringList english{"lang", "English"};
    const QStringList japanese{"lang", "Japanese"};

    // The rows below establish this order: -j, then -e, then the program name, then the lang
    // entry, then Japanese by default. To show that one source outranks another, most rows set the
    // weaker one to the opposite language.
    QTest::newRow("nothing: Japanese") << QStringList{kProgram} << none << true;
    QTest::newRow("no argv at all") << QStringList{} << none << true;

    QTest::newRow("lang English") << QStringList{kProgram} << english << false;
    QTest::newRow("lang english") << QStringList{kProgram} << QStringList{"lang", "english"}
                                  << false;
    QTest::newRow("LANG ENGLISH") << QStringList{kProgram} << QStringList{"LANG", "ENGLISH"}
                                  << false;
    QTest::newRow("lang Japanese") << QStringList{kProgram} << japanese << true;
    QTest::newRow("lang JAPANESE")
        << QStringList{kProgram} << QStringList{"lang", "JAPANESE"} << true;
    // Only English, in any case, switches the language. Other values, including an empty one or a
    // longer word that begins with English, leave Japanese in place.
    QTest::newRow("lang German") << QStringList{kProgram} << QStringList{"lang", "German"} << true;
    QTest::newRow("lang empty") << QStringList{kProgram} << QStringList{"lang", ""} << true;
    QTest::newRow("lang Englishman")
        << QStringList{kProgram} << QStringList{"lang", "Englishman"} << true;

    // The name counts when the part after the last slash and before the dot is exactly quarvele or
    // quarvelj, in lower case. It then overrides lang.
    QTest::newRow("quarvele") << QStringList{"/opt/quarvel/quarvele"} << none << false;
    QTest::newRow("quarvele over lang Japanese")
        << QStringList{"/opt/quarvel/quarvele"} << japanese << false;
    QTest::newRow("quarvelj over lang English")
        << QStringList{"/opt/quarvel/quarvelj"} << english << true;
    QTest::newRow("quarvele.exe: base name ends at the dot")
        << QStringList{"/opt/quarvel/quarvele.exe"} << none << false;
    QTest::newRow("relative quarvele") << QStringList{"./quarvele"} << none << false;
    // Names that should have no effect are paired with settings that would expose a wrong match.
    // Here nothing else is set, so taking the name for quarvele would give false instead of the
    // default true.
    QTest::newRow("quarvelE changes nothing")
        << QStringList{"/opt/quarvel/quarvelE"} << none << true;
    QTest::newRow("Quarvele changes nothing")
        << QStringList{"/opt/quarvel/Quarvele"} << none << true;
    QTest::newRow("quarvelej changes nothing")
        << QStringList{"/opt/quarvel/quarvelej"} << english << false;
    QTest::newRow("quarvelx changes nothing")
        << QStringList{"/opt/quarvel/quarvelx"} << english << false;
    QTest::newRow("plain quarvel changes nothing") << QStringList{kProgram} << english << false;
    QTest::newRow("directory name plays no part")
        << QStringList{"/opt/quarvele/quarvel"} << none << true;
    QTest::newRow("xquarvele changes nothing")
        << QStringList{"/opt/quarvel/xquarvele"} << none << true;

    QTest::newRow("-e") << QStringList{kProgram, "-e"} << none << false;
    QTest::newRow("-e over lang Japanese") << QStringList{kProgram, "-e"} << japanese << false;
    QTest::newRow("-e over quarvelj")
        << QStringList{"/opt/quarvel/quarvelj", "-e"} << none << false;
    QTest::newRow("-j") << QStringList{kProgram, "-j"} << english << true;
    QTest::newRow("-j over quarvele with lang Japanese")
        << QStringList{"/opt/quarvel/quarvele", "-j"} << japanese << true;
    QTest::newRow("-j over quarvele with lang English")
        << QStringList{"/opt/quarvel/quarvele", "-j"} << english << true;
    // When both are given, -j wins in either order, so this is a fixed rank and not the last
    // option winning.
    QTest::newRow("-e and -j") << QStringList{kProgram, "-e", "-j"} << none << true;
    QTest::newRow("-j and -e") << QStringList{kProgram, "-j", "-e"} << english << true;
    QTest::newRow("-E is not -e") << QStringList{kProgram, "-E"} << none << true;
    QTest::newRow("-J is not -j") << QStringList{kProgram, "-J"} << english << false;
    // -c has no value here, and -e must not be taken for one. It still counts as an option and
    // selects English.
    QTest::newRow("-e after an option without value")
        << QStringList{kProgram, "-c", "-e"} << none << false;
}

void TestStartup::chooseJapanese()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, fileEntries);
    QFETCH(bool, japanese);
    Config c;
    fill(c, args, fileEntries);
    // first() must not be called on an empty list, so the row without any argv passes a null
    // string as the program name.
    const QString argv0 = args.isEmpty() ? QString() : args.first();
    QCOMPARE(::chooseJapanese(c, argv0), japanese);
}

void TestStartup::commandLineError_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("qtOptions");
    QTest::addColumn<QString>("error");

    // The lists include the program name in front, as argv does. It is not reported as an
    // unexpected word.
    const QString p = kProgram;
    QTest::newRow("nothing") << QStringList{p} << true << "";
    // qtOptions is false here, which shows that the program's own options are accepted whatever
    // that flag says. "Low power" is a single argument, so its space does not split it.
    QTest::newRow("every option of its own")
        << QStringList{p,    "-c", "a.cfg",     "-config", "b.cfg",   "-d",       "/data",
                       "-e", "-j", "--timeout", "3",       "--apply", "Low power"}
        << false << "";
    // A value attached with = may itself contain = or start with a dash, as in /da=ta and -x.
    // Written as a separate argument, something like -e would be taken for the next option
    // instead.
    QTest::newRow("values after =")
        << QStringList{p, "-c=a.cfg", "-d=/da=ta", "--plan=-x", "--timeout=5"} << false << "";
    // The accepted spellings have to agree with the lookups tested above: configFileName() finds
    // -C, so it passes here, while resolveDataRoot() ignores -D, so it is refused further down.
    QTest::newRow("-C and -CONFIG, as the file name is looked up")
        << QStringList{p, "-C", "a.cfg", "-CONFIG=b.cfg"} << false << "";
    QTest::newRow("a negative number is a value") << QStringList{p, "--plan", "-1"} << false << "";
    // The first problem is the one reported: --aply is named, and the word High after it is not
    // mentioned.
    QTest::newRow("misspelt option")
        << QStringList{p, "--aply", "High"} << true << "unknown option --aply";
    QTest::newRow("-D is not -d") << QStringList{p, "-D", "/data"} << true << "unknown option -D";
    QTest::newRow("a flag takes no value")
        << QStringList{p, "-e=1"} << true << "unknown option -e=1";
    QTest::newRow("lone dash") << QStringList{p, "-"} << true << "unknown option -";
    QTest::newRow("end of options mark")
        << QStringList{p, "--", "x"} << true << "unknown option --";
    QTest::newRow("a word") << QStringList{p, "High"} << true << "unexpected argument High";
    // --apply takes one value, Low, so power is left over as a word of its own. The same mode in
    // one argument is accepted above.
    QTest::newRow("a word after a value")
        << QStringList{p, "--apply", "Low", "power"} << true << "unexpected argument power";
    // The quotes make an empty argument visible in the message, which would otherwise end in
    // nothing.
    QTest::newRow("an empty word") << QStringList{p, ""} << true << "unexpected argument \"\"";
    QTest::newRow("-c at the end") << QStringList{p, "-e", "-c"} << true << "-c needs a FILE";
    QTest::newRow("-d before an option") << QStringList{p, "-d", "-e"} << true << "-d needs a DIR";
    QTest::newRow("-config= empty") << QStringList{p, "-config="} << true << "-config needs a FILE";
    QTest::newRow("--plan= empty") << QStringList{p, "--plan="} << true << "--plan needs a MODE";
    QTest::newRow("--timeout at the end") << QStringList{p, "--plan", "High", "--timeout"} << true
                                          << "--timeout needs a number of SECONDS";

    // With qtOptions true, an option that takes a value consumes the next argument even if it
    // starts with a dash: -x belongs to --style. The flag -reverse takes none, and -e at the end
    // is again one of the program's own options.
    QTest::newRow("Qt's options, their values whatever they look like")
        << QStringList{p,           "-platform",
                       "offscreen", "--style",
                       "-x",        "-stylesheet=a.qss",
                       "-reverse",  "-qwindowtitle",
                       "High",      "-e"}
        << true << "";
    // The same pair passes in the row above. With qtOptions false, Qt's options get no special
    // treatment and are reported like any unknown one.
    QTest::newRow("Qt's option left by Qt")
        << QStringList{p, "-platform", "offscreen"} << false << "unknown option -platform";
    QTest::newRow("Qt has no = form for -platform")
        << QStringList{p, "-platform=offscreen"} << true << "unknown option -platform=offscreen";
    QTest::newRow("three dashes are no Qt option")
        << QStringList{p, "---style", "fusion"} << true << "unknown option ---style";
}

void TestStartup::commandLineError()
{
    QFETCH(QStringList, args);
    QFETCH(bool, qtOptions);
    QFETCH(QString, error);
    QCOMPARE(::commandLineError(args, qtOptions), error);
}

void TestStartup::windowSystemNamed_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<bool>("named");

    // The three strings after the arguments stand for the platform, X11 display and Wayland
    // display settings. Passing them as parameters keeps the result independent of the environment
    // the tests run in. One non-empty string is enough for true.
    const QStringList none{kProgram};
    QTest::newRow("nothing at all") << none << ""
                                    << ""
                                    << "" << false;
    QTest::newRow("X11") << none << ""
                         << ":0"
                         << "" << true;
    QTest::newRow("Wayland") << none << ""
                             << ""
                             << "wayland-0" << true;
    QTest::newRow("QT_QPA_PLATFORM") << none << "offscreen"
                                     << ""
                                     << "" << true;
    QTest::newRow("-platform") << QStringList{kProgram, "-platform", "xcb"} << ""
                               << ""
                               << "" << true;
    QTest::newRow("--platform") << QStringList{kProgram, "--platform", "vnc"} << ""
                                << ""
                                << "" << true;
    QTest::newRow("-display") << QStringList{kProgram, "-display", ":1"} << ""
                              << ""
                              << "" << true;
    // The option counts only with a name after it; on its own it says nothing about which platform
    // to use.
    QTest::newRow("-platform without its name") << QStringList{kProgram, "-platform"} << ""
                                                << ""
                                                << "" << false;
    // The text -platform is part of the value of --plan here, so a plain search for it inside the
    // arguments would wrongly give true.
    QTest::newRow("a mode named -platform") << QStringList{kProgram, "--plan=-platform"} << ""
                                            << ""
                                            << "" << false;
}

void TestStartup::windowSystemNamed()
{
    QFETCH(QStringList, args);
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(bool, named);
#if !defined(Q_OS_LINUX)
    // QSKIP leaves the function, so on other systems the comparison below is not reached.
    QSKIP("only Linux starts without a display");
#endif
    QCOMPARE(::windowSystemNamed(args, platform, display, wayland), named);
}

// Creates a QCoreApplication rather than a GUI application, so these tests run on a machine
// without a display. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
