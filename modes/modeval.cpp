#include "modes/modeval.h"

#include <QHelpEvent>
#include <QToolTip>

#include "modes/modesfile.h"
#include "modes/stylesheet.h"

#include <QApplication>
#include <QEvent>

namespace {

const QString kNotUseText = QStringLiteral("Not Use");
const QString kPlainStyle = QStringLiteral("background-color: rgb(240, 240, 240);");
const QString kHiLightStyle = QStringLiteral("background-color: rgb(255, 255, 128);");
const QString kNotNumberStyle = QStringLiteral("background-color: rgb(255, 240, 240);");
const QString kNotUseStyle = QStringLiteral("background-color: rgb(255, 192, 192);");

} // namespace

// The value 0 that the line edit would show first is replaced at once below.
ModeVal::ModeVal(const QString &val) : LEdit(NoText(), kPlainStyle)
{
    // An edit by the operator changes the text too.
    connect(this, &QLineEdit::textChanged, this, [this] {
        numberKnown = false;
        noteChange();
    });
    hiLight = false;
    inUse = isInUse(val);
    setText(val);
}

bool ModeVal::isInUse(const QString &val)
{
    return isInUseValue(val);
}

QString ModeVal::shownTextOf(const QString &val)
{
    return isInUse(val) ? val : kNotUseText;
}

void ModeVal::setText(const QString &val)
{
    noteChange();
    prepareChange();
    inUse = isInUse(val);
    if (!inUse) {
        applyStyleSheet(this, kNotUseStyle);
        showText(kNotUseText);
        return;
    }
    const FiniteNumber n = readFiniteNumber(val);
    if (!n.finite)
        applyStyleSheet(this, kNotNumberStyle);
    else
        applyStyleSheet(this, hiLight ? kHiLightStyle : kPlainStyle);
    showText(val);
    // The line edit shortens a text beyond its maximum length.
    if (text().size() == val.size()) {
        cachedNumber = n;
        numberKnown = true;
    }
}

FiniteNumber ModeVal::number() const
{
    if (!numberKnown) {
        cachedNumber = readFiniteNumber(text());
        numberKnown = true;
    }
    return cachedNumber;
}

void ModeVal::setText(const QString &val, const QString &inUseStyle)
{
    noteChange();
    prepareChange();
    inUse = isInUse(val);
    if (!inUse) {
        applyStyleSheet(this, kNotUseStyle);
        showText(kNotUseText);
        return;
    }
    applyStyleSheet(this, inUseStyle);
    showText(val);
}

void ModeVal::setHiLight(bool f)
{
    hiLight = f;
    setText(text());
}

QString ModeVal::colourMeaning(const QString &styleSheet)
{
    if (styleSheet == kEqualStyle)
        return tr("matches the current value");
    if (styleSheet == kDifferentStyle)
        return tr("differs from the current value");
    if (styleSheet == kNotUseStyle)
        return tr("not used in this mode");
    if (styleSheet == kHiLightStyle)
        return tr("busy");
    if (styleSheet == kNotNumberStyle)
        return tr("not a number: never sent");
    return QString();
}

void ModeVal::setStale(bool on)
{
    if (stale == on)
        return;
    stale = on;
    setTextColour(on ? QColor(128, 128, 128) : QColor());
}

bool ModeVal::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const QString meaning = colourMeaning(shownStyleSheet());
        if (meaning.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), meaning, this);
        return true;
    }
    if (isHeld()) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
            sharedHold->makeReadOnly(this);
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            event->ignore();
            return true;
        default:
            break;
        }
    }
    return LEdit::event(event);
}

void CellHold::setOn(bool held)
{
    on = held;
    if (on) {
        // QLineEdit::setReadOnly lays out the cell's text for its cursor: at a thousand
        // cells that is a frame's time. So only the cell with the focus is made
        // read-only now, any other once an event that could edit it arrives. The
        // application's focus widget, not hasFocus(), which looks up each cell's window.
        auto *focused = qobject_cast<ModeVal *>(QApplication::focusWidget());
        if (focused && focused->sharesHold(this))
            makeReadOnly(focused);
        return;
    }
    const QList<QPointer<ModeVal>> cells = std::exchange(madeReadOnly, {});
    for (const QPointer<ModeVal> &cell : cells) {
        if (cell)
            cell->setReadOnly(false);
    }
}

void CellHold::makeReadOnly(ModeVal *cell)
{
    if (!on || cell->isReadOnly())
        return;
    cell->setReadOnly(true);
    madeReadOnly.append(cell);
}
