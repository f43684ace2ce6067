#pragma once

// One mode (one value column of the mode definition file): its name, its column
// identifier and the two buttons the grid shows for it.

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>

class Mode : public QObject
{
    Q_OBJECT
public:
    explicit Mode(const QString &name = QString(), const QString &id = QString());
    ~Mode() override;

    QString name;
    QString id;
    // Guarded: once in the grid the buttons have a parent widget that may delete them first.
    QPointer<QPushButton> selectButton;
    QPointer<QPushButton> captureButton;
};
