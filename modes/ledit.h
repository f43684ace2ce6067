#pragma once

// A right-aligned line edit with a background style sheet: the base of every
// value cell of the mode grid.
//
// A grid holds thousands of cells, and a new style sheet is the dearest change of
// a cell (Qt polishes it anew, some 40 us). So a cell that is scrolled out of view
// takes its changes without asking for a repaint and keeps a new sheet until it
// comes into view, when it takes the sheet before it is painted; and a new
// background colour, which cannot change the cell's size, is taken without asking
// the grid for a new layout. A new text out of view waits in the same way: text()
// returns it at once.

#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QString>

class QStyleOptionFrame;

class LEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit LEdit(
        double value = 0,
        const QString &styleSheet = QStringLiteral("background-color: rgb(240, 240, 240);"),
        QWidget *parent = nullptr);
    ~LEdit() override;

    // Sets the style sheet unless the cell has it already. Inside an UpdateBatch the
    // sheet is applied when the batch ends, and only the last one of the batch.
    // Out of view, the sheet is applied as soon as the cell comes into view.
    void restyle(const QString &styleSheet);
    // The sheet the cell shows: the last one given, whether applied yet or not.
    QString shownStyleSheet() const;
    // The same: a cell's colour is its sheet as shown, whether the cell paints it
    // itself or holds it as its widget's sheet.
    QString styleSheet() const { return shownStyleSheet(); }
    // The cell's text: the last one given, whether the line edit holds it yet or not.
    QString text() const { return textWhenShown ? pendingText : QLineEdit::text(); }
    // Out of view, the cell holds back its repaints; woken() tells when it comes into
    // view again, before it is painted.
    bool isQuiet() const { return quiet; }
    // The colour of the text; invalid: the palette's.
    void setTextColour(const QColor &colour);
    QColor textColour() const;

Q_SIGNALS:
    void woken();

protected:
    // For cells that set their own text at once: without laying out a text first.
    struct NoText
    {
    };
    LEdit(NoText, const QString &styleSheet);

    bool event(QEvent *event) override;
    // Paints as the line edit does, but for a cell not being edited, its panel
    // (frame and background, the same for every cell of one colour and size) comes
    // from a cache: the style sheet's panel costs some 50 us a cell, and a page of
    // the grid holds hundreds of cells. A colour given as a background-only sheet
    // is painted so, without becoming the widget's sheet.
    void paintEvent(QPaintEvent *event) override;
    // The style option of the line edit's panel, as initStyleOption() gives it, and
    // the rectangle of its contents.
    void initPanelOption(QStyleOptionFrame *option, QRect *contents) const;
    // To be called before the cell's text or colour changes.
    void prepareChange();
    // Sets the line edit's text, after prepareChange. Out of view, the text is
    // taken when the cell comes into view: the line edit lays out every new text
    // (some 20 us), and a mode change gives a thousand cells a new value.
    void showText(const QString &text);

private:
    class ViewWatch;

    void applyStyle(const QString &styleSheet);
    // The sheet shown when it is not the widget's own: one waiting to be applied, or
    // a colour the cell paints itself. Null when the widget's sheet is shown.
    const QString *sheetShownInstead() const;
    bool shows(const QString &styleSheet) const;
    bool isOnScreen() const;
    void goQuiet();
    void wake();
    void takePendingText();
    // A sheet of the one declaration "background-color: ...;".
    static bool isBackgroundOnly(const QString &styleSheet);

    // Repaint requests held back while out of view; the watch of the parent
    // wakes the cell when a scroll or resize brings it into view.
    bool quiet = false;
    QPointer<ViewWatch> watch;
    bool restyling = false;
    // pendingSheet waits for the end of an UpdateBatch (pendingStyle), or for the
    // cell to come into view (styleWhenShown).
    bool pendingStyle = false;
    bool styleWhenShown = false;
    QString pendingSheet;
    // A text for the line edit that waits for the cell to come into view or to
    // get the focus.
    bool textWhenShown = false;
    QString pendingText;
    // A background colour the cell paints itself over its widget's sheet; empty
    // when the widget's sheet is what it shows.
    QString paintedSheet;
    QColor ownTextColour;
};
