/*
 * Sends every file or folder question either to an installed chooser, kept in a function-local
 * static, or to a modal QFileDialog built for each call. The public calls map to a Mode and go
 * through chooseMany, which turns a chooser's single text into a list or else runs the dialog.
 * choose keeps only the first answer. nameFilters turns the pipe-separated filter text into the
 * dialog's name filters.
 */
#include "platform/filedialogs.h"

#include <QFileDialog>

namespace trelvane::FileDialogs {

namespace {

// Built on first use; an empty std::function means no chooser is installed and the real dialog
// runs.
Chooser &installed()
{
    static Chooser chooser;
    return chooser;
}

QStringList runDialog(QWidget *parent, Mode mode, const QString &filter)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("FileDialog"));
    // Folder mode sets no name filters: the filter text is the caption, and at most one path comes
    // back.
    if (mode == Mode::Folder) {
        dialog.setWindowTitle(filter);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles().mid(0, 1);
    }
    dialog.setAcceptMode(mode == Mode::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(mode == Mode::Save       ? QFileDialog::AnyFile
                       : mode == Mode::OpenMany ? QFileDialog::ExistingFiles
                                                : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // An empty filter gives no name filters, so none is preselected.
    const QStringList filters = nameFilters(filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.first());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return mode == Mode::OpenMany ? chosen : chosen.mid(0, 1);
}

QStringList chooseMany(QWidget *parent, Mode mode, const QString &filter)
{
    if (installed()) {
        const QString answer = installed()(parent, mode, filter);
        if (answer.isEmpty())
            return {};
        // Only OpenMany splits the answer on newlines, dropping empty lines, so "a\n\nb" gives two
        // files; every other mode returns the whole text as one path.
        return mode == Mode::OpenMany ? answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList{answer};
    }
    return runDialog(parent, mode, filter);
}

QString choose(QWidget *parent, Mode mode, const QString &filter)
{
    const QStringList chosen = chooseMany(parent, mode, filter);
    return chosen.isEmpty() ? QString() : chosen.first();
}

} // namespace

Chooser setChooser(Chooser chooser)
{
    // The old chooser is moved out before the new one is moved in, so the caller gets it back and
    // can reinstall it later.
    Chooser previous = std::move(installed());
    installed() = std::move(chooser);
    return previous;
}

QString openFileName(QWidget *parent, const QString &filter) { return choose(parent, Mode::Open, filter); }

QString saveFileName(QWidget *parent, const QString &filter) { return choose(parent, Mode::Save, filter); }

QStringList openFileNames(QWidget *parent, const QString &filter)
{
    return chooseMany(parent, Mode::OpenMany, filter);
}

QString folderName(QWidget *parent, const QString &caption) { return choose(parent, Mode::Folder, caption); }

QStringList nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are taken as description/patterns pairs, and a trailing unpaired part is dropped.
    // "Pictures|*.png; *.jpg" gives "Pictures (*.png *.jpg)": patterns are trimmed, empty ones
    // skipped and the rest joined by spaces.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString &pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString trimmed = pattern.trimmed();
            if (!trimmed.isEmpty())
                patterns.append(trimmed);
        }
        filters.append(parts[i] + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return filters;
}

} // namespace trelvane::FileDialogs
