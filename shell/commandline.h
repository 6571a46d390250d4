#pragma once
// The program's command line. Besides "SENDDELAY", which the keystroke
// sender reads, the program understands:
//   --data [DIR]   work in DIR (created when missing); without DIR in the
//                  default data folder, $XDG_DATA_HOME/Trelvane
//   --backup FILE  write a snapshot of the data files to the tar FILE and end
//   --restore FILE put the data files of the tar FILE back and end
//   --report TITLE --output FILE
//                  write the dossier report of the person TITLE to the PDF
//                  FILE, without a display, and end
//   --export DIR   write the whole store to the folder DIR in an open format and end
//   --import DIR   read an export folder DIR into the store and end
//   --verify       compare every picture with the hash recorded when it was
//                  stored, name each that does not match, and end (status 1
//                  when one does not)
//   -h, --help     print the usage and end
//   -v, --version  print the version and end
// Without --data the program works in the folder it was started in when it
// holds data files, in the default data folder otherwise. Every other argument is left to Qt and the sender.

#include <QString>
#include <QStringList>

namespace trelvane {

// The name the program goes by: its window class and the name of its
// default data folder.
inline constexpr char16_t applicationName[] = u"Trelvane";
// The desktop entry, icon and metadata name of the installed program.
inline constexpr char16_t applicationId[] = u"com.corvantis.Trelvane";

QString applicationVersion();

struct CommandLine {
    bool help = false;
    bool version = false;
    bool dataGiven = false; // --data was given
    QString dataFolder;     // the DIR of --data; empty: the default data folder
    bool backup = false;    // --backup FILE: archive names FILE
    bool restore = false;   // --restore FILE
    QString archive;
    bool report = false;    // --report TITLE --output FILE
    QString reportTitle;
    QString output;
    bool exportStore = false; // --export DIR: folder names DIR
    bool importStore = false; // --import DIR
    QString exchangeFolder;
    bool verify = false;      // --verify
    QString mistake;        // a command line that cannot be followed: what is wrong

    // `arguments` starts with the program's own name.
    static CommandLine parse(const QStringList &arguments);
    static CommandLine parse(int argc, char **argv);

    // Prints the usage or the version to standard output and returns the
    // exit status, when --help or --version was given; -1 otherwise.
    int printAndExit() const;

    // The data folder the options name: --data's, the default one, or the
    // working directory when it holds data files.
    QString chosenDataFolder() const;
};

QString helpText();
QString versionText();

} // namespace trelvane
