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
    // How many files one readFile call may include in all. Neither the cycle check nor the
    // depth bound limits a file that includes the next one several times over.
    static constexpr int kMaxIncludedFiles = 256;

private:
    // Canonical paths of the files being read right now, outermost first; an include
    // cycle shows up as a name that is already here.
    QStringList readingFiles;
    // Files included so far by the outermost readFile call running now.
    int includedFiles = 0;
    bool includeLimitReported = false;
};

extern Config config;
