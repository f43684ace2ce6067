#pragma once

// The program's key/value settings, filled from the command line and a configuration
// file (which may include others). Every key is held twice: as written, for exact
// lookups, and upper-cased, for lookups that ignore case. The latest definition wins;
// a key keeps the place of its first definition. Callers supply their own defaults.

#include <QString>
#include <QStringList>

class Config
{
public:
    void readArgs(int argc, char **argv);
    bool readFile(const QString &fileName);
    void addEntry(const QString &key, const QString &value);
    QString get(const QString &key, const QString &defaultValue) const;
    QString getExact(const QString &key, const QString &defaultValue) const;
    bool has(const QString &key) const;
    bool hasExact(const QString &key) const;

    QStringList keys, values, upperKeys, upperValues;

    // How many configuration files may be open at once through INCLUDE, the first included.
    static constexpr int kMaxIncludeDepth = 16;

private:
    // Canonical paths of the files being read right now, outermost first; an include
    // cycle shows up as a name that is already here.
    QStringList readingFiles;
};

extern Config config;
