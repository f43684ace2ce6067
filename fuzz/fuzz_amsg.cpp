// AMsg::parse on any line, decoded as the client decodes it (UTF-8) and as the
// relay does (Latin-1): the record is consistent with itself, and parsing into a
// used record gives the same as parsing into a fresh one. A line that AMsgHead reads
// as plain gives the same sender, kind, command and value.

#include "fuzz/fuzzsupport.h"
#include "stars/amsg.h"

namespace {

bool sameRecord(const AMsg &a, const AMsg &b)
{
    return a.valid == b.valid && a.line == b.line && a.fromTo == b.fromTo && a.body == b.body &&
           a.from == b.from && a.to == b.to && a.fromNode == b.fromNode && a.fromCh == b.fromCh &&
           a.fromFull == b.fromFull && a.toNode == b.toNode && a.toCh == b.toCh &&
           a.toFull == b.toFull && a.cmd == b.cmd && a.val == b.val && a.params == b.params &&
           a.paramText == b.paramText && a.kind == b.kind;
}

QString full(const QString &node, const QString &ch)
{
    return ch.isEmpty() ? node : node + u'.' + ch;
}

void check(const QString &line)
{
    AMsg msg;
    const bool valid = msg.parse(line);
    FUZZ_CHECK(valid == msg.valid);
    FUZZ_CHECK(!msg.line.contains(u'\r') && !msg.line.contains(u'\n'));
    FUZZ_CHECK(msg.fromFull == full(msg.fromNode, msg.fromCh));
    FUZZ_CHECK(msg.toFull == full(msg.toNode, msg.toCh));
    if (valid) {
        FUZZ_CHECK(msg.kind == KindAns || msg.kind == KindEvent || msg.kind == KindAsk);
        FUZZ_CHECK(!msg.body.isEmpty());
        FUZZ_CHECK(msg.from + u'>' + msg.to == msg.fromTo);
        FUZZ_CHECK(!msg.from.contains(u'>'));
        FUZZ_CHECK(msg.from.contains(u'.') ? msg.from == msg.fromNode + u'.' + msg.fromCh
                                           : msg.from == msg.fromNode && msg.fromCh.isEmpty());
        FUZZ_CHECK(msg.params.isEmpty() ? msg.val.isEmpty() : msg.val == msg.params.first());
    } else {
        FUZZ_CHECK(msg.kind == KindNone);
        FUZZ_CHECK(msg.params.isEmpty());
    }

    AMsg used;
    used.parse(QStringLiteral("a.b>c.d @x 1 \"2 3\" 4\n"));
    used.parse(line);
    FUZZ_CHECK(sameRecord(used, msg));
}

// A line read from its bytes as plain gives what the parse gives.
void checkHead(const QByteArray &bytes)
{
    const AMsgHead head = AMsgHead::of(bytes);
    if (!head.plain)
        return;
    AMsg msg;
    FUZZ_CHECK(msg.parse(QString::fromUtf8(bytes)));
    FUZZ_CHECK(head.kind == msg.kind);
    FUZZ_CHECK(QString::fromLatin1(head.fromFull.data(), head.fromFull.size()) == msg.fromFull);
    FUZZ_CHECK(QString::fromLatin1(head.cmd.data(), head.cmd.size()) == msg.cmd);
    FUZZ_CHECK(QString::fromLatin1(head.val.data(), head.val.size()) == msg.val);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(fuzz::bytesToUtf8(data, size));
    check(QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size)));
    checkHead(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
