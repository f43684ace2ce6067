// The line and CSV helpers on any text: the splitters always make progress (so a
// caller's loop ends), items come from the text, and the comment split loses
// nothing.

#include "fuzz/fuzzsupport.h"
#include "util/lineutil.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::bytesToUtf8(data, size);

    const QString untouched = QStringLiteral("\x01untouched");
    QString comment = untouched;
    const QString code = splitComment(text, comment);
    if (comment == untouched)
        FUZZ_CHECK(code == text);
    else
        FUZZ_CHECK(code + u'#' + comment == text);
    FUZZ_CHECK(removeComment(text) == code);
    isBlankLine(text);

    QString rest = text;
    while (!rest.isEmpty()) {
        QString item;
        const QString next = takeItem(rest, item);
        FUZZ_CHECK(next.size() < rest.size());
        FUZZ_CHECK(rest.contains(item));
        rest = next;
    }

    rest = text;
    while (!rest.isEmpty()) {
        QString item;
        const QString next = takeCsvItem(rest, item);
        FUZZ_CHECK(next.size() < rest.size());
        FUZZ_CHECK(rest.startsWith(u'"') || rest.startsWith(item));
        rest = next;
    }

    FUZZ_CHECK(fileNameWithSuffix(text, QStringLiteral("csv"), false, true)
                   .endsWith(QStringLiteral(".csv")));
    FUZZ_CHECK(fileNameWithSuffix(text, QStringLiteral("csv"), false, false)
                   .endsWith(QStringLiteral(".csv")));
    fileNameWithSuffix(text, QStringLiteral("csv"), true, true);
    return 0;
}
