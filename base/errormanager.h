#pragma once
// The process-wide error manager: numbered messages with placeholders, three
// levels (notice, question, fatal) and the name of the procedure (window) that
// is current, shown through the message layer.

#include "base/messages.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace trelvane {

enum class ErrorLevel { Notice, Question, Fatal };

// Message numbers. The data-store messages and the form messages.
enum class Msg {
    AccessDenied = 100,  // "Access Denied"
    CreateError,         // "File Creation Error" (fatal)
    InvalidKey,          // "Invalid Key"
    RebuildError,        // "Key was not built" (fatal)
    OpenError,           // "File Access Error" (fatal)
    AddError,            // "Record Insert Error"
    DuplicateKey,        // "Duplicate Key Error"
    RetryAutoInc,        // "Auto Increment Error" (question)
    PutError,            // "Record was not updated"
    RetrySave,           // "Record Update Error" (question)
    ConfirmDelete,       // "Confirm Delete" (question)
    DeleteError,         // "Record was not deleted"
    RetryDelete,         // "Record Delete Error" (question)
    TransactionCancelled,// "Transaction cancelled"
    ReadError,           // "File Access Error" while reading (notice: the file is written no more)
    RecordChanged,       // "Record Changed": a save over a record changed elsewhere is refused
    ConnectionLost,      // "Connection Lost": the database server went away while reading
    ConfirmCancel = 10,  // 10 "Changes will be lost!" (question)
    ConfirmDeleteRecord = 11, // 11 "Confirm Delete" (question)
    SaveRecord = 38,     // 38 "Save Record" (Yes, No, Cancel; default Cancel)
};

// Values for the placeholders %File, %ErrorText, %Key and %Message.
struct MessageArgs {
    QString file;
    QString errorText;
    QString key;
    QString message;
};

// Thrown by the default fatal handler in tests that install throwingFatalHandler().
struct FatalExit {
    QString caption;
    QString text;
};

class ErrorManager {
public:
    static ErrorManager &instance();

    // Shows message `id` with its placeholders filled. A question returns
    // Yes or No (or Cancel for message 38); a notice returns Ok; a fatal
    // message appends "  Press OK to end this application", and after it is
    // closed the fatal handler runs (it does not return).
    MessageButton throwMessage(Msg id, const MessageArgs &args = {});

    // The caption, text, level and buttons of a message, placeholders filled.
    Message compose(Msg id, const MessageArgs &args, ErrorLevel *level = nullptr) const;

    // The name of the current procedure (the innermost open window). Windows
    // push their name while they are open and pop it when they close.
    void pushProcedure(const QString &name);
    void popProcedure(const QString &name); // removes the latest push of `name`
    QString procedure() const;

    // Runs after a fatal message has been closed. The default ends the
    // program with exit status 1. Must not return.
    using FatalHandler = std::function<void(const Message &)>;
    void setFatalHandler(FatalHandler handler);
    static void throwingFatalHandler(const Message &m); // throws FatalExit, for tests

private:
    ErrorManager();
    QStringList m_procedures;
    FatalHandler m_fatalHandler;
};

// Registers a procedure name for the lifetime of a scope.
class ProcedureScope {
public:
    explicit ProcedureScope(const QString &name) : m_name(name) { ErrorManager::instance().pushProcedure(name); }
    ~ProcedureScope() { ErrorManager::instance().popProcedure(m_name); }
    ProcedureScope(const ProcedureScope &) = delete;
    ProcedureScope &operator=(const ProcedureScope &) = delete;

private:
    QString m_name;
};

} // namespace trelvane
