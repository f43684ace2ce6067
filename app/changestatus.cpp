#include "app/changestatus.h"

#include <QEvent>

#include <algorithm>

namespace {

QString seconds(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

QString ChangeStatus::running(int batch, int batches, int sent, int channels, double waitingSeconds,
                              const QStringList &waiting)
{
    QString text = tr("Batch %1 of %2 · %3 of %4 channels sent")
                       .arg(batch)
                       .arg(batches)
                       .arg(sent)
                       .arg(channels);
    if (!waiting.isEmpty())
        text += tr(" · waiting %1 s for %2")
                    .arg(seconds(waitingSeconds), waiting.join(QStringLiteral(", ")));
    return text;
}

QString ChangeStatus::lastChange(int channels, int batches, double secs, const QString &outcome,
                                 int batchesSent)
{
    QString how;
    if (outcome == QLatin1String("completed"))
        how = tr("completed");
    else if (outcome == QLatin1String("stopped"))
        how = tr("stopped after batch %1").arg(batchesSent);
    else if (outcome == QLatin1String("abandoned"))
        how = tr("abandoned");
    else if (outcome == QLatin1String("not connected"))
        how = tr("not connected");
    else
        how = outcome;
    const QString channelText = channels == 1 ? tr("1 channel") : tr("%1 channels").arg(channels);
    const QString batchText = batches == 1 ? tr("1 batch") : tr("%1 batches").arg(batches);
    return tr("Last change: %1 in %2, %3 s, %4.").arg(channelText, batchText, seconds(secs), how);
}

QString ChangeStatus::position(const QStringList &in, const QString &closest, int matching,
                               int used)
{
    if (in.size() == 1)
        return tr("In mode %1.").arg(in.first());
    if (in.size() > 1)
        return tr("In modes %1.").arg(in.join(QStringLiteral(", ")));
    if (closest.isEmpty())
        return tr("In no mode.");
    return tr("In no mode (closest: %1, %2 of %3).").arg(closest).arg(matching).arg(used);
}

QString ChangeStatus::notConnected()
{
    return tr("Not connected to Stars: the values shown are the last ones read.");
}

bool StatusLine::measuresOnce() const
{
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
        hint = QSize();
        minimumHint = QSize();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}
