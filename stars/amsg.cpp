#include "stars/amsg.h"

#include "util/lineutil.h"

#include <array>

namespace {

constexpr QChar kAddressMark = u'>';
constexpr QChar kChannelMark = u'.';
constexpr QChar kAnswerPrefix = u'@';
constexpr QChar kEventPrefix = u'_';
constexpr QChar kQuote = u'"';

// Registered once at start-up so that connections by signature text find the type.
[[maybe_unused]] const int amsgMetaTypeId = qRegisterMetaType<AMsg>("AMsg");

// The same white space that takeItem() splits at.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Takes the item that starts at or after pos, exactly as takeItem() would from
// text.mid(pos), and moves pos past it. Working on positions instead of copying
// the rest for every item keeps a long parameter list linear; takeItem() itself
// is still called for the malformed cases so that its diagnostics are the same.
QString nextItem(const QString &text, qsizetype &pos)
{
    qsizetype start = pos;
    while (start < text.size() && isSpace(text.at(start)))
        ++start;
    if (start == text.size()) {
        pos = text.size();
        return QString();
    }
    QString item;
    if (text.at(start) == kQuote) {
        const qsizetype close = text.indexOf(kQuote, start + 1);
        if (close < 0) {
            takeItem(text.mid(pos), item);
            pos = text.size();
            return item;
        }
        pos = close + 1;
        return text.mid(start + 1, close - start - 1);
    }
    qsizetype end = start;
    while (end < text.size() && !isSpace(text.at(end)))
        ++end;
    item = text.mid(start, end - start);
    if (item.endsWith(kQuote)) {
        QString same;
        takeItem(text.mid(pos), same);
    }
    pos = end;
    return item;
}

void splitName(const QString &name, QString &node, QString &channel)
{
    const qsizetype dot = name.indexOf(kChannelMark);
    if (dot < 0) {
        node = name;
        channel.clear();
        return;
    }
    node = name.left(dot);
    channel = name.mid(dot + 1);
}

// What a byte is to a line of the plain form (AMsgHead): part of an item, the
// address mark, a space between items, or one that such a line does not hold (a
// control, DEL, a byte beyond ASCII, the quote).
enum ByteClass : unsigned char { ItemByte, MarkByte, SpaceByte, NotPlainByte };
constexpr std::array<ByteClass, 256> kByteClasses = [] {
    std::array<ByteClass, 256> classes{};
    for (int c = 0; c < 256; ++c)
        classes[c] = c > ' ' && c <= '~' ? ItemByte : NotPlainByte;
    classes[' '] = SpaceByte;
    classes['>'] = MarkByte;
    classes['"'] = NotPlainByte;
    return classes;
}();

} // namespace

bool AMsg::parse(const QString &text)
{
    *this = AMsg();
    line = text;
    line.remove(u'\r');
    line.remove(u'\n');

    body = takeItem(line, fromTo);
    if (!body.isEmpty() && !fromTo.isEmpty()) {
        const qsizetype mark = fromTo.indexOf(kAddressMark);
        if (mark >= 0) {
            from = fromTo.left(mark);
            to = fromTo.mid(mark + 1);
            splitName(from, fromNode, fromCh);
            splitName(to, toNode, toCh);

            paramText = takeItem(body, cmd);
            qsizetype pos = 0;
            while (pos < paramText.size())
                params.append(nextItem(paramText, pos));
            if (!params.isEmpty())
                val = params.first();

            if (cmd.startsWith(kAnswerPrefix)) {
                cmd.remove(0, 1);
                kind = KindAns;
            } else if (cmd.startsWith(kEventPrefix)) {
                cmd.remove(0, 1);
                kind = KindEvent;
            } else {
                kind = KindAsk;
            }
            valid = true;
        }
    }
    // The address as written, unless it ends in a bare dot: no new text for each line.
    fromFull = fromCh.isEmpty() ? fromNode : from;
    toFull = toCh.isEmpty() ? toNode : to;
    return valid;
}

AMsgHead AMsgHead::of(QByteArrayView line)
{
    AMsgHead head;
    if (line.endsWith('\n'))
        line.chop(1);
    const qsizetype n = line.size();
    if (n == 0 || line.front() == ' ' || line.back() == ' ')
        return head;
    // Read at every line received, in one pass: every byte printable ASCII, no
    // quote, no two spaces in a row; the first three spaces are noted, and the
    // first '>' ahead of them.
    const char *const bytes = line.data();
    qsizetype spaces[3] = {-1, -1, -1};
    int found = 0;
    qsizetype mark = -1;
    for (qsizetype i = 0; i < n; ++i) {
        switch (kByteClasses[static_cast<unsigned char>(bytes[i])]) {
        case ItemByte:
            break;
        case MarkByte:
            if (mark < 0 && found == 0)
                mark = i;
            break;
        case SpaceByte:
            if (bytes[i - 1] == ' ')
                return head;
            if (found < 3)
                spaces[found++] = i;
            break;
        default:
            return head;
        }
    }
    const qsizetype space = spaces[0];
    if (space < 0 || mark <= 0 || bytes[mark - 1] == '.')
        return head;
    head.fromFull = line.first(mark);
    const qsizetype cmdEnd = spaces[1] < 0 ? n : spaces[1];
    QByteArrayView cmd = line.sliced(space + 1, cmdEnd - space - 1);
    if (spaces[1] >= 0) {
        const qsizetype valEnd = spaces[2] < 0 ? n : spaces[2];
        head.val = line.sliced(spaces[1] + 1, valEnd - spaces[1] - 1);
    }
    if (cmd.startsWith('@')) {
        head.kind = KindAns;
        cmd = cmd.sliced(1);
    } else if (cmd.startsWith('_')) {
        head.kind = KindEvent;
        cmd = cmd.sliced(1);
    } else {
        head.kind = KindAsk;
    }
    head.cmd = cmd;
    head.plain = true;
    return head;
}
