#include "stars/amsg.h"

#include "util/lineutil.h"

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
    if (line.isEmpty() || line.front() == ' ' || line.back() == ' ')
        return head;
    // Read at every line received: one comparison for the printable range.
    const char *const bytes = line.data();
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = bytes[i];
        if (static_cast<unsigned char>(c - ' ') > '~' - ' ' || c == '"' ||
            (c == ' ' && bytes[i - 1] == ' '))
            return head;
    }
    const qsizetype space = line.indexOf(' ');
    if (space < 0)
        return head;
    const QByteArrayView fromTo = line.first(space);
    const qsizetype mark = fromTo.indexOf('>');
    if (mark <= 0 || fromTo.at(mark - 1) == '.')
        return head;
    head.fromFull = fromTo.first(mark);
    QByteArrayView rest = line.sliced(space + 1);
    qsizetype end = rest.indexOf(' ');
    QByteArrayView cmd = end < 0 ? rest : rest.first(end);
    head.val = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
    end = head.val.indexOf(' ');
    if (end >= 0)
        head.val = head.val.first(end);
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
