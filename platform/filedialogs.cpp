#include "platform/filedialogs.h"

#include <QFileDialog>

namespace trelvane::FileDialogs {

namespace {

Chooser &installed()
{
    static Chooser chooser;
    return chooser;
}

QString runDialog(QWidget *parent, Mode mode, const QString &filter)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("FileDialog"));
    if (mode == Mode::Folder) {
        dialog.setWindowTitle(filter);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        const QStringList chosen = dialog.selectedFiles();
        return chosen.isEmpty() ? QString() : chosen.first();
    }
    dialog.setAcceptMode(mode == Mode::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(mode == Mode::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = nameFilters(filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.first());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

QString choose(QWidget *parent, Mode mode, const QString &filter)
{
    if (installed())
        return installed()(parent, mode, filter);
    return runDialog(parent, mode, filter);
}

} // namespace

Chooser setChooser(Chooser chooser)
{
    Chooser previous = std::move(installed());
    installed() = std::move(chooser);
    return previous;
}

QString openFileName(QWidget *parent, const QString &filter) { return choose(parent, Mode::Open, filter); }

QString saveFileName(QWidget *parent, const QString &filter) { return choose(parent, Mode::Save, filter); }

QString folderName(QWidget *parent, const QString &caption) { return choose(parent, Mode::Folder, caption); }

QStringList nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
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
