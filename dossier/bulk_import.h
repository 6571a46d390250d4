#pragma once
// Pictures in bulk: files and folders (read recursively, in name order)
// dropped onto the dossier's pictures area or chosen in the open dialog
// become picture items of the current person, each as the picture form
// would store it (forms/picture_intake.h), in the order given.
//
// Files are read, hashed and thumbnailed on worker threads, a few ahead of
// the one being stored (so memory stays bounded however many there are),
// while the GUI thread stores them in order, each in a transaction of its
// own with its hash: a cancel keeps what was stored and leaves nothing half
// stored. A file whose content the person already has (same SHA-256) is
// skipped; a file that cannot be taken in is listed with its reason. A
// progress window shows the count and the current file and offers Cancel;
// one summary message ends the run. GUI thread only.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace trelvane {

class DataContext;

namespace BulkImport {

struct Outcome {
    int stored = 0;
    int skipped = 0;         // already among the person's pictures
    QStringList refused;     // "name: reason"
    bool cancelled = false;
    bool failed = false;     // the store refused a write (reported by the store); the run stopped
};

// The files `paths` name, folders replaced by the files inside them (all
// levels, in name order; links to folders are not followed).
QStringList expand(const QStringList &paths);

// Imports `paths` (files and folders) as pictures of `person` through
// `ctx`, with the progress window on `window`, and shows the summary.
Outcome run(DataContext &ctx, qint32 person, const QStringList &paths, QWidget *window);

// The summary's text.
QString summary(const Outcome &outcome);

// For tests: runs on the GUI thread after each picture is stored, with the
// number stored so far.
void setStoredHook(std::function<void(int stored)> hook);

} // namespace BulkImport

} // namespace trelvane
