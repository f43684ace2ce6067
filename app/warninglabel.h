#pragma once

// The last red log line, shown in the top row while the log panel is hidden: the
// news of a bad day reaches the screen without the panel. It takes no room when it
// has nothing to say; a click asks for the panel.

#include <QLabel>
#include <QString>

class WarningLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WarningLabel(QWidget *parent = nullptr);

    // A red line came while the panel was hidden.
    void note(const QString &line);
    void clear();
    // How many came after the one shown, since the panel was last shown.
    int moreCount() const { return more; }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void show();

    QString last;
    int more = 0;
};
