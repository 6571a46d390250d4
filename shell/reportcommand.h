#pragma once
// The dossier report from the command line: "trelvane --report TITLE
// --output FILE.pdf" writes the report of the person titled TITLE, from the
// store the program works on (a database server named in the environment or
// the settings, else the data files of the chosen data folder), without a
// window or a display. It reports on standard error and returns the exit
// status.

#include <QString>

namespace trelvane {

// Writes the report of the person titled `title` (in the data files of
// `folder` unless a database server holds the data) to the PDF file `output` (relative to the working directory, or
// absolute). The file appears whole or not at all. 0 on success; 1, with a
// line naming the file or the title and the reason, otherwise. Makes the
// application object itself (on the offscreen platform) when none exists.
int writeReportFromCommandLine(const QString &title, const QString &output, const QString &folder, int argc,
                               char **argv);

} // namespace trelvane
