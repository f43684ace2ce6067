#include "modes/ledit.h"

#include "modes/panelcache.h"
#include "modes/stylesheet.h"
#include "util/updatebatch.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QStyle>
#include <QStyleOptionFrame>

// Watches a parent of cells and the widgets above it up to its window for moves and
// resizes (a scroll moves the parent inside its viewport) and wakes the quiet cells
// that come into view, before the window paints. The widgets above are watched once
// for all the parents inside them (Ancestor): a grid has a parent of cells per block,
// and a filter of each on every widget up to the window put every event of those
// widgets (a paint, a key, a move) through as many filters as the grid has blocks.
class LEdit::ViewWatch : public QObject
{
public:
    static ViewWatch *of(QWidget *container)
    {
        ViewWatch *&watch = watches()[container];
        if (!watch)
            watch = new ViewWatch(container);
        return watch;
    }

    void add(LEdit *cell) { quietCells.insert(cell); }
    void remove(LEdit *cell) { quietCells.remove(cell); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            wakeShown();
            break;
        case QEvent::ParentChange:
            watchAncestors();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    class Ancestor;

    explicit ViewWatch(QWidget *container) : QObject(container), container(container)
    {
        container->installEventFilter(this);
        watchAncestors();
    }

    ~ViewWatch() override;

    static QHash<const QWidget *, ViewWatch *> &watches()
    {
        static QHash<const QWidget *, ViewWatch *> all;
        return all;
    }

    void watchAncestors();
    void leaveAncestors();

    // The part of widget that its ancestors leave in view, in its coordinates.
    static QRect shownRectOf(const QWidget *widget)
    {
        QRect clip = widget->rect();
        QPoint origin;
        for (const QWidget *w = widget; !w->isWindow() && w->parentWidget();) {
            origin -= w->pos();
            w = w->parentWidget();
            clip &= QRect(origin, w->size());
        }
        return clip;
    }

    bool hasQuietCells() const { return !quietCells.isEmpty(); }

    void wakeShown()
    {
        if (quietCells.isEmpty() || !container->isVisible())
            return;
        const QRect shown = shownRectOf(container);
        if (shown.isEmpty())
            return;
        const QList<LEdit *> cells(quietCells.cbegin(), quietCells.cend());
        for (LEdit *cell : cells) {
            if (cell->isVisible() && cell->geometry().intersects(shown))
                cell->wake();
        }
    }

    QWidget *container;
    QList<QPointer<Ancestor>> ancestors;
    QSet<LEdit *> quietCells;
};

// One widget above parents of cells, watched for all of them.
class LEdit::ViewWatch::Ancestor : public QObject
{
public:
    static Ancestor *of(QWidget *widget)
    {
        Ancestor *&ancestor = all()[widget];
        if (!ancestor)
            ancestor = new Ancestor(widget);
        return ancestor;
    }

    void add(ViewWatch *watch) { watches.append(watch); }
    // Left with no watch, it stays until its widget goes: the blocks of the next
    // grid loaded there find it again.
    void remove(ViewWatch *watch) { watches.removeOne(watch); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show: {
            // Only the parents of quiet cells that lie in the part of their own parent in
            // view, which a grid's blocks share: a scroll brings two or three of them in.
            QList<QPointer<ViewWatch>> shown;
            const QWidget *parent = nullptr;
            QRect parentShown;
            for (ViewWatch *watch : std::as_const(watches)) {
                if (!watch->hasQuietCells())
                    continue;
                const QWidget *above = watch->container->parentWidget();
                if (above && above != parent) {
                    parent = above;
                    parentShown = shownRectOf(above);
                }
                if (!above || watch->container->geometry().intersects(parentShown))
                    shown.append(watch);
            }
            // A cell woken may take a watch with it (its row deleted by a slot).
            for (const QPointer<ViewWatch> &watch : std::as_const(shown)) {
                if (watch)
                    watch->wakeShown();
            }
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    explicit Ancestor(QWidget *widget) : QObject(widget), widget(widget)
    {
        widget->installEventFilter(this);
    }
    ~Ancestor() override { all().remove(widget); }

    static QHash<const QWidget *, Ancestor *> &all()
    {
        static QHash<const QWidget *, Ancestor *> ancestors;
        return ancestors;
    }

    QWidget *widget;
    QList<ViewWatch *> watches;
};

LEdit::ViewWatch::~ViewWatch()
{
    watches().remove(container);
    leaveAncestors();
    for (LEdit *cell : std::as_const(quietCells)) {
        cell->quiet = false;
        cell->takePendingText();
        // Not from the destructor of the cell's parent: once it is gone.
        QMetaObject::invokeMethod(
            cell, [cell] { Q_EMIT cell->woken(); }, Qt::QueuedConnection);
        if (cell->styleWhenShown) {
            // Only a cell that outlives its parent gets here: let it take its
            // sheet once the parent is gone (it is dropped if the cell goes too).
            cell->styleWhenShown = false;
            QMetaObject::invokeMethod(
                cell, [cell, sheet = cell->pendingSheet] { cell->restyle(sheet); },
                Qt::QueuedConnection);
        }
    }
}

void LEdit::ViewWatch::leaveAncestors()
{
    for (const QPointer<Ancestor> &ancestor : std::as_const(ancestors)) {
        if (ancestor)
            ancestor->remove(this);
    }
    ancestors.clear();
}

void LEdit::ViewWatch::watchAncestors()
{
    leaveAncestors();
    for (QWidget *w = container->isWindow() ? nullptr : container->parentWidget(); w;
         w = w->isWindow() ? nullptr : w->parentWidget()) {
        Ancestor *ancestor = Ancestor::of(w);
        ancestor->add(this);
        ancestors.append(ancestor);
    }
}

LEdit::LEdit(double value, const QString &styleSheet, QWidget *parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    applyStyleSheet(this, styleSheet);
    QLineEdit::setText(QString::number(value, 'g', 6));
}

LEdit::LEdit(NoText, const QString &styleSheet) : QLineEdit(nullptr)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    applyStyleSheet(this, styleSheet);
}

LEdit::~LEdit()
{
    if (quiet && watch)
        watch->remove(this);
}

void LEdit::restyle(const QString &styleSheet)
{
    // Most recolourings repeat the colour shown (a new value leaves most modes as
    // they were); these return before anything costlier than a comparison. A cell
    // with the focus paints its own sheet, so what it shows is that sheet too.
    if (shows(styleSheet))
        return;
    if (pendingStyle || styleWhenShown) {
        pendingSheet = styleSheet;
        return;
    }
    // A new background colour needs no new style sheet: the cell paints it itself
    // (paintEvent), which spares the polish, some 50 us a cell. A cell being edited
    // paints as a line edit, with its own sheet.
    if (QApplication::focusWidget() != this && isBackgroundOnly(styleSheet) &&
        isBackgroundOnly(QWidget::styleSheet()) && testAttribute(Qt::WA_WState_Polished)) {
        prepareChange();
        paintedSheet = styleSheet == QWidget::styleSheet() ? QString() : styleSheet;
        update();
        return;
    }
    if (isVisible() && parentWidget() && !isOnScreen()) {
        styleWhenShown = true;
        pendingSheet = styleSheet;
        if (!quiet)
            goQuiet();
        return;
    }
    if (UpdateBatch::isOpen()) {
        // A burst of messages may recolour this cell many times: only the last counts.
        pendingStyle = true;
        pendingSheet = styleSheet;
        UpdateBatch::atEnd(this, [this] {
            pendingStyle = false;
            applyStyle(pendingSheet);
        });
        return;
    }
    applyStyle(styleSheet);
}

const QString *LEdit::sheetShownInstead() const
{
    if (pendingStyle || styleWhenShown)
        return &pendingSheet;
    return paintedSheet.isEmpty() ? nullptr : &paintedSheet;
}

bool LEdit::shows(const QString &styleSheet) const
{
    // As shownStyleSheet() == styleSheet, without a copy of the sheet: a new value
    // asks each of a channel's mode cells.
    const QString *own = sheetShownInstead();
    return own ? *own == styleSheet : QWidget::styleSheet() == styleSheet;
}

QString LEdit::shownStyleSheet() const
{
    const QString *own = sheetShownInstead();
    return own ? *own : QWidget::styleSheet();
}

void LEdit::applyStyle(const QString &styleSheet)
{
    paintedSheet.clear();
    const QString before = QWidget::styleSheet();
    if (before == styleSheet)
        return;
    prepareChange();
    // A background colour does not change the cell's size. Before the first
    // polish there is no layout to spare anyway.
    restyling = testAttribute(Qt::WA_WState_Polished) && isBackgroundOnly(before) &&
                isBackgroundOnly(styleSheet);
    setStyleSheet(styleSheet);
    restyling = false;
}

bool LEdit::isBackgroundOnly(const QString &styleSheet)
{
    static const QString property = QStringLiteral("background-color:");
    return styleSheet.startsWith(property) && styleSheet.endsWith(u';') &&
           styleSheet.count(u';') == 1 && !styleSheet.contains(u'{');
}

void LEdit::prepareChange()
{
    // A hidden cell is not painted at all; a cell without a parent has no view to leave.
    if (!isVisible() || !parentWidget())
        return;
    const bool onScreen = isOnScreen();
    if (onScreen && quiet)
        wake();
    else if (!onScreen && !quiet)
        goQuiet();
}

bool LEdit::isOnScreen() const
{
    QRect clip = rect();
    QPoint origin; // of the ancestor w, in this cell's coordinates
    for (const QWidget *w = this; !w->isWindow() && w->parentWidget();) {
        origin -= w->pos();
        w = w->parentWidget();
        clip &= QRect(origin, w->size());
        if (clip.isEmpty())
            return false;
    }
    return true;
}

void LEdit::goQuiet()
{
    watch = ViewWatch::of(parentWidget());
    watch->add(this);
    quiet = true;
    setUpdatesEnabled(false);
}

void LEdit::wake()
{
    if (watch)
        watch->remove(this);
    quiet = false;
    takePendingText();
    if (styleWhenShown) {
        styleWhenShown = false;
        applyStyle(pendingSheet);
    }
    // Asks for a repaint of the whole cell, which shows what changed meanwhile.
    setUpdatesEnabled(true);
    Q_EMIT woken();
}

void LEdit::showText(const QString &text)
{
    if (textWhenShown) {
        pendingText = text.left(maxLength());
        return;
    }
    // Setting the same text again lays it out anew for nothing (a busy report
    // sets the present text once more only to recolour the cell).
    if (QLineEdit::text() == text)
        return;
    // Not for a cell being edited, one whose mask may change the text, or one that
    // an assistive tool may read: they read the line edit itself.
    if (quiet && QApplication::focusWidget() != this && inputMask().isEmpty() &&
        !QAccessible::isActive()) {
        textWhenShown = true;
        // As the line edit would keep it.
        pendingText = text.left(maxLength());
        return;
    }
    QLineEdit::setText(text);
}

void LEdit::takePendingText()
{
    if (!textWhenShown)
        return;
    textWhenShown = false;
    const QString text = std::exchange(pendingText, QString());
    if (QLineEdit::text() != text)
        QLineEdit::setText(text);
}

bool LEdit::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        // A new layout may move the cell into view.
        if (quiet && isOnScreen())
            wake();
        break;
    case QEvent::ParentChange:
        if (quiet)
            wake();
        break;
    case QEvent::FocusIn:
        takePendingText();
        // Edited, the line edit paints the cell, from the cell's own sheet.
        if (!paintedSheet.isEmpty())
            applyStyle(paintedSheet);
        break;
    case QEvent::StyleChange:
        // Only the background colour changed: the cell needs painting, the grid
        // no new layout.
        if (restyling && echoMode() == Normal) {
            update();
            return true;
        }
        break;
    default:
        break;
    }
    return QLineEdit::event(event);
}

namespace {

QHash<QString, QLineEdit *> *prototypes = nullptr;

void deletePrototypes()
{
    qDeleteAll(*prototypes);
    delete prototypes;
    prototypes = nullptr;
}

// A line edit that is never shown and holds sheet, to paint the panel of a cell
// that paints a colour of its own: the style draws a panel by its widget's sheet.
QLineEdit *prototypeFor(const QString &sheet)
{
    if (!prototypes) {
        prototypes = new QHash<QString, QLineEdit *>;
        // Before the application takes the widgets down.
        qAddPostRoutine(deletePrototypes);
    }
    QLineEdit *&prototype = (*prototypes)[sheet];
    if (!prototype) {
        prototype = new QLineEdit;
        prototype->setAttribute(Qt::WA_DontShowOnScreen);
        prototype->setStyleSheet(sheet);
        prototype->ensurePolished();
    }
    return prototype;
}

// What a cell's frame width and contents rectangle depend on, under a background-only
// sheet: the style under the sheet among them.
struct PanelShape
{
    QString sheet;
    QRect rect;
    bool frame;
    Qt::LayoutDirection direction;
    const QStyle *base;
    bool operator==(const PanelShape &o) const
    {
        return rect == o.rect && frame == o.frame && direction == o.direction && base == o.base &&
               sheet == o.sheet;
    }
};

size_t qHash(const PanelShape &key, size_t seed = 0)
{
    return qHashMulti(seed, key.sheet, key.rect.x(), key.rect.y(), key.rect.width(),
                      key.rect.height(), key.frame, int(key.direction), key.base);
}

struct PanelMetrics
{
    int lineWidth;
    QRect contents;
};

} // namespace

void LEdit::initPanelOption(QStyleOptionFrame *option, QRect *contents) const
{
    // The frame's width and the contents come from the cell's sheet, which looks for
    // its rules for the cell at each question (some 4 us a paint, more than the rest
    // of it). A background-only sheet, with none above it (the application's, a
    // parent's), gives the same ones to every cell of a size: they are asked once.
    const QString &sheet = QWidget::styleSheet();
    bool alone =
        isBackgroundOnly(sheet) && qApp->styleSheet().isEmpty() && !testAttribute(Qt::WA_SetStyle);
    for (const QWidget *w = parentWidget(); alone && w; w = w->parentWidget())
        alone = w->styleSheet().isEmpty();
    static QHash<PanelShape, PanelMetrics> known;
    const PanelShape key{sheet, contentsRect(), hasFrame(), layoutDirection(),
                         QApplication::style()};
    if (alone) {
        const auto found = known.constFind(key);
        if (found != known.cend()) {
            // As QLineEdit::initStyleOption(), with the frame's width known.
            option->initFrom(this);
            option->rect = key.rect;
            option->lineWidth = found->lineWidth;
            option->midLineWidth = 0;
            option->state |= QStyle::State_Sunken;
            if (isReadOnly())
                option->state |= QStyle::State_ReadOnly;
            option->features = QStyleOptionFrame::None;
            *contents = found->contents;
            return;
        }
    }
    initStyleOption(option);
    *contents = style()->subElementRect(QStyle::SE_LineEditContents, option, this);
    if (alone) {
        if (known.size() >= 1024)
            known.clear();
        known.insert(key, {option->lineWidth, *contents});
    }
}

void LEdit::setTextColour(const QColor &colour)
{
    if (colour == ownTextColour)
        return;
    ownTextColour = colour;
    // Also for the line edit's own painting, while the cell is edited.
    QPalette shades = palette();
    shades.setColor(QPalette::Text,
                    colour.isValid() ? colour : QApplication::palette(this).color(QPalette::Text));
    setPalette(shades);
    update();
}

QColor LEdit::textColour() const
{
    return ownTextColour.isValid() ? ownTextColour : palette().text().color();
}

void LEdit::paintEvent(QPaintEvent *event)
{
    // Being edited (a cursor, a selection, an input method), or a text wider than
    // the cell, which the line edit scrolls: it paints itself, from its own sheet.
    const QString shown = displayText();
    QStyleOptionFrame panel;
    QRect contents;
    initPanelOption(&panel, &contents);
    // As the line edit places its text: 2 pixels in from the sides, centred in height.
    constexpr int kHorizontalMargin = 2;
    const QFontMetrics fm = fontMetrics();
    const bool oneLine = !shown.contains(u'\n');
    const ShapedText *shaped = oneLine ? &shapedText(shown, font()) : nullptr;
    const int textHeight =
        std::max(shaped ? shaped->height : fm.boundingRect(shown).height(), fm.height());
    const int top = contents.y() + (contents.height() - textHeight + 1) / 2;
    const QRect line(contents.x() + kHorizontalMargin, top,
                     contents.width() - 2 * kHorizontalMargin, textHeight);
    const int used = (shaped ? shaped->advance : fm.horizontalAdvance(shown)) + 1;
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    if (QApplication::focusWidget() == this || hasSelectedText() || !hasFrame() ||
        echoMode() != Normal || !placeholderText().isEmpty() || !textMargins().isNull() ||
        used > line.width() || !(align & (Qt::AlignRight | Qt::AlignLeft))) {
        if (!paintedSheet.isEmpty()) {
            // Not while painting: the sheet is taken next, and painted then.
            QMetaObject::invokeMethod(
                this, [this] { applyStyle(shownStyleSheet()); }, Qt::QueuedConnection);
        }
        QLineEdit::paintEvent(event);
        return;
    }

    const QString &sheet = paintedSheet.isEmpty() ? QWidget::styleSheet() : paintedSheet;
    const QWidget *owner = paintedSheet.isEmpty() ? this : prototypeFor(sheet);
    if (owner != this) {
        // The frame's shades come from the palette that the sheet gives its widget.
        const QPalette::ColorGroup group = panel.palette.currentColorGroup();
        panel.palette = owner->palette();
        panel.palette.setCurrentColorGroup(group);
    }
    const QPixmap &cached = cachedPanel(
        {&staticMetaObject, sheet, size(), int(panel.state), paletteDigest(panel.palette),
         devicePixelRatioF(), QString(), 0},
        [&](QPainter &painter) {
            owner->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, owner);
        });
    QPainter painter(this);
    painter.drawPixmap(0, 0, cached);
    painter.setClipRect(contents);
    painter.setPen(textColour());
    const int hscroll = align & Qt::AlignRight ? used - line.width() + 1 : 0;
    const QPoint baseline(line.x() - hscroll, line.y() + fm.ascent());
    if (shaped && shaped->drawStatic)
        painter.drawStaticText(baseline - QPointF(0, QFontMetricsF(font()).ascent()), shaped->text);
    else
        painter.drawText(baseline, shown);
}
