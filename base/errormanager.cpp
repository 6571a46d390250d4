/*
 * Turns a message number into a message box and shows it. definition() finds the number's row in
 * kMessages, and fill() puts the MessageArgs into its text. compose() sets the icon, buttons and
 * default button from the row's level, and throwMessage() shows the result through Messages::show,
 * running the fatal handler after a fatal message. The single ErrorManager also keeps the stack of
 * procedure names that ProcedureScope pushes and pops.
 */
#include "base/errormanager.h"

#include <QCoreApplication>
#include <cstdlib>

namespace trelvane {

namespace {

// One row of kMessages: the level decides icon and buttons in compose, and the text still holds
// its placeholders.
struct MessageDef {
    Msg id;
    ErrorLevel level;
    const char *caption;
    const char *text;
};

// Yes (2) or'd with No (4), which is 6.
constexpr MessageButtons YesNo = int(MessageButton::Yes) | int(MessageButton::No);

// Texts with %File, %ErrorText, %Key and %Message placeholders.
const MessageDef kMessages[] = {
    {Msg::AccessDenied, ErrorLevel::Notice, "Access Denied", "Could not get write access to %File so trying read-only."},
    {Msg::CreateError, ErrorLevel::Fatal, "File Creation Error", "Error: (%ErrorText) creating %File."},
    {Msg::InvalidKey, ErrorLevel::Notice, "Invalid Key", "%File key file is invalid. Key must be rebuilt."},
    {Msg::RebuildError, ErrorLevel::Fatal, "Key was not built", "Error: (%ErrorText) repairing key for %File."},
    {Msg::OpenError, ErrorLevel::Fatal, "File Access Error", "File %File could not be opened.  Error: %ErrorText."},
    {Msg::AddError, ErrorLevel::Notice, "Record Insert Error",
     "An error was experienced during the creation of a record.|File: %File|Error: %ErrorText."},
    {Msg::DuplicateKey, ErrorLevel::Notice, "Duplicate Key Error",
     "Adding this record creates a duplicate entry for the key: %Message"},
    {Msg::RetryAutoInc, ErrorLevel::Question, "Auto Increment Error",
     "Attempts to automatically number this record have failed.|File: %File|Key: %Key|Error: %ErrorText.|Try Again?"},
    {Msg::PutError, ErrorLevel::Notice, "Record was not updated",
     "An error (%ErrorText) was experienced when making changes to the %File file."},
    {Msg::RetrySave, ErrorLevel::Question, "Record Update Error",
     "An error was experienced changing this record. Do you want to try to save again?"},
    {Msg::ConfirmDelete, ErrorLevel::Question, "Confirm Delete", "Are you sure you want to delete the highlighted record?"},
    {Msg::DeleteError, ErrorLevel::Notice, "Record was not deleted",
     "An error (%ErrorText) was experienced when deleting a record from the %File file."},
    {Msg::RetryDelete, ErrorLevel::Question, "Record Delete Error",
     "An error was experienced deleting this record. Do you want to try to delete it again?"},
    {Msg::TransactionCancelled, ErrorLevel::Notice, "Transaction cancelled",
     "Error: (%ErrorText) attempting to frame the transaction on %File."},
    {Msg::ReadError, ErrorLevel::Notice, "File Access Error", "File %File could not be opened.  Error: %ErrorText."},
    {Msg::RecordChanged, ErrorLevel::Notice, "Record Changed",
     "Another window or program changed this record after this form read it, so your changes were not saved.|"
     "The form now shows the record as it is stored."},
    {Msg::ConnectionLost, ErrorLevel::Notice, "Connection Lost",
     "The connection to the database server was lost while reading %File.|Error: %ErrorText.|"
     "The program connects again for the next work; unsaved changes stay in their form."},
    {Msg::ConfirmCancel, ErrorLevel::Question, "Changes will be lost!", "Are you sure you want to cancel?"},
    {Msg::ConfirmDeleteRecord, ErrorLevel::Question, "Confirm Delete",
     "Are you sure you want to delete the highlighted record?"},
    {Msg::SaveRecord, ErrorLevel::Question, "Save Record", "Do you want to save the changes to this record?"},
};

// A linear scan over the table. Every Msg enumerator has a row, so the end is reached only for a
// value outside the enumeration.
const MessageDef &definition(Msg id)
{
    for (const MessageDef &def : kMessages) {
        if (def.id == id)
            return def;
    }
    Q_UNREACHABLE();
}

// Each replace() swaps every occurrence of its placeholder, and an empty argument removes the
// placeholder. Example: OpenError with file "a.dat" and error text "busy" gives "File a.dat could
// not be opened.  Error: busy."
QString fill(QString text, const MessageArgs &args)
{
    // %ErrorText before %File's neighbours; each placeholder replaced once per occurrence.
    text.replace(QLatin1String("%ErrorText"), args.errorText);
    text.replace(QLatin1String("%File"), args.file);
    text.replace(QLatin1String("%Key"), args.key);
    text.replace(QLatin1String("%Message"), args.message);
    return text;
}

[[noreturn]] void exitProgram(const Message &)
{
    std::exit(EXIT_FAILURE);
}

} // namespace

// Starts with exitProgram as the fatal handler, so a fatal message ends the process with
// EXIT_FAILURE until setFatalHandler installs another.
ErrorManager::ErrorManager()
    : m_fatalHandler(exitProgram)
{
}

// Built on the first call, and C++ makes that initialisation thread-safe; the private constructor
// leaves this as the only instance.
ErrorManager &ErrorManager::instance()
{
    static ErrorManager manager;
    return manager;
}

Message ErrorManager::compose(Msg id, const MessageArgs &args, ErrorLevel *level) const
{
    const MessageDef &def = definition(id);
    // Optional; throwMessage passes it to learn whether to run the fatal handler.
    if (level)
        *level = def.level;
    Message m;
    m.caption = QString::fromUtf8(def.caption);
    m.text = fill(QString::fromUtf8(def.text), args);
    switch (def.level) {
    case ErrorLevel::Notice:
        m.icon = MessageIcon::Exclamation;
        m.buttons = int(MessageButton::Ok);
        break;
    case ErrorLevel::Question:
        m.icon = MessageIcon::Question;
        m.buttons = YesNo;
        m.defaultButton = MessageButton::Yes;
        break;
    case ErrorLevel::Fatal:
        m.icon = MessageIcon::Critical;
        m.buttons = int(MessageButton::Ok);
        // Appended to the filled text, so the OpenError example ends "Error: busy.  Press OK to
        // end this application".
        m.text += QLatin1String("  Press OK to end this application");
        break;
    }
    // Overrides the question defaults after the switch: SaveRecord gets Yes|No|Cancel (14), with
    // Cancel as default instead of Yes.
    if (id == Msg::SaveRecord) {
        m.buttons = YesNo | int(MessageButton::Cancel);
        m.defaultButton = MessageButton::Cancel;
    }
    // These three confirmations default to No rather than Yes, so the default answer does not
    // delete or discard.
    if (id == Msg::ConfirmDelete || id == Msg::ConfirmDeleteRecord || id == Msg::ConfirmCancel)
        m.defaultButton = MessageButton::No;
    return m;
}

MessageButton ErrorManager::throwMessage(Msg id, const MessageArgs &args)
{
    ErrorLevel level = ErrorLevel::Notice;
    const Message m = compose(id, args, &level);
    // Shown before the fatal handler runs, so the user reads the fatal text first.
    const MessageButton answer = Messages::show(m);
    if (level == ErrorLevel::Fatal) {
        m_fatalHandler(m);
        // Reached only when a handler returns. throwingFatalHandler throws FatalExit, which leaves
        // throwMessage before this line.
        std::exit(EXIT_FAILURE); // a fatal handler must not return
    }
    return answer;
}

void ErrorManager::pushProcedure(const QString &name) { m_procedures.append(name); }

// Removes only the latest occurrence, so nested scopes with the same name unwind one at a time. A
// name not in the list is ignored.
void ErrorManager::popProcedure(const QString &name)
{
    const qsizetype at = m_procedures.lastIndexOf(name);
    if (at >= 0)
        m_procedures.removeAt(at);
}

QString ErrorManager::procedure() const { return m_procedures.isEmpty() ? QString() : m_procedures.constLast(); }

// An empty std::function restores exitProgram, so a fatal handler is always set.
void ErrorManager::setFatalHandler(FatalHandler handler) { m_fatalHandler = handler ? std::move(handler) : exitProgram; }

void ErrorManager::throwingFatalHandler(const Message &m) { throw FatalExit{m.caption, m.text}; }

} // namespace trelvane
