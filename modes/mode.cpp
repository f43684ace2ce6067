/*
 * Creates a mode's two buttons without a parent and deletes them with the mode; a button its
 * parent widget deleted first reads as null here, and deleting null does nothing.
 */
#include "modes/mode.h"

#include "modes/stylesheet.h"

namespace {
const QString kButtonStyle = QStringLiteral("background-color: rgb(213, 230, 255);");
}

Mode::Mode(const QString &name, const QString &id) : name(name), id(id)
{
    selectButton = new QPushButton(name);
    applyStyleSheet(selectButton, kButtonStyle);
    captureButton = new QPushButton(QStringLiteral("Cpt. %1").arg(name));
    applyStyleSheet(captureButton, kButtonStyle);
}

Mode::~Mode()
{
    delete selectButton.data();
    delete captureButton.data();
}
