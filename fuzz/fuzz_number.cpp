// Reading a number: whatever the text, readNumber() gives what QString::toDouble()
// gives, bit for bit, and the same verdict on whether it is a number.

#include "fuzz/fuzzsupport.h"
#include "util/number.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::bytesToUtf8(data, size);
    bool expectedOk = false;
    const double expected = text.toDouble(&expectedOk);
    bool ok = !expectedOk;
    const double value = readNumber(text, &ok);
    FUZZ_CHECK(ok == expectedOk);
    FUZZ_CHECK(std::memcmp(&value, &expected, sizeof value) == 0);
    return 0;
}
