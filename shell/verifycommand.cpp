/*
 * Runs the verify command through PictureHash. It prints each mismatch to standard output. The
 * summary goes to standard output, or to standard error with a "trelvane: " prefix when the store
 * could not be read. The exit code tells whether every picture matched.
 */
#include "shell/verifycommand.h"

#include "data/datacontext.h"
#include "data/picturehash.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace trelvane {

int verifyPicturesCommand(const QString &folder)
{
    // A folder without pictures is not given data files by a verification.
    if (DataContext::server().isEmpty()
        && !QFileInfo::exists(QDir(folder).filePath(QString::fromLatin1(tableDef(TableId::Pictures).fileName)))) {
        std::fprintf(stdout, "%s holds no pictures: nothing to verify\n",
                     QDir::toNativeSeparators(folder).toLocal8Bit().constData());
        return 0;
    }
    DataContext context(folder);
    const PictureHash::VerifyResult result = PictureHash::verify(context);
    for (const PictureHash::Mismatch &m : result.mismatches)
        std::fprintf(stdout, "MISMATCH: picture %d of \"%s\" (person %d): its bytes no longer match its hash\n",
                     int(m.pictureId), m.personTitle.toLocal8Bit().constData(), int(m.personId));
    // The summary separates its parts with '|', as the program's messages do; each part becomes
    // its own console line.
    const QString text = PictureHash::describe(result).replace(QLatin1Char('|'), QLatin1Char('\n'));
    std::fprintf(result.failure.isEmpty() ? stdout : stderr, "%s%s\n", result.failure.isEmpty() ? "" : "trelvane: ",
                 text.toLocal8Bit().constData());
    return result.allMatch() ? 0 : 1;
}

} // namespace trelvane
