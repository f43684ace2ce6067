#pragma once

// The change history: the journal's changes, newest first, and the timeline of the
// one selected, drawn as items of a graphics scene. It reads the journal as Undo
// does (its tail, damaged lines skipped and counted) and reads it again when the
// file changes while the window is shown.

#include "app/changehistory.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QFileSystemWatcher;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

// The colours of the timeline's bars.
QColor timelineBarColour();
QColor timelineWarningColour();
QColor timelineVerifyColour();

// Fills scene with the bars of timeline (timelineBars), their row labels, marks of
// refused and not-reached channels, the tooltips naming the channels and their values,
// and a time axis in seconds from the start. Every bar is a QGraphicsRectItem whose
// data(kTimelineKindKey) is its TimelineBar::Kind.
constexpr int kTimelineKindKey = 0;
void drawTimeline(QGraphicsScene *scene, const ChangeTimeline &timeline, bool perChannel,
                  double waitWarningSeconds);

class HistoryWindow : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryWindow(QWidget *parent = nullptr);
    ~HistoryWindow() override;

    // The journal to read and CHANGE_WAIT_WARNING's seconds; reads it at once.
    void setJournal(const QString &path, double waitWarningSeconds);

    // Reads the journal again, keeping the change selected.
    void refresh();
    // A refresh soon; calls in between are one. Held while a change runs.
    void scheduleRefresh();
    // While a change runs the journal is read only as it starts and ends: a read of
    // megabytes on every line written would hold up the change's batches.
    void setChangeRunning(bool running);

    const QList<HistoryChange> &changes() const { return shown; }
    int skippedLines() const { return skipped; }
    QGraphicsScene *scene() const { return timelineScene; }

    // The timeline as a PNG picture; false when it cannot be written.
    bool savePicture(const QString &path) const;
    // The selected change's journal lines, header first; empty without one.
    QString selectedCsv() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The changes shown, the one named keep selected again.
    void fillList(const QString &keep);
    void showSelected();
    void askForPicture();
    void copyCsv();
    void watch(bool on);
    const HistoryChange *selectedChange() const;

    QString journalPath;
    double warningSeconds = 0;
    QList<HistoryChange> shown;
    int skipped = 0;
    QString readError;

    QTableWidget *list = nullptr;
    QLabel *skippedLabel = nullptr;
    QCheckBox *perChannel = nullptr;
    QGraphicsView *timelineView = nullptr;
    QGraphicsScene *timelineScene = nullptr;
    QPushButton *savePictureButton = nullptr;
    QPushButton *copyCsvButton = nullptr;
    QFileSystemWatcher *watcher = nullptr;
    QTimer *refreshTimer = nullptr;
    bool changeRunning = false;
};
