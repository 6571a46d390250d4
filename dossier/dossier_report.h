#pragma once
// The dossier report: one person's dossier laid out on pages, for a printer
// or a PDF file. It holds the title, the quick-facts sentence, the date it
// was made, the dated events, the relationships in both directions, the
// pictures the person is pinned on with their owners' titles, the media
// items' paths, and every picture scaled to the page with its annotations;
// every page carries its number.
//
// Pictures are read from the store and decoded one at a time, just before
// they are drawn, within the program's picture limits; the rest of the
// report is read before the first page is drawn. A PDF is written to a
// temporary file beside the file named and renamed to it at the end, so a
// report that is cancelled or fails leaves no file behind.
//
// Widget-free: the dossier window and the command line both use it. GUI
// thread only (it draws text).

#include <QString>
#include <QtGlobal>
#include <functional>

class QPagedPaintDevice;
class QPrinter;

namespace trelvane {

class DataContext;

namespace DossierReport {

// Called before each picture is read, with the pictures done so far and the
// number of pictures in all, and once more with both equal at the end;
// returns false to cancel the report.
using Progress = std::function<bool(int done, int total)>;

struct Outcome {
    enum class Result { Written, Cancelled, Failed };
    Result result = Result::Failed;
    QString reason; // why it failed, for a message
    int pages = 0;  // pages drawn
    int pictures = 0; // pictures drawn

    bool written() const { return result == Result::Written; }
};

// The person whose title is `title` (compared as the title key compares,
// without regard to case); 0 when there is none.
qint32 findPerson(DataContext &ctx, const QString &title);

// Writes the report of `personId` to the PDF file `path` (A4).
Outcome writePdf(DataContext &ctx, qint32 personId, const QString &path, const Progress &progress = {});

// Prints the report of `personId` on `printer`, set up by the caller.
Outcome print(DataContext &ctx, qint32 personId, QPrinter &printer, const Progress &progress = {});

} // namespace DossierReport

} // namespace trelvane
