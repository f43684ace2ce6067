// Reading a number: whatever the text, readNumber() gives what QString::toDouble()
// gives, bit for bit, and the same verdict on whether it is a number.

#include "fuzz/fuzzsupport.h"
#include "util/number.h"

#include <cmath>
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
    // A value that matches must be a finite number; it then matches itself.
    const FiniteNumber finite = readFiniteNumber(text);
    FUZZ_CHECK(finite.finite == (ok && std::isfinite(value)));
    FUZZ_CHECK(sameFiniteNumber(text, text) == finite.finite);
    return 0;
}
