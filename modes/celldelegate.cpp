/*
 * Paints the channel table's cells from the look of hidden prototype widgets, one line edit and
 * one label for each colour, instead of giving every cell a widget. paint() reads colour, text and
 * flags from the index and hands over to paintValue() or paintLabel(), which draw a cached panel
 * picture first, then the text over it. The prototypes are shared by painting and measuring, so
 * each use must set the enabled state and size it depends on beforehand. Editing works on real
 * line edits instead: they are recorded with their column when created, filled once, and written
 * back only if modified.
 */
#include "modes/celldelegate.h"

#include "modes/channeltable.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>

namespace {

// Stale values are shown in this grey until the channel's next value.
const QColor kStaleText(128, 128, 128);

// A line edit whose panel option can be asked for a rectangle of any size.
class EditProto : public QLineEdit
{
public:
    // initStyleOption() is protected in QLineEdit; this makes it callable on a prototype from the
    // delegate.
    void panelOption(QStyleOptionFrame *option) const { initStyleOption(option); }
};

// As the line edit places its text: 2 pixels in from the sides.
constexpr int kHorizontalMargin = 2;
// Pictures of panels kept; a grid has a few colours and a few column widths.
constexpr qsizetype kMaxPanels = 512;
// Label sizes kept, by colour and text.
constexpr qsizetype kMaxLabelHints = 8192;

// The text as a line edit shows it: control characters and line or paragraph
// separators as spaces.
QString lineEditText(const QString &text)
{
    QString shown = text;
    // Characters are replaced one for one, so the length stays the same. A tab (0x09) is kept,
    // while "1\n2" becomes "1 2".
    for (QChar &c : shown) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != 0x09) || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter)
            c = QChar(0x20);
    }
    return shown;
}

} // namespace

// A label that paints its background and frame at the size it is given.
class CellDelegate::LabelProto : public QLabel
{
public:
    // Draws background and frame only. The text that sizeHint() leaves in the shared label is not
    // drawn, so it cannot get into a cached picture.
    void paintPanel(QPainter *painter)
    {
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, painter, this);
        drawFrame(painter);
    }
};

CellDelegate::CellDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

CellDelegate::~CellDelegate() = default;

// Alpha is left out, which matches the prototype hashes: their key is colour.rgb(), so colours
// that differ only in alpha share one prototype.
QString CellDelegate::sheetOf(const QColor &colour)
{
    return QStringLiteral("background-color: rgb(%1, %2, %3);")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue());
}

// The hash owns the prototype and keeps it for later calls; callers must not delete it. Every
// entry is created as an EditProto, and the static_casts in panel() and paintValue() rely on that.
QLineEdit *CellDelegate::editProto(const QColor &colour) const
{
    // A new colour gets an empty pointer here, which the block below fills through the reference.
    std::shared_ptr<QLineEdit> &proto = edits[colour.rgb()];
    if (!proto) {
        proto = std::make_shared<EditProto>();
        proto->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        proto->setStyleSheet(sheetOf(colour));
        // The prototype is never shown, so nothing else would apply the style sheet before its
        // font, palette and metrics are read.
        proto->ensurePolished();
    }
    return proto.get();
}

CellDelegate::LabelProto *CellDelegate::labelProto(const QColor &colour) const
{
    std::shared_ptr<LabelProto> &proto = labels[colour.rgb()];
    if (!proto) {
        proto = std::make_shared<LabelProto>();
        proto->setAlignment(Qt::AlignCenter);
        proto->setFrameShape(QFrame::StyledPanel);
        proto->setStyleSheet(sheetOf(colour));
        proto->ensurePolished();
    }
    return proto.get();
}

// The returned reference points into the hash and may dangle after the next call, which can insert
// or clear. Callers draw from it at once.
const QPixmap &CellDelegate::panel(bool value, const QColor &colour, const QSize &size,
                                   bool enabled, qreal ratio) const
{
    // For example, an enabled value cell of rgb(240, 240, 240) at 80x20 and ratio 1 has the key "v
    // 4293980400 80x20 1 1". Anything new that alters the panel's look must be added here, or
    // cells would share a wrong picture.
    const QString key = QStringLiteral("%1 %2 %3x%4 %5 %6")
                            .arg(value ? 'v' : 'l')
                            .arg(colour.rgb())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(enabled ? 1 : 0)
                            .arg(ratio);
    const auto found = panels.constFind(key);
    if (found != panels.cend())
        return *found;
    if (panels.size() >= kMaxPanels)
        panels.clear();
    // The pixmap is sized in device pixels: an 80x20 cell at ratio 1.5 takes 120x30. With the
    // ratio set on it, the painter below still works in 80x20 coordinates.
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined; parts the style leaves unpainted must stay see-through.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    if (value) {
        auto *proto = static_cast<EditProto *>(editProto(colour));
        // State and size come before panelOption(), which copies them from the widget into the
        // option.
        proto->setEnabled(enabled);
        proto->resize(size);
        QStyleOptionFrame option;
        proto->panelOption(&option);
        option.rect = QRect(QPoint(), size);
        proto->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, proto);
    } else {
        LabelProto *proto = labelProto(colour);
        proto->setEnabled(enabled);
        proto->resize(size);
        proto->paintPanel(&painter);
    }
    painter.end();
    return *panels.insert(key, picture);
}

void CellDelegate::paintValue(QPainter *painter, const QRect &rect, const QString &text,
                              const QColor &background, const QColor &textColour,
                              bool enabled) const
{
    auto *proto = static_cast<EditProto *>(editProto(background));
    // Set here as well as in panel(), which touches the prototype only when the picture is not
    // cached yet.
    proto->setEnabled(enabled);
    proto->resize(rect.size());
    QStyleOptionFrame option;
    proto->panelOption(&option);
    option.rect = QRect(QPoint(), rect.size());
    const QRect contents =
        proto->style()->subElementRect(QStyle::SE_LineEditContents, &option, proto);
    painter->drawPixmap(rect.topLeft(), panel(true, background, rect.size(), enabled,
                                              painter->device()->devicePixelRatioF()));
    // Laid out and placed as the line edit lays out and places its text: one line
    // of a QTextLayout (which takes other fonts' glyphs where the cell's font has
    // none), centred in height by the taller of the font and the text's glyphs,
    // the baseline kept where the cell's font puts it, the end 2 pixels in from the
    // right. A text wider than the cell shows its end, as a line edit given the
    // text does with its cursor there.
    const QString shown = lineEditText(text);
    const QFontMetrics fm = proto->fontMetrics();
    QTextLayout layout(shown, proto->font());
    QTextOption textOption = layout.textOption();
    textOption.setTextDirection(proto->layoutDirection());
    textOption.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(textOption);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const int lineHeight = std::max(fm.boundingRect(shown).height(), fm.height());
    // The added 1 rounds an odd remainder up: a 16 pixel line in 21 pixels of contents starts 3
    // down, in 20 pixels 2 down.
    const int top = contents.y() + (contents.height() - lineHeight + 1) / 2;
    const int lineWidth = contents.width() - 2 * kHorizontalMargin;
    const int used = qRound(line.naturalTextWidth()) + 1;
    const int cursor = qRound(line.cursorToX(int(shown.size())));
    // With contents 60 wide, lineWidth is 56. A text 30 wide has used = 31 and hscroll = -24, so
    // it starts at 2 + 24 = 26 and is pushed to the right. A text 100 wide has used = 101 and
    // hscroll = 100 - 56 + 1 = 45, so it starts at -43 and its beginning is clipped.
    const int hscroll = used <= lineWidth ? used - lineWidth + 1 : cursor - lineWidth + 1;
    // When a substitute font makes the line's ascent 14 against the cell font's 12, the origin
    // moves up by 2, which keeps the baseline in place.
    const QPoint origin(contents.x() + kHorizontalMargin - hscroll,
                        top - (qRound(line.ascent()) - fm.ascent()));
    painter->save();
    painter->translate(rect.topLeft());
    // Keeps a long text off the frame; intersecting preserves the clip the view has already set.
    painter->setClipRect(contents, Qt::IntersectClip);
    // An invalid textColour asks for the prototype's own text colour in its enabled or disabled
    // group.
    QColor pen = textColour;
    if (!pen.isValid())
        pen =
            proto->palette().color(enabled ? QPalette::Normal : QPalette::Disabled, QPalette::Text);
    painter->setPen(pen);
    layout.draw(painter, origin, {}, contents);
    painter->restore();
}

void CellDelegate::paintLabel(QPainter *painter, const QRect &rect, const QString &text,
                              const QColor &background, bool enabled) const
{
    LabelProto *proto = labelProto(background);
    proto->setEnabled(enabled);
    // contentsRect() below depends on this size, and panel() does not set it when the picture is
    // cached.
    proto->resize(rect.size());
    painter->drawPixmap(rect.topLeft(), panel(false, background, rect.size(), enabled,
                                              painter->device()->devicePixelRatioF()));
    painter->save();
    painter->translate(rect.topLeft());
    painter->setFont(proto->font());
    proto->style()->drawItemText(painter, proto->contentsRect(), int(Qt::AlignCenter),
                                 proto->palette(), enabled, text, proto->foregroundRole());
    painter->restore();
}

// An rgb value of 0 marks an index without a cell and gives an invalid colour, which callers test
// with isValid().
QColor CellDelegate::backgroundOf(const QModelIndex &index)
{
    const quint32 rgb =
        ChannelTable::rgbOf(ChannelTable::Colour(index.data(ChannelTable::ColourRole).toInt()));
    return rgb ? QColor::fromRgb(rgb) : QColor();
}

void CellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    const QColor background = backgroundOf(index);
    if (!background.isValid())
        return;
    // An item rect of 80x24 leaves 79x23 to paint; one only 1 pixel wide or high leaves nothing.
    const QRect rect = cellRect(option.rect);
    if (rect.isEmpty())
        return;
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool enabled = option.state & QStyle::State_Enabled;
    if (index.data(ChannelTable::ValueCellRole).toBool())
        paintValue(painter, rect, text, background,
                   index.data(ChannelTable::StaleRole).toBool() ? kStaleText : QColor(), enabled);
    else
        paintLabel(painter, rect, text, background, enabled);
    if (index.flags() & Qt::ItemIsUserCheckable)
        paintCheck(painter, rect, index, option);
}

void CellDelegate::paintCheck(QPainter *painter, const QRect &rect, const QModelIndex &index,
                              const QStyleOptionViewItem &option) const
{
    LabelProto *proto = labelProto(backgroundOf(index));
    QStyleOptionViewItem check = option;
    check.features |= QStyleOptionViewItem::HasCheckIndicator;
    const int size = proto->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, proto);
    check.rect = QRect(0, 0, size, size);
    check.rect.moveCenter(rect.center());
    const auto state = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    // The option arrives with the view's own state bits; the three check bits are cleared so that
    // exactly one is set below. The enabled bit is kept.
    check.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange);
    check.state |= state == Qt::Checked     ? QStyle::State_On
                   : state == Qt::Unchecked ? QStyle::State_Off
                                            : QStyle::State_NoChange;
    proto->style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, proto);
}

bool CellDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                               const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const Qt::ItemFlags itemFlags = index.flags();
    if (!(itemFlags & Qt::ItemIsUserCheckable))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (!(itemFlags & Qt::ItemIsEnabled))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The release toggles; a double click is two toggles, as with any check box.
        return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A press on the cell that is released outside it does not toggle.
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
            return false;
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    // A partially checked cell counts as not ticked, so it goes to Checked.
    const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

QSize CellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return sizeHint(QFontMetrics(option.font), index);
}

// Both branches add 1x1 for the gap that cellRect() takes off again. A cell without a colour is
// measured with a stand-by background, so it still gets a usable size.
QSize CellDelegate::sizeHint(const QFontMetrics &fm, const QModelIndex &index) const
{
    QColor background = backgroundOf(index);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (index.data(ChannelTable::ValueCellRole).toBool()) {
        if (!background.isValid())
            background = QColor(240, 240, 240);
        // A line edit's hints do not depend on its text: measured once per colour.
        QSize &least = editHints[background.rgb()];
        // A colour not seen before yields a default QSize, which is empty and so triggers the
        // measurement.
        if (least.isEmpty()) {
            QLineEdit *proto = editProto(background);
            least = QSize(proto->minimumSizeHint().width(), proto->sizeHint().height());
        }
        // A text 50 wide needs 50 + 4 + 8 = 62; with a least size of 40x22 the hint becomes 63x23.
        const int width = fm.horizontalAdvance(text) + 2 * kHorizontalMargin + 8;
        return QSize(std::max(least.width(), width), least.height()) + QSize(1, 1);
    }
    if (!background.isValid())
        background = QColor(240, 240, 224);
    // Columns are fitted to many rows whose labels repeat (groups, drivers): each
    // text of a colour is measured by the label once.
    const QString key = QString::number(background.rgb()) + u' ' + text;
    const auto found = labelHints.constFind(key);
    if (found != labelHints.cend())
        return *found;
    if (labelHints.size() >= kMaxLabelHints)
        labelHints.clear();
    LabelProto *proto = labelProto(background);
    proto->setText(text);
    return *labelHints.insert(key, proto->sizeHint() + QSize(1, 1));
}

QWidget *CellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                    const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QColor background = backgroundOf(index);
    if (background.isValid())
        editor->setStyleSheet(sheetOf(background));
    // Editors already destroyed leave null pointers behind; they are dropped here so that the list
    // does not grow with each edit.
    openEditors.removeIf([](const QPair<QPointer<QLineEdit>, int> &e) { return !e.first; });
    openEditors.append({editor, index.column()});
    return editor;
}

void CellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit)
        return;
    // Once: a model that changes under an open editor does not take its text away.
    if (edit->property("quarvelFilled").toBool())
        return;
    // The mark lives on the editor itself, so a newly created editor is filled afresh.
    edit->setProperty("quarvelFilled", true);
    edit->setText(index.data(Qt::EditRole).toString());
    edit->setModified(false);
    if (!(index.flags() & Qt::ItemIsEditable))
        edit->setReadOnly(true);
}

void CellDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    // A text typed before its column was held is not written while the editor is read-only. It
    // keeps its modified flag, so a commit after the release can still write it.
    if (!edit || !edit->isModified() || edit->isReadOnly())
        return;
    model->setData(index, edit->text(), Qt::EditRole);
    // Stops a second commit of the same editor, such as one on closing after Return, from writing
    // the value again.
    edit->setModified(false);
}

void CellDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                        const QModelIndex &) const
{
    editor->setGeometry(cellRect(option.rect));
}

void CellDelegate::holdColumn(int column, bool held)
{
    // Must come before the loop, which dereferences every remaining pointer.
    openEditors.removeIf([](const QPair<QPointer<QLineEdit>, int> &e) { return !e.first; });
    for (const auto &entry : std::as_const(openEditors)) {
        if (entry.second == column)
            entry.first->setReadOnly(held);
    }
}

bool CellDelegate::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        auto *editor = qobject_cast<QLineEdit *>(object);
        if (editor && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // Commit comes before close, since closing may dispose of the editor whose text
            // setModelData() reads. Returning true keeps the key from the line edit and from the
            // base class, which would otherwise handle it too.
            Q_EMIT commitData(editor);
            Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
