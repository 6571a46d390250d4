/*
 * Builds the texts of the three conversion messages and shows them through Messages::show under
 * one shared caption. Each text is joined from '|'-separated pieces, and file names and error
 * texts lose their trailing blanks before they are inserted.
 */
#include "upgrade/core/conversionmessages.h"

#include "base/messages.h"

namespace trelvane::ConversionMessages {

namespace {

const QString kCaption = QStringLiteral("Conversion Error");

// Only trailing spaces are cut; tabs and other white space stay. For example "Events   " becomes
// "Events", and an all-blank text becomes empty.
QString withoutTrailingBlanks(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    text.truncate(end);
    return text;
}

} // namespace

bool askRetryLocked(const QString &file)
{
    // Built once because the name appears twice in the text.
    const QString quotedName = QLatin1Char('"') + withoutTrailingBlanks(file) + QLatin1Char('"');
    const QString text = QStringLiteral("Converting can not be finished because data file|") + quotedName +
                         QStringLiteral("|is locked by other station.|Ask users to quit all programs, which uses file|") +
                         quotedName + QStringLiteral("|and try again.");
    // Abort and Retry are ORed into one button mask. Any answer other than Retry, including Abort,
    // yields false.
    return Messages::show(kCaption, text, MessageIcon::Question, int(MessageButton::Abort) | int(MessageButton::Retry),
                          MessageButton::Retry) == MessageButton::Retry;
}

void noMatch(const QString &file)
{
    Messages::show(kCaption,
                   QStringLiteral("Conversion impossible!|No match file structure|File: ") + withoutTrailingBlanks(file),
                   MessageIcon::Exclamation, int(MessageButton::Abort));
}

void error(const QString &errorText, const QString &file)
{
    Messages::show(kCaption,
                   QStringLiteral("Conversion impossible!|Error: ") + withoutTrailingBlanks(errorText) +
                       QStringLiteral("|Error File: ") + withoutTrailingBlanks(file),
                   MessageIcon::Exclamation, int(MessageButton::Abort));
}

} // namespace trelvane::ConversionMessages
