// Config::readFile on up to four fuzz-made files "a" to "d" in the working
// directory, cut from the input at the byte 0x1e; they may INCLUDE each other (or
// "sub/a", a link back to "a"), in cycles too. Reading must end, and reading the
// same file again must give the same store (nothing of the first read, such as
// the record of open files, may be left over).

#include "app/config.h"
#include "fuzz/fuzzsupport.h"

#include <QFile>

namespace {

const QStringList kNames = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                            QStringLiteral("d")};

void prepare()
{
    fuzz::silence();
    const QString dir = fuzz::workDir();
    QDir(dir).mkdir(QStringLiteral("sub"));
    QFile::link(dir + QStringLiteral("/a"), dir + QStringLiteral("/sub/a"));
}

bool sameStore(const Config &x, const Config &y)
{
    return x.keys == y.keys && x.values == y.values && x.upperKeys == y.upperKeys &&
           x.upperValues == y.upperValues;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzz::bytes(data, size).split('\x1e');
    for (int i = 0; i < kNames.size(); ++i) {
        const QString path = fuzz::workDir() + u'/' + kNames.at(i);
        if (i < parts.size())
            fuzz::writeFile(path, parts.at(i));
        else
            QFile::remove(path);
    }

    Config once;
    FUZZ_CHECK(once.readFile(QStringLiteral("a")));
    FUZZ_CHECK(once.keys.size() == once.values.size());
    FUZZ_CHECK(once.upperKeys.size() == once.upperValues.size());
    FUZZ_CHECK(once.upperKeys.size() <= once.keys.size());

    Config twice = once;
    FUZZ_CHECK(twice.readFile(QStringLiteral("a")));
    FUZZ_CHECK(sameStore(once, twice));
    return 0;
}
