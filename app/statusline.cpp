/*
 * Shortens a list of names until the status text fits its room, and gives the status label size
 * hints that are measured once and reused until the font, the style or the contents rectangle
 * changes.
 */
#include "app/statusline.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

QString ChangeStatus::fitNames(const std::function<QString(const QStringList &)> &make,
                               const QStringList &names, const QFontMetrics &metrics, int room)
{
    QString text = make(names);
    if (room <= 0 || metrics.horizontalAdvance(text) <= room)
        return text;
    // Three names are tried as two and "…", one and "…", then "…" alone, which is returned even
    // when it is still too wide.
    for (qsizetype n = names.size() - 1; n >= 0; --n) {
        QStringList shown = names.mid(0, n);
        shown.append(QStringLiteral("…"));
        text = make(shown);
        if (metrics.horizontalAdvance(text) <= room)
            break;
    }
    return text;
}

bool StatusLine::measuresOnce() const
{
    // A cached width goes stale as the text changes, so caching is allowed only while the layout
    // ignores the width.
    if (sizePolicy().horizontalPolicy() != QSizePolicy::Ignored || wordWrap() ||
        textFormat() != Qt::PlainText || !pixmap().isNull())
        return false;
    const QString shown = text();
    if (shown.isEmpty())
        return false;
    // Beyond Latin-1 a glyph may come from another font, of another height.
    return std::all_of(shown.cbegin(), shown.cend(),
                       [](QChar c) { return c.unicode() < 0x100 && c != u'\n' && c != u'\r'; });
}

QSize StatusLine::sizeHint() const
{
    return measured(hint, [this] { return QLabel::sizeHint(); });
}

QSize StatusLine::minimumSizeHint() const
{
    return measured(minimumHint, [this] { return QLabel::minimumSizeHint(); });
}

QSize StatusLine::measured(QSize &cached, const std::function<QSize()> &measure) const
{
    if (!measuresOnce())
        return measure();
    // A default QSize is invalid and stands for "not measured yet".
    if (!cached.isValid())
        cached = measure();
    return cached;
}

void StatusLine::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
        // Cleared before QLabel handles the event, so that hints asked for meanwhile are measured
        // anew.
        hint = QSize();
        minimumHint = QSize();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}
