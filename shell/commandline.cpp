/*
 * Turns the program's arguments into a CommandLine and answers questions from it. parse walks the
 * arguments once, setting flags and values and writing a text into mistake when an option is
 * repeated, clashes with another or lacks its value; arguments it does not know are passed over.
 * Only when no mistake was written does it check how the options combine. printAndExit then
 * decides whether the program prints and ends, and chosenDataFolder picks the folder the rest of
 * the program works in.
 */
#include "shell/commandline.h"

#include "shell/datafolder.h"
#include "shell/settingsmanager.h"

#include <cstdio>

#ifndef TRELVANE_VERSION
#error "TRELVANE_VERSION is set by the build"
#endif

namespace trelvane {

namespace {
// The sender's option, which never names a data folder.
bool isSendDelay(const QString &argument)
{
    // Blanks at both ends and one leading slash are dropped before the case-blind prefix test, so
    // "/senddelay=5" and " SENDDELAY=5" both count.
    QString a = argument.trimmed();
    if (a.startsWith(QLatin1Char('/')))
        a.remove(0, 1);
    return a.startsWith(QStringLiteral("SENDDELAY"), Qt::CaseInsensitive);
}
} // namespace

QString applicationVersion()
{
    return QStringLiteral(TRELVANE_VERSION);
}

CommandLine CommandLine::parse(const QStringList &arguments)
{
    static const QString data = QStringLiteral("--data");
    static const QString dataIs = QStringLiteral("--data=");
    CommandLine options;
    // Index 0 is the program's own name and is skipped; an argument no branch matches, such as
    // SENDDELAY=5, is left alone.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            options.help = true;
        } else if (argument == QStringLiteral("--version") || argument == QStringLiteral("-v")) {
            options.version = true;
        } else if (argument == QStringLiteral("--backup") || argument == QStringLiteral("--restore")) {
            // A second --backup or --restore, one after --export or --import, or a missing or
            // empty file name is a mistake; otherwise the next argument, whatever it looks like,
            // is consumed as the archive. The flag is set in every case, so the later checks still
            // see the option.
            const bool backup = argument == QStringLiteral("--backup");
            if (options.backup || options.restore)
                options.mistake = QStringLiteral("--backup and --restore are given more than once");
            else if (options.exportStore || options.importStore)
                options.mistake = QStringLiteral("only one of --backup, --restore, --export and --import can be given");
            else if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty())
                options.mistake = argument + QStringLiteral(" needs the name of a tar file");
            else
                options.archive = arguments.at(++i);
            (backup ? options.backup : options.restore) = true;
        } else if (argument == QStringLiteral("--report") || argument == QStringLiteral("--output")) {
            const bool report = argument == QStringLiteral("--report");
            // value refers to reportTitle or output, so one path fills whichever field; a
            // non-empty field means the option came before.
            QString &value = report ? options.reportTitle : options.output;
            if (!value.isEmpty())
                options.mistake = argument + QStringLiteral(" is given more than once");
            else if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty())
                options.mistake = argument + (report ? QStringLiteral(" needs the title of a person")
                                                     : QStringLiteral(" needs the name of a PDF file"));
            else
                value = arguments.at(++i);
            // --report sets its flag even when its title was missing; --output has no flag, and
            // the checks below tell it is present by output being non-empty.
            if (report)
                options.report = true;
        } else if (argument == QStringLiteral("--export") || argument == QStringLiteral("--import")) {
            const bool exporting = argument == QStringLiteral("--export");
            // Export and import exclude each other, themselves, backup and restore; as with
            // --backup, the flag is still set after a mistake.
            if (options.exportStore || options.importStore || options.backup || options.restore)
                options.mistake = QStringLiteral("only one of --backup, --restore, --export and --import can be given");
            else if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty())
                options.mistake = argument + QStringLiteral(" needs the name of a folder");
            else
                options.exchangeFolder = arguments.at(++i);
            (exporting ? options.exportStore : options.importStore) = true;
        } else if (argument == QStringLiteral("--verify")) {
            options.verify = true;
        } else if (argument.startsWith(dataIs)) {
            options.dataGiven = true;
            options.dataFolder = argument.mid(dataIs.size());
        } else if (argument == data) {
            options.dataGiven = true;
            // A later --data replaces what an earlier one set.
            options.dataFolder.clear();
            // The next argument is the folder unless it is an option of its own.
            if (i + 1 < arguments.size()) {
                const QString &next = arguments.at(i + 1);
                // An empty next argument, one starting with '-', or a SENDDELAY option is not
                // taken and stays for the loop to see: "--data SENDDELAY=5" leaves dataFolder
                // empty, so the default data folder is used.
                if (!next.isEmpty() && !next.startsWith(QLatin1Char('-')) && !isSendDelay(next)) {
                    options.dataFolder = next;
                    ++i;
                }
            }
        }
    }
    // These checks run only when parsing found nothing wrong, and the else-if chain keeps at most
    // one: "--report Ann" alone gives "--report needs --output FILE.pdf", while "--output a.pdf"
    // alone gives "--output goes with --report".
    if (options.mistake.isEmpty()) {
        if (options.report && (options.backup || options.restore || options.exportStore || options.importStore))
            options.mistake = QStringLiteral("--report cannot go with --backup, --restore, --export or --import");
        else if (options.report && options.output.isEmpty())
            options.mistake = QStringLiteral("--report needs --output FILE.pdf");
        else if (!options.report && !options.output.isEmpty())
            options.mistake = QStringLiteral("--output goes with --report");
        else if (options.verify
                 && (options.report || options.backup || options.restore || options.exportStore || options.importStore))
            options.mistake = QStringLiteral("--verify cannot go with --backup, --restore, --report, --export or --import");
    }
    return options;
}

CommandLine CommandLine::parse(int argc, char **argv)
{
    QStringList arguments;
    // Each raw argument is decoded with the local 8-bit encoding before the QStringList overload
    // does the parsing.
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return parse(arguments);
}

QString CommandLine::chosenDataFolder() const
{
    // Without --data the choice between the working directory and the default folder is left to
    // folderWithoutDataOption; --data without DIR gives the default data folder; otherwise DIR is
    // returned as given, relative or not.
    return !dataGiven ? folderWithoutDataOption() : dataFolder.isEmpty() ? defaultDataFolder() : dataFolder;
}

int CommandLine::printAndExit() const
{
    // A mistake is reported only when neither --help nor --version was given, so "--help --backup"
    // prints the usage with status 0 despite the missing file name; a mistake alone prints one
    // line to standard error and gives status 2.
    if (!help && !version && !mistake.isEmpty()) {
        std::fprintf(stderr, "trelvane: %s (see trelvane --help)\n", mistake.toLocal8Bit().constData());
        return 2;
    }
    // -1 is the only result below zero, which the caller takes as the sign to go on.
    if (!help && !version)
        return -1;
    // With both options given, the usage wins over the version.
    const QString text = help ? helpText() : versionText();
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return 0;
}

QString versionText()
{
    // applicationName is a UTF-16 array, hence fromUtf16; the text is name, space, version and a
    // newline.
    return QString::fromUtf16(applicationName) + QLatin1Char(' ') + applicationVersion() + QLatin1Char('\n');
}

QString helpText()
{
    // The default data folder and the settings file path are looked up on each call and appended
    // after the fixed text.
    return QStringLiteral("Usage: trelvane [--data [DIR]] [SENDDELAY=N]\n"
                          "       trelvane [--data [DIR]] --backup FILE.tar | --restore FILE.tar\n"
                          "       trelvane [--data [DIR]] --report TITLE --output FILE.pdf\n"
                          "       trelvane [--data [DIR]] --export DIR | --import DIR\n"
                          "       trelvane [--data [DIR]] --verify\n"
                          "Keeps dossiers on persons: pictures, annotations, events, relationships and media.\n"
                          "\n"
                          "  --data [DIR]   keep the data files in DIR, created when missing;\n"
                          "                 without DIR in the default data folder\n"
                          "  --backup FILE  write a consistent snapshot of the data files to the tar\n"
                          "                 archive FILE, while other copies keep working, and end\n"
                          "  --restore FILE put the data files of the tar archive FILE back into the\n"
                          "                 data folder, replacing those there, and end; refused while\n"
                          "                 a copy of the program uses the folder\n"
                          "  --report TITLE write the dossier report of the person titled TITLE (pictures,\n"
                          "                 annotations, events, relationships, pins, media items) as a\n"
                          "                 PDF, without a display, and end; needs --output\n"
                          "  --output FILE  the PDF file --report writes\n"
                          "  --export DIR   write the whole store to the new folder DIR in an open format\n"
                          "                 (JSON Lines per table, pictures as files, CSV of persons and\n"
                          "                 events, a SHA-256 manifest) and end\n"
                          "  --import DIR   check the export in DIR and add all of its records to the\n"
                          "                 store, or none: refused when a title or a number is there\n"
                          "                 already; then end\n"
                          "  --verify       re-read every picture, name each whose bytes no longer match\n"
                          "                 the SHA-256 recorded when it was stored, and end; the exit\n"
                          "                 status is 1 when one does not match\n"
                          "  SENDDELAY=N    tens of milliseconds between keystrokes the program sends (3)\n"
                          "  -h, --help     show this help and end\n"
                          "  -v, --version  show the version and end\n"
                          "\n"
                          "TRELVANE_SERVER, or Server= in the [Store] section of the settings file, names a\n"
                          "PostgreSQL database server (a libpq connection string) that holds the data instead.\n"
                          "--export, --import and --verify work on that server unless --data is given.\n"
                          "\n"
                          "Without --data the program works in the folder it was started in when that folder\n"
                          "holds data files, and in the default data folder otherwise.\n"
                          "The default data folder: ") +
           defaultDataFolder() + QStringLiteral("\nThe settings file: ") + SettingsManager::filePath() +
           QStringLiteral("\n");
}

} // namespace trelvane
