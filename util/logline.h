#pragma once

// The log's lines as the window's log panel and the run without a window both keep
// them: behind a time stamp, and appended to the log file one at a time.

#include <QString>

// msg behind the time stamp of now: "yy/MM/dd hh:mm:ss.zzz: msg".
QString stampedLogLine(const QString &msg);

// "log-yyMMdd-hhmmss.dat" of now, in the current directory, absolute.
QString defaultLogFileName();

// Appends line and a line feed to the file named. The file is opened for each line,
// so that a new name takes effect at the next one; an empty name, or a file that
// cannot be opened, is skipped silently.
void appendLogLine(const QString &fileName, const QString &line);
