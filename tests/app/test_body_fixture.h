#pragma once

// What the main-window tests share: a fresh configuration for each window, the
// bundled relay on a free loopback port, and scripted device nodes on it.

#include "app/body.h"
#include "app/config.h"
#include "app/startup.h"
#include "modes/celldelegate.h"
#include "modes/channeltable.h"
#include "modes/gridview.h"
#include "sim/relay.h"
#include "stars/stars.h"
#include "tests/support/starspeer.h"
#include "util/filedialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>

#include <memory>
#include <type_traits>

namespace fixture {

inline const QStringList kKeys = {QStringLiteral("alpha-key"), QStringLiteral("beta key"),
                                  QStringLiteral("gamma")};
inline const QString kNode = QStringLiteral("kLindo");

inline QString styleOf(int r, int g, int b)
{
    return QStringLiteral("background-color: rgb(%1, %2, %3);").arg(r).arg(g).arg(b);
}

inline void resetConfig()
{
    config.keys.clear();
    config.values.clear();
    config.upperKeys.clear();
    config.upperValues.clear();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A mode file of two modes and one DEF row per "ID|Group|Driver|Ch|VALUE1|VALUE2" row.
inline QByteArray modesFileOf(const QStringList &rows, const QString &mode1 = "High",
                              const QString &mode2 = "Low")
{
    QByteArray text = QStringLiteral("MODE_NAME,,,,,,%1,%2\nDEF_ID,ID,Name,Group,Driver,Ch,m1,m2\n")
                          .arg(mode1, mode2)
                          .toUtf8();
    for (const QString &row : rows) {
        const QStringList f = row.split(u'|');
        text += QStringLiteral("DEF,%1,n%1,%2,%3,%4,%5,%6\n")
                    .arg(f.at(0), f.at(1), f.at(2), f.at(3), f.at(4), f.at(5))
                    .toUtf8();
    }
    return text;
}

// A place of the grid as the tests read it, in the grid's rows (two header rows,
// the channels, two footer rows) and columns: a strip widget (label or button), or
// a channel's cell of the table model.
struct Cell
{
    QPointer<QWidget> widget;
    QPersistentModelIndex index;
    GridView *grid = nullptr;

    Cell *operator->() { return this; }
    const Cell *operator->() const { return this; }
    explicit operator bool() const { return widget || index.isValid(); }
    bool isCell() const { return index.isValid(); }

    QString text() const
    {
        if (auto *label = qobject_cast<QLabel *>(widget.data()))
            return label->text();
        if (auto *button = qobject_cast<QPushButton *>(widget.data()))
            return button->text();
        return index.data(Qt::DisplayRole).toString();
    }
    ChannelTable::Colour colour() const
    {
        return ChannelTable::Colour(index.data(ChannelTable::ColourRole).toInt());
    }
    // A strip widget's sheet, or the sheet of the background the cell's colour role
    // gives it (as the delegate paints it).
    QString styleSheet() const
    {
        if (widget)
            return widget->styleSheet();
        const QColor colour = CellDelegate::backgroundOf(index);
        return colour.isValid() ? CellDelegate::sheetOf(colour) : QString();
    }
    QString toolTip() const
    {
        return widget ? widget->toolTip() : index.data(Qt::ToolTipRole).toString();
    }
    // The value's "Not Use" rule, and the busy flag of a current value.
    bool isInUse() const { return index.data(ChannelTable::InUseRole).toBool(); }
    bool isBusy() const { return index.data(ChannelTable::BusyRole).toBool(); }
    bool isStale() const { return index.data(ChannelTable::StaleRole).toBool(); }
    Qt::Alignment alignment() const
    {
        if (auto *label = qobject_cast<QLabel *>(widget.data()))
            return label->alignment();
        return index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    }
    // The widget that shows the place, and the place's rectangle in it.
    QWidget *shownIn(QRect *place) const
    {
        if (widget) {
            *place = widget->rect();
            return widget;
        }
        QTableView *shown = view();
        if (!shown)
            return nullptr;
        *place = shown->visualRect(index);
        return shown->viewport();
    }
    // The place as the window paints it.
    QImage image() const
    {
        QRect place;
        QWidget *shown = shownIn(&place);
        return shown ? shown->grab(place).toImage() : QImage();
    }
    // The cell takes no edit (a held to-be cell).
    bool isReadOnly() const { return !(index.flags() & Qt::ItemIsEditable); }
    QTableView *view() const { return grid ? grid->viewOf(index.column()) : nullptr; }
    // The editor open on the cell, if any: a view edits one cell at a time.
    QLineEdit *editor() const
    {
        QTableView *shown = view();
        if (!shown || shown->currentIndex() != QModelIndex(index))
            return nullptr;
        const QList<QLineEdit *> edits = shown->viewport()->findChildren<QLineEdit *>();
        for (QLineEdit *edit : edits) {
            if (!edit->isHidden())
                return edit;
        }
        return nullptr;
    }
    // Opens the cell's editor as a click on it does; null when it takes no edit.
    QLineEdit *edit() const
    {
        QTableView *shown = view();
        if (!shown)
            return nullptr;
        shown->scrollTo(index);
        shown->setFocus();
        shown->setCurrentIndex(index);
        shown->edit(index);
        return editor();
    }
};

// As the operator types into a cell and presses Return.
inline void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Into a grid cell: its editor opens, takes the text and Return; a cell that takes
// no edit takes nothing.
inline void typeInto(const Cell &cell, const QString &text)
{
    QLineEdit *edit = cell.edit();
    if (edit)
        typeInto(edit, text);
}

// One window against the relay, with its files in a temporary directory.
class Rig
{
public:
    Rig() : relay(std::make_unique<Relay>())
    {
        relay->setKeys(kKeys);
        relay->setFixedChallenge(4); // selects the second key
        relayOk = relay->listen(QHostAddress::LocalHost, 0);
        keyFile = dir.filePath(QStringLiteral("kLindo.key"));
        writeFile(keyFile, kKeys.join(u'\n').toUtf8() + '\n');
    }

    ~Rig()
    {
        body.reset();
        devices.clear();
        relay.reset();
        resetConfig();
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString journalPath() const { return path(QStringLiteral("changes.csv")); }

    QString writeModes(const QString &name, const QByteArray &bytes)
    {
        writeFile(path(name), bytes);
        return path(name);
    }

    StarsPeer *addDevice(const QString &node)
    {
        devices.push_back(std::make_unique<StarsPeer>(node, kKeys));
        StarsPeer *device = devices.back().get();
        device->connectTo(relay->serverPort());
        return device;
    }

    // Fills the configuration and builds the window; extra entries come last.
    Body *makeBody(const QString &modesFile, const QList<QPair<QString, QString>> &extra = {})
    {
        resetConfig();
        dataRoot = dir.path();
        config.addEntry(QStringLiteral("STARS_IP"), QStringLiteral("127.0.0.1"));
        config.addEntry(QStringLiteral("STARS_PORT"), QString::number(relay->serverPort()));
        config.addEntry(QStringLiteral("KEY_ON_STARS"), keyFile);
        config.addEntry(QStringLiteral("CSV_FILE_LOCATION"), dir.path());
        config.addEntry(QStringLiteral("Modes_File"), modesFile);
        bool journalGiven = false;
        for (const auto &entry : extra) {
            config.addEntry(entry.first, entry.second);
            journalGiven = journalGiven || entry.first == QLatin1String("CHANGE_JOURNAL");
        }
        // The journal stays in the test's directory, not in the working directory.
        if (!journalGiven)
            config.addEntry(QStringLiteral("CHANGE_JOURNAL"), journalPath());
        body = std::make_unique<Body>();
        stars = body->findChild<Stars *>(QStringLiteral("s_"));
        grid = body->findChild<GridView *>(QStringLiteral("ModesGrid_"));
        if (stars) {
            // The tests watch the traffic on the client's signals.
            stars->setEmitEveryMessage(true);
            sent = std::make_unique<QSignalSpy>(stars, &Stars::sendingAskToStars);
        }
        return body.get();
    }

    // The channels' rows of the grid.
    int channelCount() const { return grid && grid->table() ? grid->table()->rowCount() : 0; }
    Cell cell(int row, int column) const
    {
        Cell found;
        found.grid = grid;
        if (!grid)
            return found;
        const int channels = channelCount();
        if (row < GridView::kStripRows) {
            found.widget = grid->stripWidgetAt(false, row, column);
        } else if (row >= GridView::kStripRows + channels) {
            found.widget = grid->stripWidgetAt(true, row - GridView::kStripRows - channels, column);
        } else {
            const QModelIndex index = grid->table()->index(row - GridView::kStripRows, column);
            if (index.isValid() && CellDelegate::backgroundOf(index).isValid()) {
                found.index = index;
            }
        }
        return found;
    }
    // The grid's rows (header, channels, footer) and columns; none before a load.
    int gridColumns() const { return grid && grid->table() ? grid->table()->columnCount() : 0; }
    int gridRows() const
    {
        return gridColumns() > 0 ? 2 * GridView::kStripRows + channelCount() : 0;
    }
    // The places of the grid that hold something: strip widgets and cells.
    int gridCount() const
    {
        int count = 0;
        for (int r = 0; r < gridRows(); ++r) {
            for (int c = 0; c < gridColumns(); ++c)
                count += cell(r, c) ? 1 : 0;
        }
        return count;
    }
    Cell label(int row, int column) const { return cell(row, column); }
    Cell value(int row, int column) const { return cell(row, column); }
    QPushButton *button(int row, int column) const
    {
        return qobject_cast<QPushButton *>(cell(row, column).widget.data());
    }
    QPushButton *modeChange() const
    {
        return body->findChild<QPushButton *>(QStringLiteral("ModeChange_"));
    }

    // The lines the window wrote to the relay since it was built (or since takeSent).
    QStringList sentLines() const
    {
        QStringList lines;
        if (sent) {
            for (const QList<QVariant> &args : *sent)
                lines.append(args.at(0).toString());
        }
        return lines;
    }
    QStringList takeSent()
    {
        const QStringList lines = sentLines();
        if (sent)
            sent->clear();
        return lines;
    }
    QStringList sentSetValues() const
    {
        QStringList lines;
        for (const QString &line : sentLines()) {
            if (line.contains(QStringLiteral(" SetValue")))
                lines.append(line);
        }
        return lines;
    }

    // The messages of the log panel, without their time stamps.
    QStringList logLines() const
    {
        auto *view = body->findChild<QTextEdit *>(QStringLiteral("LogDisp"));
        QStringList lines;
        if (!view)
            return lines;
        const QStringList all = view->toPlainText().split(u'\n', Qt::SkipEmptyParts);
        for (const QString &line : all)
            lines.append(line.mid(23)); // "yy/MM/dd hh:mm:ss.zzz: "
        return lines;
    }

    // The colour of each of logLines().
    QList<QColor> logColours() const
    {
        QList<QColor> colours;
        auto *view = body->findChild<QTextEdit *>(QStringLiteral("LogDisp"));
        if (!view)
            return colours;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            if (block.text().isEmpty())
                continue;
            // The colour of the message, after its time stamp.
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + block.length() - 1);
            colours.append(cursor.charFormat().foreground().color());
        }
        return colours;
    }

    QTemporaryDir dir;
    std::unique_ptr<Relay> relay;
    bool relayOk = false;
    QString keyFile;
    std::vector<std::unique_ptr<StarsPeer>> devices;
    std::unique_ptr<Body> body;
    Stars *stars = nullptr;
    GridView *grid = nullptr;
    std::unique_ptr<QSignalSpy> sent;
};

// The first top-level widget of class T, if any.
template <class T> T *topLevel()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (auto *found = qobject_cast<T *>(widget))
            return found;
    }
    return nullptr;
}

// The window makes its file dialogs when one is first opened: opens one when missing.
template <class T> T *fileDialog(const Rig &rig)
{
    if (T *found = topLevel<T>())
        return found;
    const char *button = std::is_same_v<T, SelectLoadFileDialog> ? "LoadModeDef_" : "SaveModeDef_";
    QTest::mouseClick(rig.body->findChild<QPushButton *>(button), Qt::LeftButton);
    // With unsaved edits a load first asks; the operator goes on without saving.
    if (auto *question = rig.body->findChild<QMessageBox *>(QStringLiteral("ConfirmDiscard_"))) {
        QTest::mouseClick(question->button(QMessageBox::Discard), Qt::LeftButton);
        if (!QTest::qWaitFor([] { return topLevel<T>() != nullptr; }))
            return nullptr;
    }
    return topLevel<T>();
}

} // namespace fixture
