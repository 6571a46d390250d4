#pragma once
// The program's open and save dialogs. A filter is given the way the forms
// spell it: descriptions and their patterns in one string, every part
// separated by "|" ("All files (*.*)|*.*"); patterns within an entry are
// separated by ";". The first entry is the one chosen at opening. The dialog
// has the system's default title and leaves the working directory as it is.
//
// Tests install a chooser that answers without a dialog. GUI thread only.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace trelvane::FileDialogs {

enum class Mode { Open, Save, Folder, OpenMany };

// Answers a dialog: returns the chosen file, or an empty text for Cancel.
// For Mode::OpenMany the chosen files, one a line ("\n" between them).
using Chooser = std::function<QString(QWidget *parent, Mode mode, const QString &filter)>;

// Installs `chooser` (empty: the real dialog again); returns the previous one.
Chooser setChooser(Chooser chooser);

QString openFileName(QWidget *parent, const QString &filter);
QString saveFileName(QWidget *parent, const QString &filter);
// The open dialog choosing any number of existing files; empty for Cancel.
QStringList openFileNames(QWidget *parent, const QString &filter);
// A folder that exists; `caption` is the dialog's title (a chooser gets it
// as the filter).
QString folderName(QWidget *parent, const QString &caption);

// The filter as the dialog's name filters, in order: each entry's
// description followed by its patterns in parentheses (which the dialog does
// not show, so the description reads as given).
QStringList nameFilters(const QString &filter);

} // namespace trelvane::FileDialogs
