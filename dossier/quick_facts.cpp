/*
 * Builds the quick-facts line: the fixed welcome for person 0, otherwise the title followed by the
 * sum of the right and left relationship counts.
 */
#include "dossier/quick_facts.h"

namespace trelvane::QuickFacts {

QString welcomeLine()
{
    return QStringLiteral("Welcome to Trelvane. Choose a person to open a dossier.");
}

QString compose(qint32 personId, const QString &title, int rightCount, int leftCount)
{
    if (personId == 0)
        return welcomeLine();
    return title + QLatin1String(" is linked to ") + QString::number(rightCount + leftCount)
           + QLatin1String(" other cases or individuals ");
}

} // namespace trelvane::QuickFacts
