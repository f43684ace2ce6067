/*
 * Lists the changes recorded in a journal file and draws the selected one as a timeline of bars.
 * refresh reads the whole journal into shown, and fillList rebuilds the table from it, selects the
 * same change again and has showSelected redraw the scene. A table row is an index into shown, so
 * the two must be refilled together. The file watcher exists only while the window is visible, and
 * its signals pass through a single-shot timer that is not started for them while a change runs.
 * The picture is rendered from the scene on show, and the CSV text is built from the selected
 * change's events.
 */
#include "app/historywindow.h"

#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The span of a change is drawn this wide, whatever its length.
constexpr double kTimelineWidth = 800;
constexpr double kRowHeight = 18;
constexpr double kBarHeight = 12;
constexpr double kLabelWidth = 160;
constexpr double kAxisHeight = 24;
constexpr int kMaxTicks = 10;
// The journal's file changes come in runs (a line per event): it is read again at
// most this often.
constexpr int kRefreshMs = 500;

// The order is shared with the header labels in the constructor and the texts in fillList; a new
// column has to go into all three at the same place.
enum Column {
    StartColumn,
    ModeColumn,
    FileColumn,
    ByColumn,
    OutcomeColumn,
    DurationColumn,
    ChannelsColumn,
    BatchesColumn,
    ColumnCount
};

QString outcomeText(const HistoryChange &change)
{
    // Asked first, because a change still under way has no outcome yet and would otherwise read as
    // one whose end is missing.
    if (change.running)
        return HistoryWindow::tr("running");
    if (change.outcome.isEmpty())
        return HistoryWindow::tr("no end recorded");
    // The macro only marks the words for the translation tools; tr looks them up at run time. A
    // word that is not in this table is shown as the journal has it.
    static const char *const known[] = {
        QT_TRANSLATE_NOOP("HistoryWindow", "completed"),
        QT_TRANSLATE_NOOP("HistoryWindow", "stopped"),
        QT_TRANSLATE_NOOP("HistoryWindow", "refused"),
        QT_TRANSLATE_NOOP("HistoryWindow", "not reached"),
        QT_TRANSLATE_NOOP("HistoryWindow", "abandoned"),
        QT_TRANSLATE_NOOP("HistoryWindow", "not connected"),
        QT_TRANSLATE_NOOP("HistoryWindow", "reloaded"),
    };
    for (const char *word : known) {
        if (change.outcome == QLatin1String(word))
            return HistoryWindow::tr(word);
    }
    return change.outcome;
}

QString secondsText(double seconds)
{
    return HistoryWindow::tr("%1 s").arg(QString::number(seconds, 'f', 3));
}

QString channelLine(const TimelineChannel &channel)
{
    QString line = HistoryWindow::tr("%1: %2 → %3").arg(channel.address, channel.from, channel.to);
    if (channel.state == TimelineChannel::Refused)
        line += u' ' + HistoryWindow::tr("(refused)");
    else if (channel.state == TimelineChannel::Waiting)
        line += u' ' + HistoryWindow::tr("(no report)");
    // Kept apart from the state above, since a channel may have reported and still miss its value:
    // "MirrorDrv.Pitch: 0 → 3.75 (not reached: 3.7)".
    if (channel.notReached())
        line += u' ' + HistoryWindow::tr("(not reached: %1)").arg(channel.verified);
    return line;
}

QString barToolTip(const ChangeTimeline &timeline, const TimelineBar &bar)
{
    const QString span =
        HistoryWindow::tr("%1 – %2").arg(secondsText(bar.start), secondsText(bar.end));
    // Handled before the batch is looked up, because this bar stands for the whole change. Its tip
    // names only the channels that missed their value.
    if (bar.kind == TimelineBar::Verification) {
        QStringList lines{HistoryWindow::tr("Verification, %1").arg(span)};
        for (const TimelineBatch &batch : timeline.batches) {
            for (const TimelineChannel &channel : batch.channels) {
                if (channel.notReached())
                    lines.append(channelLine(channel));
            }
        }
        return lines.join(u'\n');
    }
    const TimelineBatch &batch = timeline.batches.at(bar.batch);
    QStringList lines{HistoryWindow::tr("Batch %1, %2").arg(bar.batch + 1).arg(span)};
    if (bar.kind == TimelineBar::Channel) {
        lines.append(channelLine(batch.channels.at(bar.channel)));
    } else {
        for (const TimelineChannel &channel : batch.channels)
            lines.append(channelLine(channel));
    }
    return lines.join(u'\n');
}

QString rowLabel(const ChangeTimeline &timeline, const TimelineBar &bar)
{
    // There is no default case, so a compiler can point out a kind that is added later and not
    // handled here.
    switch (bar.kind) {
    case TimelineBar::Verification:
        return HistoryWindow::tr("Verification");
    case TimelineBar::Channel:
        return timeline.batches.at(bar.batch).channels.at(bar.channel).address;
    case TimelineBar::Batch:
        break;
    }
    return HistoryWindow::tr("Batch %1").arg(bar.batch + 1);
}

} // namespace

QColor timelineBarColour()
{
    return QColor(70, 130, 200);
}

QColor timelineWarningColour()
{
    return QColor(220, 40, 40);
}

QColor timelineVerifyColour()
{
    return QColor(60, 170, 90);
}

// Scene coordinates: x is 0 at the start of the change and kTimelineWidth at its end, and the rows
// go down from y 0. Row labels lie at negative x and the axis texts at negative y.
void drawTimeline(QGraphicsScene *scene, const ChangeTimeline &timeline, bool perChannel,
                  double waitWarningSeconds)
{
    scene->clear();
    const QList<TimelineBar> bars = timelineBars(timeline, perChannel, waitWarningSeconds);
    // The lower bound avoids a division by zero for a change without length. With a span of 20 s
    // the scale is 40 units per second, so a bar from 5 s to 7.5 s starts at 200 and is 100 wide.
    const double span = qMax(timeline.end, 0.001);
    const double scale = kTimelineWidth / span;
    // Relies on the bars coming in row order, with the highest row last.
    const int rows = bars.isEmpty() ? 0 : bars.constLast().row + 1;

    // The axis along the top, its ticks down through the rows.
    const double height = rows * kRowHeight;
    // A pen of width 0 is drawn one pixel wide at any zoom.
    const QPen gridPen(QColor(220, 220, 220), 0);
    scene->addLine(0, 0, kTimelineWidth, 0, QPen(Qt::black, 0));
    const double step = axisStep(span, kMaxTicks);
    // The small allowance keeps the last tick when rounding puts it just past the end: 3 * 0.1 is
    // slightly more than 0.3. The second bound ends the loop after 101 ticks, even for a step of
    // 0.
    for (int tick = 0; tick * step <= span * (1 + 1e-9) && tick <= 10 * kMaxTicks; ++tick) {
        const double x = tick * step * scale;
        // Placed below the default level of 0, so that the bars cover the grid.
        scene->addLine(x, 0, x, height, gridPen)->setZValue(-1);
        // Six significant digits hide such rounding in the label, and the format leaves out
        // trailing zeros.
        auto *label = scene->addSimpleText(QString::number(tick * step, 'g', 6));
        label->setPos(x - label->boundingRect().width() / 2, -kAxisHeight + 4);
    }
    auto *unit = scene->addSimpleText(HistoryWindow::tr("seconds from the start"));
    unit->setPos(kTimelineWidth + 8, -kAxisHeight + 4);

    const QBrush normal(timelineBarColour());
    const QBrush warning(timelineWarningColour());
    const QBrush verify(timelineVerifyColour());
    const QPen markPen(Qt::black, 2);
    for (const TimelineBar &bar : bars) {
        // Centres the bar in its row: 18 high with a bar of 12 leaves 3 above and below.
        const double y = bar.row * kRowHeight + (kRowHeight - kBarHeight) / 2;
        // A bar is never thinner than a line, so that a batch reported at once shows.
        const double width = qMax((bar.end - bar.start) * scale, 2.0);
        auto *rect = new QGraphicsRectItem(bar.start * scale, y, width, kBarHeight);
        rect->setData(kTimelineKindKey, int(bar.kind));
        // Verification keeps its colour even when the bar is over the warning time.
        rect->setBrush(bar.kind == TimelineBar::Verification ? verify
                       : bar.overWarning                     ? warning
                                                             : normal);
        rect->setPen(bar.refused || bar.notReached ? markPen : Qt::NoPen);
        rect->setToolTip(barToolTip(timeline, bar));
        // The scene owns the item from here on, and clear at the next drawing deletes it.
        scene->addItem(rect);

        auto *label = scene->addSimpleText(rowLabel(timeline, bar));
        label->setPos(-kLabelWidth, bar.row * kRowHeight + 1);

        // One bar can carry several marks, such as "refused, no report". The text is red when the
        // bar was refused or not reached, and grey when only the report is missing.
        QStringList marks;
        if (bar.refused)
            marks.append(HistoryWindow::tr("refused"));
        if (bar.notReached)
            marks.append(HistoryWindow::tr("not reached"));
        if (bar.open)
            marks.append(HistoryWindow::tr("no report"));
        if (!marks.isEmpty()) {
            auto *mark = scene->addSimpleText(marks.join(QStringLiteral(", ")));
            mark->setBrush(bar.refused || bar.notReached ? warning : QBrush(Qt::darkGray));
            // Measured from the width as drawn and not from the end time, so the text stays clear
            // of a bar that was widened to 2.
            mark->setPos(bar.start * scale + width + 4, bar.row * kRowHeight + 1);
        }
    }
    // Set by hand because the rectangle a scene keeps for itself grows but never shrinks, so a
    // short timeline after a long one would keep the old size. savePicture takes its area from
    // here.
    scene->setSceneRect(scene->itemsBoundingRect().adjusted(-8, -8, 8, 8));
}

HistoryWindow::HistoryWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ChangeHistory_"));
    setWindowTitle(tr("Change History"));

    list = new QTableWidget(0, ColumnCount, this);
    list->setObjectName(QStringLiteral("HistoryList_"));
    list->setHorizontalHeaderLabels({tr("Start"), tr("Mode"), tr("Mode File"), tr("By"),
                                     tr("Outcome"), tr("Duration"), tr("Channels Sent"),
                                     tr("Batches")});
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);

    skippedLabel = new QLabel(this);
    skippedLabel->setObjectName(QStringLiteral("SkippedLines_"));

    perChannel = new QCheckBox(tr("Per channel"), this);
    perChannel->setObjectName(QStringLiteral("PerChannel_"));
    savePictureButton = new QPushButton(tr("Save Picture…"), this);
    savePictureButton->setObjectName(QStringLiteral("SavePicture_"));
    copyCsvButton = new QPushButton(tr("Copy as CSV"), this);
    copyCsvButton->setObjectName(QStringLiteral("CopyCsv_"));

    timelineScene = new QGraphicsScene(this);
    timelineView = new QGraphicsView(timelineScene, this);
    timelineView->setObjectName(QStringLiteral("Timeline_"));
    timelineView->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *top = new QWidget(this);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(list);
    topLayout->addWidget(skippedLabel);

    auto *bottom = new QWidget(this);
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(perChannel);
    buttons->addStretch(1);
    buttons->addWidget(savePictureButton);
    buttons->addWidget(copyCsvButton);
    bottomLayout->addLayout(buttons);
    bottomLayout->addWidget(timelineView);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(top);
    splitter->addWidget(bottom);
    // The timeline is what a change is looked at for: it gets the larger part.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({260, 440});
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    resize(1000, 700);

    refreshTimer = new QTimer(this);
    refreshTimer->setSingleShot(true);
    refreshTimer->setInterval(kRefreshMs);
    connect(refreshTimer, &QTimer::timeout, this, &HistoryWindow::refresh);

    connect(list, &QTableWidget::itemSelectionChanged, this, &HistoryWindow::showSelected);
    connect(perChannel, &QCheckBox::toggled, this, &HistoryWindow::showSelected);
    connect(savePictureButton, &QPushButton::clicked, this, &HistoryWindow::askForPicture);
    connect(copyCsvButton, &QPushButton::clicked, this, &HistoryWindow::copyCsv);
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::setJournal(const QString &path, double waitWarningSeconds)
{
    journalPath = path;
    warningSeconds = waitWarningSeconds;
    // A visible window needs a watcher on the new path; a hidden one gets it from showEvent.
    if (isVisible())
        watch(true);
    refresh();
}

void HistoryWindow::scheduleRefresh()
{
    // An active timer is left to run out. Starting it again at each event would put off the
    // reading for as long as lines keep coming.
    if (!changeRunning && !refreshTimer->isActive())
        refreshTimer->start();
}

void HistoryWindow::setChangeRunning(bool running)
{
    if (running == changeRunning)
        return;
    changeRunning = running;
    // Used at both turns: the start brings the running change into the list, and the end picks up
    // the file events that scheduleRefresh passed over. It starts the timer itself because
    // scheduleRefresh refuses while a change runs.
    if (isVisible() && !refreshTimer->isActive())
        refreshTimer->start();
}

void HistoryWindow::refresh()
{
    refreshTimer->stop();
    // QFileSystemWatcher drops a file that is removed or renamed, so after a rotation the path has
    // to be added again or new lines would go unnoticed.
    if (watcher && !journalPath.isEmpty() && !watcher->files().contains(journalPath) &&
        QFileInfo::exists(journalPath))
        watcher->addPath(journalPath); // replaced or created since
    // The pointer leads into shown, which is replaced below, so the key is copied out first.
    const HistoryChange *selected = selectedChange();
    const QString keep = selected ? selected->change : QString();
    const JournalRead read = journalPath.isEmpty() ? JournalRead() : readJournal(journalPath);
    // A journal that cannot be opened is treated like one that was read, so a file that does not
    // exist yet brings no error text. Other failures clear the list, so that no old rows stand
    // beside the message.
    if (read.ok() || read.status == FileRead::CannotOpen) {
        shown = historyChanges(read.events);
        skipped = read.skippedLines;
        readError.clear();
    } else {
        shown.clear();
        skipped = 0;
        readError = read.error;
    }
    fillList(keep);
}

void HistoryWindow::fillList(const QString &keep)
{
    // Without this, changing the selection while the rows are rebuilt could call showSelected
    // halfway through. It is called once at the end instead.
    list->blockSignals(true);
    list->clearContents();
    list->setRowCount(int(shown.size()));
    int keptRow = -1;
    for (int row = 0; row < shown.size(); ++row) {
        const HistoryChange &change = shown.at(row);
        const QStringList texts{change.change,
                                change.mode,
                                change.modeFile,
                                change.by,
                                outcomeText(change),
                                secondsText(change.seconds),
                                QString::number(change.channelsSent),
                                QString::number(change.batches)};
        for (int column = 0; column < ColumnCount; ++column)
            list->setItem(row, column, new QTableWidgetItem(texts.at(column)));
        // The selection follows the change and not the row number, so it stays right when new
        // entries shift the rows. If several rows share the key, the last one is taken.
        if (change.change == keep)
            keptRow = row;
    }
    if (keptRow >= 0)
        list->selectRow(keptRow);
    list->blockSignals(false);
    // One label serves all messages, and a read error goes before the count of skipped lines. Each
    // refill also replaces a message left by askForPicture.
    if (!readError.isEmpty())
        skippedLabel->setText(tr("The change journal cannot be read: %1").arg(readError));
    else if (skipped > 0)
        skippedLabel->setText(tr("%n damaged lines skipped.", nullptr, skipped));
    else
        skippedLabel->clear();
    showSelected();
}

// The result points into shown and is valid only until the next refresh; it is null when nothing
// is selected. Callers use it at once and do not keep it.
const HistoryChange *HistoryWindow::selectedChange() const
{
    const QList<QTableWidgetItem *> items = list->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const int row = items.constFirst()->row();
    return row >= 0 && row < shown.size() ? &shown.at(row) : nullptr;
}

void HistoryWindow::showSelected()
{
    const HistoryChange *change = selectedChange();
    if (!change) {
        timelineScene->clear();
        return;
    }
    drawTimeline(timelineScene, changeTimeline(*change), perChannel->isChecked(), warningSeconds);
    // From its start, the row labels in view: a scene wider than the view is
    // otherwise shown from its middle.
    timelineView->horizontalScrollBar()->setValue(timelineView->horizontalScrollBar()->minimum());
    timelineView->verticalScrollBar()->setValue(timelineView->verticalScrollBar()->minimum());
}

bool HistoryWindow::savePicture(const QString &path) const
{
    // The rectangle is empty until a timeline has been drawn, and an image without size cannot be
    // painted on.
    const QRectF area = timelineScene->sceneRect();
    if (area.isEmpty())
        return false;
    // One pixel per scene unit, so the picture holds the whole timeline whatever part of it the
    // view shows.
    QImage image(area.size().toSize(), QImage::Format_ARGB32);
    // A new QImage has undefined contents, so the background has to be painted first.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    timelineScene->render(&painter, QRectF(QPointF(0, 0), area.size()), area);
    // Painting must be over before the image is saved.
    painter.end();
    return image.save(path, "PNG");
}

void HistoryWindow::askForPicture()
{
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Save Picture"), QString(), tr("PNG Images (*.png)"));
    if (path.isEmpty())
        return;
    // "run.PNG" stays as it is, while "run.csv" becomes "run.csv.png".
    const QString named = path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
                              ? path
                              : path + QStringLiteral(".png");
    if (!savePicture(named))
        skippedLabel->setText(tr("The picture cannot be written to %1.").arg(named));
}

QString HistoryWindow::selectedCsv() const
{
    const HistoryChange *change = selectedChange();
    if (!change)
        return QString();
    // Header and lines come from the journal's own functions, so the copied text has the form of a
    // journal that holds this change alone.
    QByteArray bytes = journalHeader();
    for (const JournalEvent &event : change->events)
        bytes += journalLine(event);
    return QString::fromUtf8(bytes);
}

void HistoryWindow::copyCsv()
{
    const QString text = selectedCsv();
    // With nothing selected, what the clipboard holds is left alone.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void HistoryWindow::watch(bool on)
{
    // The old watcher goes in either case, and its connections with it, so a call with true also
    // serves to move to a new path.
    delete watcher;
    watcher = nullptr;
    if (!on || journalPath.isEmpty())
        return;
    watcher = new QFileSystemWatcher(this);
    // The directory tells of a journal created, rotated or replaced; the file of a line.
    watcher->addPath(QFileInfo(journalPath).absolutePath());
    if (QFileInfo::exists(journalPath))
        watcher->addPath(journalPath);
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &HistoryWindow::scheduleRefresh);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &HistoryWindow::scheduleRefresh);
}

void HistoryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Watching begins before the reading, so a line written between the two still brings a
    // refresh. The reading catches up on what was written while the window was hidden.
    watch(true);
    refresh();
}

void HistoryWindow::hideEvent(QHideEvent *event)
{
    watch(false);
    // Stops a refresh that is still due, so a hidden window does not read the journal for it; the
    // next showEvent reads it anyway.
    refreshTimer->stop();
    QWidget::hideEvent(event);
}
