#include "app/startup.h"

#include "app/config.h"

#include <QDebug>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

QString dataRoot;

namespace {
const QString kProgramBaseName = QStringLiteral("quarvel");
const QString kQtCatalog = QStringLiteral("qtbase_ja");
} // namespace

QString resolveDataRoot(const Config &config, const QString &currentDir)
{
    QString root = config.getExact(QStringLiteral("DataRoot"), currentDir);
    if (config.hasExact(QStringLiteral("-d")))
        root = config.getExact(QStringLiteral("-d"), root);
    return root;
}

bool chooseJapanese(const Config &config, const QString &argv0)
{
    bool japanese = true;
    if (config.has(QStringLiteral("lang")))
        japanese = config.get(QStringLiteral("lang"), QString())
                       .compare(QStringLiteral("English"), Qt::CaseInsensitive) != 0;

    const QString base = QFileInfo(argv0).baseName();
    if (base.startsWith(kProgramBaseName) && base.size() == kProgramBaseName.size() + 1) {
        if (base.endsWith(u'e'))
            japanese = false;
        else if (base.endsWith(u'j'))
            japanese = true;
    }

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
