// The command line: the input split at zero bytes into the arguments, the
// first the program's name, read both ways the program reads them (Qt's
// argument list, and argc/argv as main() receives them). Checks what the
// result may hold.

#include "shell/commandline.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void fail(const char *what, const QStringList &arguments)
{
    std::fprintf(stderr, "%s: [%s]\n", what, arguments.join(QStringLiteral("] [")).toUtf8().constData());
    std::abort();
}

bool same(const trelvane::CommandLine &a, const trelvane::CommandLine &b)
{
    return a.help == b.help && a.version == b.version && a.dataGiven == b.dataGiven && a.dataFolder == b.dataFolder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            pieces.emplace_back();
        else
            pieces.back().push_back(char(data[i]));
    }
    std::vector<char *> argv;
    QStringList arguments;
    for (std::string &piece : pieces) {
        argv.push_back(piece.data());
        arguments.append(QString::fromLocal8Bit(piece.c_str()));
    }
    argv.push_back(nullptr);

    using trelvane::CommandLine;
    const CommandLine fromList = CommandLine::parse(arguments);
    const CommandLine fromArgv = CommandLine::parse(int(pieces.size()), argv.data());
    if (!same(fromList, fromArgv))
        fail("argv and the argument list read differently", arguments);

    // The program's own name is never an option.
    const QStringList options = arguments.mid(1);
    if (fromList.help != (options.contains(QStringLiteral("--help")) || options.contains(QStringLiteral("-h"))))
        fail("--help read wrongly", arguments);
    if (fromList.version != (options.contains(QStringLiteral("--version")) || options.contains(QStringLiteral("-v"))))
        fail("--version read wrongly", arguments);
    if (!fromList.dataGiven && !fromList.dataFolder.isEmpty())
        fail("a data folder without --data", arguments);
    if (!fromList.dataFolder.isEmpty()) {
        // The folder is written in the arguments: after "--data=" or as the
        // argument after "--data", never an option itself.
        const bool joined = options.contains(QStringLiteral("--data=") + fromList.dataFolder);
        bool separate = false;
        for (qsizetype at = 1; at < options.size(); ++at)
            separate = separate || (options.at(at) == fromList.dataFolder && options.at(at - 1) == QStringLiteral("--data"));
        if (!joined && !separate)
            fail("a data folder not given", arguments);
        if (!joined && fromList.dataFolder.startsWith(QLatin1Char('-')))
            fail("an option taken for the data folder", arguments);
    }
    const bool anyData = std::any_of(options.begin(), options.end(), [](const QString &a) {
        return a == QStringLiteral("--data") || a.startsWith(QStringLiteral("--data="));
    });
    if (fromList.dataGiven != anyData)
        fail("--data read wrongly", arguments);
    return 0;
}
