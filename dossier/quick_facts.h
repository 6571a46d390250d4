#pragma once
// The quick-facts sentence of the dossier: how many relationships link the
// current person to others.

#include <QString>

namespace trelvane::QuickFacts {

// The line shown when no person is current.
QString welcomeLine();

// `title` + " is linked to " + (right + left) + " other cases or individuals "
// (with its closing blank) for a person; the welcome line for person 0.
QString compose(qint32 personId, const QString &title, int rightCount, int leftCount);

} // namespace trelvane::QuickFacts
