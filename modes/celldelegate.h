#pragma once

// Paints the cells of the channel table as the grid's cells look: a value cell
// (current, to-be, mode) as a right-aligned line edit, a fixed text (ID, name,
// group, driver, channel) as a centred label with a styled frame, each with the
// background of its colour role given as the widget's style sheet; a checkable
// cell (the Use column) as such a label with a check box in its middle, toggled by
// a click anywhere on it or by the space key. A line edit is made only while a cell
// is edited.

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>

class QFontMetrics;
class QLabel;
class QLineEdit;

class CellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CellDelegate(QObject *parent = nullptr);
    ~CellDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The same, with the font's metrics made once for many cells (a fit of the columns).
    QSize sizeHint(const QFontMetrics &fm, const QModelIndex &index) const;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // Only a text the operator changed is given to the model.
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The open editors of column turn read-only while held (a change holds its
    // targets), and editable again when let go.
    void holdColumn(int column, bool held);

    // The background of a cell, by its colour role; invalid where there is no cell.
    static QColor backgroundOf(const QModelIndex &index);
    // The style sheet that gives a cell its background.
    static QString sheetOf(const QColor &colour);
    // Paints a value cell or a label of text and background into rect.
    void paintValue(QPainter *painter, const QRect &rect, const QString &text,
                    const QColor &background, const QColor &textColour, bool enabled) const;
    void paintLabel(QPainter *painter, const QRect &rect, const QString &text,
                    const QColor &background, bool enabled) const;
    // Paints the check box of a checkable cell in the middle of rect.
    void paintCheck(QPainter *painter, const QRect &rect, const QModelIndex &index,
                    const QStyleOptionViewItem &option) const;

    // The cell rect within the item rect: the grid keeps 1 pixel between cells.
    static QRect cellRect(const QRect &itemRect) { return itemRect.adjusted(0, 0, -1, -1); }

protected:
    // Return takes the typed value at once, as a line edit's editingFinished does,
    // not when the event loop next runs.
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    class LabelProto;
    QLineEdit *editProto(const QColor &colour) const;
    LabelProto *labelProto(const QColor &colour) const;
    // The panel (background and frame) of one kind, colour, size and state, painted
    // once through the style sheet: a page of the grid shows hundreds of cells.
    const QPixmap &panel(bool value, const QColor &colour, const QSize &size, bool enabled,
                         qreal ratio) const;

    mutable QHash<QRgb, std::shared_ptr<QLineEdit>> edits;
    mutable QHash<QRgb, std::shared_ptr<LabelProto>> labels;
    mutable QHash<QString, QPixmap> panels;
    // A line edit's least width and its height, by colour.
    mutable QHash<QRgb, QSize> editHints;
    mutable QHash<QString, QSize> labelHints;
    mutable QList<QPair<QPointer<QLineEdit>, int>> openEditors;
};
