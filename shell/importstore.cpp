/*
 * Imports an export folder into the store in three stages, refusing the whole export on the first
 * problem. Importer::check reads only the folder: it lists the files, reads the manifest, checks
 * names and hashes, and parses and notes every table line. checkAgainst then scans the store's
 * tables, only reading them, for clashing numbers and titles and for missing owners. write reads
 * every line again, with blobs, and inserts the records inside one transaction that importStore
 * rolls back on any refusal. Each reread is hashed against the manifest, and progress counts bytes
 * toward a total fixed in check.
 */
#include "shell/importstore.h"

#include "data/datacontext.h"
#include "data/record.h"
#include "data/storetransaction.h"
#include "shell/datafolder.h"
#include "shell/exchangefiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvane {

using namespace exportformat;

namespace {

// Paths in messages use the platform's own separators.
QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// Why the export is refused: the file it concerns and the reason.
struct Refusal {
    // The path relative to the export folder, or empty when the refusal concerns the export as a
    // whole.
    QString file;
    QString reason;
    // Only the reason decides: a default Refusal, whose reason is empty, means the step passed, so
    // every refusal must give a reason.
    bool isSet() const { return !reason.isEmpty(); }
};

QString quotedText(const QString &text)
{
    // Texts over 80 characters are cut: a 100-character title shows as its first 80 characters and
    // three dots, all within double quotes.
    const QString shown = text.size() > 80 ? text.left(80) + QStringLiteral("...") : text;
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// Reads a file of the export line by line, never more than the cap of a
// line at once, hashing what it reads.
class LineReader {
public:
    bool open(const QString &path, QString *error)
    {
        // Opens without following a symbolic link, so a link put in place of a listed file after
        // listFiles ran is refused rather than read; the QFile then owns and closes the
        // descriptor.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || !m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            *error = QStringLiteral("it cannot be read: ") + qt_error_string(errno);
            // The descriptor was opened but QFile did not take it, so it is closed here.
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        return true;
    }

    // The next line without its line break: false at the end, or with
    // `error` set for a line longer than `cap` or cut off at the end.
    bool next(qint64 cap, QByteArray *line, QString *error)
    {
        // A normal end leaves `error` untouched; callers tell it apart from a failure by checking
        // `error` after their loop.
        if (m_file.atEnd())
            return false;
        *line = m_file.readLine(cap + 1);
        // The line is counted and hashed before it is judged, so the hash covers every byte read,
        // breaks included; once the whole file is read it is the file's SHA-256.
        ++m_number;
        m_read += line->size();
        m_hash.addData(*line);
        // The read is bounded by the cap, so an endless line never fills memory; a line without
        // its break either stopped at the cap with more data behind it, or is the file's last line
        // missing its break.
        if (!line->endsWith('\n')) {
            *error = !m_file.atEnd() ? QStringLiteral("line %1 is longer than %2 bytes").arg(m_number).arg(cap)
                                        : QStringLiteral("line %1 is cut off (it has no line break)").arg(m_number);
            return false;
        }
        // Only the '\n' is removed; a '\r' before it stays in the line.
        line->chop(1);
        return true;
    }

    qint64 lineNumber() const { return m_number; }
    qint64 bytesRead() const { return m_read; }
    // Hex of the bytes hashed so far; it equals the file's hash only after next() has returned
    // false with no error.
    QByteArray sha256Hex() { return m_hash.hex(); }

private:
    QFile m_file;
    qint64 m_number = 0;
    qint64 m_read = 0;
    Sha256 m_hash;
};

// The identifiers and titles of the records an import holds, for the checks
// against each other and against the store.
struct Seen {
    // Filled only for tables with an auto-number key, to refuse a number twice within the export
    // and a number the store already holds.
    std::map<TableId, QHash<qint32, qint64>> numbers; // automatic number -> line
    // Case-folded, so titles differing only in case count as the same.
    QHash<QString, qint64> titles;                    // a person's folded title -> line
    // Owners named but not imported: owner table -> number -> (file, line).
    std::map<TableId, QHash<qint32, std::pair<QString, qint64>>> owners;
};

// The record a table's records belong to, as the store checks on insert.
struct OwnerField {
    // The table whose records carry the owner's number, the field carrying it, and the table in
    // which that number is the automatic number.
    TableId table;
    int field;
    TableId owner;
};
// Pins both own pin regions and belong to a person, so owner references can chain two deep; note()
// checks every entry whose table matches.
constexpr OwnerField kOwnerFields[] = {
    {TableId::Pictures, Pic::ID_PERSON, TableId::Persons},
    {TableId::Information, Inf::ID_PERSON, TableId::Persons},
    {TableId::PicsInformation, PicInf::ID_PICTURE, TableId::Pictures},
    {TableId::PictureText, PicTxt::ID_PICTURE, TableId::Pictures},
    {TableId::Events, Eve::ID_PERSON, TableId::Persons},
    {TableId::Relationships, Rel::ID_PERSON, TableId::Persons},
    {TableId::Pins, Pin::ID_PERSON, TableId::Persons},
    {TableId::PictureMetadata, Meta::ID_PICTURE, TableId::Pictures},
    {TableId::PictureHashes, PicHash::ID_PICTURE, TableId::Pictures},
    {TableId::PinRegions, PinReg::PIN_ID, TableId::Pins},
};

// The owner as the refusals name it.
QString ownerWord(TableId owner)
{
    // Pictures is the only other owner in kOwnerFields, so it takes the default.
    switch (owner) {
    case TableId::Persons: return QStringLiteral("person");
    case TableId::Pins: return QStringLiteral("pin");
    default: return QStringLiteral("picture");
    }
}

qint32 autoNumber(const Record &record)
{
    // The automatic number is the first field of the table's auto-number key; a table without such
    // a key gives 0, which note() never stores because it refuses numbers not above zero.
    const int key = record.def().autoNumberKey();
    return key < 0 ? 0 : record.number(record.def().keys[size_t(key)].fields.front());
}

class Importer {
public:
    // The Progress is held by reference and must outlive the Importer, as importStore's parameter
    // does.
    Importer(const QString &source, const Progress &progress) : m_source(source), m_progress(progress) {}

    // Checks the whole export; a refusal names the file.
    Refusal check()
    {
        // Order matters: the manifest is compared with the listed files, names are checked before
        // any file is hashed, and lines are parsed only after their file's hash matched.
        if (Refusal refusal = listFiles(); refusal.isSet())
            return refusal;
        if (Refusal refusal = readManifest(); refusal.isSet())
            return refusal;
        if (Refusal refusal = checkNames(); refusal.isSet())
            return refusal;
        for (const auto &[path, size] : m_files)
            m_total += size;
        // Worked total: a 100-byte and a 50-byte table file and a 1000-byte blob named once give
        // 1150 × 2 + 150 = 2450, which advance() reaches as 1150 while hashing, 150 while checking
        // lines, then 150 of lines and 1000 of blob while writing. The manifest, erased from
        // m_files, is not counted.
        m_total *= 2; // hashed now, read again while written
        for (const Table &table : tables())
            if (m_files.count(tableFile(table)))
                m_total += m_files.at(tableFile(table)); // and its lines checked
        if (Refusal refusal = checkHashes(); refusal.isSet())
            return refusal;
        // Without a context readTable parses and notes each line but reads no blob, filling m_seen
        // for checkAgainst.
        for (const Table &table : tables())
            if (Refusal refusal = readTable(table, nullptr); refusal.isSet())
                return refusal;
        return {};
    }

    // Checks the records against those of the store (which it only reads).
    Refusal checkAgainst(DataContext &context)
    {
        for (const Table &table : tables()) {
            FileManager &file = context.file(table.id);
            // A table whose file is absent has no records to clash with, so it is skipped; any
            // other probe error refuses, naming the store's table.
            const StoreError probed = file.probe(false);
            if (probed == StoreError::FileNotFound || probed == StoreError::PathNotFound)
                continue; // nothing there
            if (probed != StoreError::None)
                return {QString::fromLatin1(file.def().messageName),
                        QStringLiteral("the store's table cannot be read (error %1)").arg(int(probed))};
            const auto numbers = m_seen.numbers.find(table.id);
            const auto owners = m_seen.owners.find(table.id);
            const bool persons = table.id == TableId::Persons;
            // Nothing to compare: no numbers of this table were imported, no owner in this table
            // is awaited, and only persons have titles.
            if (numbers == m_seen.numbers.end() && owners == m_seen.owners.end() && !persons)
                continue;
            Refusal refusal;
            // Returning false from the callback stops the scan; the refusal it set is checked
            // before the scan's status, so a stop made here is reported as the clash, not as a
            // read error.
            const StoreStatus status = file.scan({}, [&](const Record &row) {
                // A title first: it is what the user knows a person by.
                if (persons) {
                    const QString title = row.text(Per::TITLE);
                    // Compared case-folded like the export's titles, so a stored 'ROSE' clashes
                    // with an imported 'Rose'.
                    if (const auto line = m_seen.titles.constFind(title.toCaseFolded()); line != m_seen.titles.cend()) {
                        refusal = {tableFile(table), QStringLiteral("line %1: a person titled %2 is in the store already")
                                                         .arg(*line)
                                                         .arg(quotedText(title))};
                        return false;
                    }
                }
                // For a table without an auto-number key this is 0, which never matches a noted
                // number.
                const qint32 number = autoNumber(row);
                if (numbers != m_seen.numbers.end() && numbers->second.contains(number)) {
                    // The auto-number field's name; reached only when numbers were noted for this
                    // table, which note() does only for tables with that key.
                    const FieldDef &field = row.def().fields[size_t(row.def().keys[size_t(row.def().autoNumberKey())]
                                                                         .fields.front())];
                    refusal = {tableFile(table),
                               QStringLiteral("line %1: the %2 %3 is in the store already")
                                   .arg(numbers->second.value(number))
                                   .arg(fieldName(field))
                                   .arg(number)};
                    return false;
                }
                // A stored row whose number an imported record names as its owner settles that
                // reference; whatever stays in owners after all tables is found nowhere.
                if (owners != m_seen.owners.end())
                    owners->second.remove(number);
                return true;
            });
            if (refusal.isSet())
                return refusal;
            if (status != StoreStatus::Ok)
                return {QString::fromLatin1(file.def().messageName),
                        QStringLiteral("the store's table cannot be read: ") + file.lastErrorText()};
        }
        // Any owner still awaited after every table was scanned, including one whose table's file
        // is absent, is in neither place; which one is named follows QHash order, not line order.
        for (const auto &[owner, missing] : m_seen.owners) {
            if (missing.isEmpty())
                continue;
            const auto first = missing.cbegin();
            const QString what = ownerWord(owner);
            return {first->first, QStringLiteral("line %1: the %2 %3 it belongs to is neither in the export nor in "
                                                 "the store")
                                      .arg(first->second)
                                      .arg(what)
                                      .arg(first.key())};
        }
        return {};
    }

    // Writes every record through `context` (inside the caller's transaction).
    Refusal write(DataContext &context)
    {
        // Tables are written in the order tables() gives, as in the check; any refusal, a changed
        // file or a cancellation included, leaves the rollback to the caller.
        for (const Table &table : tables())
            if (Refusal refusal = readTable(table, &context); refusal.isSet())
                return refusal;
        return {};
    }

    bool cancelled() const { return m_cancelled; }
    qint64 imported() const { return m_imported; }

private:
    // Adds to the bytes done and asks the progress; once it answers false the import stays
    // cancelled, so a caller that ignores the result is stopped by the next call that checks it.
    bool advance(qint64 bytes)
    {
        m_done += bytes;
        if (m_progress && !m_progress(m_done, m_total))
            m_cancelled = true;
        return !m_cancelled;
    }

    // No file is named: importStore recognises a cancellation by cancelled(), not by this reason.
    Refusal cancelledRefusal() { return {QString(), QStringLiteral("cancelled")}; }

    Refusal listFiles()
    {
        const QFileInfo root(m_source);
        if (!root.isDir())
            return {QString(), QStringLiteral("it is not a folder")};
        // Hidden and system entries are listed too, so nothing in the folder escapes the manifest
        // check; subfolders are walked but not kept as files.
        QDirIterator it(m_source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        const QDir base(m_source);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString relative = base.relativeFilePath(info.filePath());
            struct stat status{};
            // lstat rather than stat: a symbolic link anywhere is refused instead of followed, as
            // is any special file such as a pipe or device.
            if (::lstat(QFile::encodeName(info.filePath()).constData(), &status) != 0)
                return {relative, QStringLiteral("it cannot be read: ") + qt_error_string(errno)};
            if (S_ISLNK(status.st_mode))
                return {relative, QStringLiteral("it is a symbolic link")};
            if (S_ISDIR(status.st_mode))
                continue;
            if (!S_ISREG(status.st_mode))
                return {relative, QStringLiteral("it is not a plain file")};
            // These sizes feed the blob cap in checkNames and the progress total.
            m_files[relative] = qint64(status.st_size);
        }
        return {};
    }

    Refusal readManifest()
    {
        const QString manifest = QString::fromLatin1(kManifest);
        // Without the manifest the folder is refused before anything else is read.
        if (!m_files.count(manifest))
            return {manifest, QStringLiteral("it is missing: this is no export of the program")};
        LineReader reader;
        QString error;
        if (!reader.open(QDir(m_source).filePath(manifest), &error))
            return {manifest, error};
        QByteArray line;
        while (reader.next(kLongestManifestLine, &line, &error)) {
            const qint64 number = reader.lineNumber();
            const QString at = QStringLiteral("line %1: ").arg(number);
            // The sha256sum layout: 64 hex digits, two spaces, then a name of at least one byte,
            // so a line needs 67 bytes; the hash is bytes 0 to 63 and the name starts at byte 66.
            if (line.size() < 67 || line.mid(64, 2) != "  ")
                return {manifest, at + QStringLiteral("it is not \"<SHA-256>  <file>\"")};
            const QByteArray hash = line.left(64);
            // Uppercase hex digits are refused as well.
            for (const char c : hash)
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                    return {manifest, at + QStringLiteral("the SHA-256 is not 64 hexadecimal digits")};
            const QString path = QString::fromUtf8(line.mid(66));
            // Decoding and encoding again must give the same bytes; invalid UTF-8 would come back
            // changed.
            if (path.toUtf8() != line.mid(66))
                return {manifest, at + QStringLiteral("the file name is not UTF-8")};
            if (path.startsWith(QLatin1Char('/')))
                return {path, QStringLiteral("the manifest names it with an absolute path")};
            // Split on '/', names such as 'a//b', 'a/', './a' or 'a/../b' show an empty part, a
            // '.' or a '..' and are refused; a backslash is refused too.
            const QStringList parts = path.split(QLatin1Char('/'));
            if (parts.contains(QStringLiteral("..")))
                return {path, QStringLiteral("the manifest names a path that leads out of the export folder")};
            if (parts.contains(QString()) || parts.contains(QStringLiteral(".")) || path.contains(QLatin1Char('\\')))
                return {path, QStringLiteral("the manifest names it with a path that is not plain")};
            if (path == manifest)
                return {manifest, at + QStringLiteral("the manifest names itself")};
            // m_hashes holds the names read so far, so this catches a repeat.
            if (m_hashes.count(path))
                return {path, QStringLiteral("the manifest names it twice")};
            if (!m_files.count(path))
                return {path, QStringLiteral("the manifest names it, but it is missing")};
            m_hashes[path] = hash;
        }
        // The loop also stops on a bad line; a set error tells that apart from the manifest's end.
        if (!error.isEmpty())
            return {manifest, error};
        // The other direction: a file in the folder that the manifest leaves out is refused, so
        // files and manifest match one to one.
        for (const auto &[path, size] : m_files)
            if (path != manifest && !m_hashes.count(path))
                return {path, QStringLiteral("it is not named in the manifest")};
        // From here on m_files holds only files the manifest names, and the manifest itself is
        // neither taken for a table nor counted in progress.
        m_files.erase(manifest);
        return {};
    }

    // Every file is a table, a CSV file or a blob of a table's blob field.
    Refusal checkNames()
    {
        // Each blob field has its own folder; a blob must lie directly inside one of them.
        QSet<QString> blobFolders;
        for (const Table &table : tables())
            for (const FieldDef &field : tableDef(table.id).fields)
                if (field.type == FieldType::Blob)
                    blobFolders.insert(blobFolder(table, field));
        for (const auto &[path, size] : m_files) {
            // The two CSV files are let through by name alone.
            if (path == QLatin1String(kPersonsCsv) || path == QLatin1String(kEventsCsv))
                continue;
            // A table file sits at the top level and is named after its table once '.jsonl', 6
            // characters, is chopped off.
            if (path.endsWith(QStringLiteral(".jsonl")) && !path.contains(QLatin1Char('/'))) {
                if (!tableNamed(path.chopped(6)))
                    return {path, QStringLiteral("it is an unknown table")};
                continue;
            }
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            // The part before the last slash must be exactly a blob folder, so a file one level
            // deeper is refused.
            if (slash < 0 || !blobFolders.contains(path.left(slash)))
                return {path, QStringLiteral("it is no part of an export")};
            // Checks the listed size before any read; readBlob checks the cap again on the bytes
            // it reads.
            if (size > kLargestImportedBlob)
                return {path, QStringLiteral("it is larger than %1 bytes").arg(kLargestImportedBlob)};
        }
        return {};
    }

    Refusal checkHashes()
    {
        for (const auto &[path, size] : m_files) {
            QString error;
            QByteArray hash;
            if (path.endsWith(QStringLiteral(".jsonl"))) {
                // Read by lines, so that an endless line is refused at its cap.
                LineReader reader;
                if (!reader.open(QDir(m_source).filePath(path), &error))
                    return {path, error};
                QByteArray line;
                // Lines are only counted and hashed here; every table line must end in a break and
                // stay within kLongestLine.
                while (reader.next(kLongestLine, &line, &error)) {
                }
                if (!error.isEmpty())
                    return {path, error};
                hash = reader.sha256Hex();
            } else {
                // Other files are hashed whole; an empty result means the read failed.
                hash = sha256OfFile(QDir(m_source).filePath(path), &error);
                if (hash.isEmpty())
                    return {path, QStringLiteral("it cannot be read: ") + error};
            }
            if (hash != m_hashes.at(path))
                return {path, QStringLiteral("its SHA-256 does not match the manifest")};
            // Each file's full size counts once here, the first pass in m_total.
            if (!advance(size))
                return cancelledRefusal();
        }
        return {};
    }

    // The record of one line; a refusal names what is wrong.
    Refusal parseLine(const Table &table, const QByteArray &line, qint64 number, Record &record, bool readBlobs)
    {
        const QString file = tableFile(table);
        const QString at = QStringLiteral("line %1: ").arg(number);
        QJsonParseError parsed{};
        // The byte offset in the refusal is within the line, not the file.
        const QJsonDocument document = QJsonDocument::fromJson(line, &parsed);
        if (parsed.error != QJsonParseError::NoError)
            return {file, at + QStringLiteral("it is not JSON (%1 at byte %2)").arg(parsed.errorString()).arg(parsed.offset)};
        if (!document.isObject())
            return {file, at + QStringLiteral("it is not a JSON object")};
        const QJsonObject object = document.object();
        const TableDef &def = tableDef(table.id);
        QSet<QString> names;
        for (const FieldDef &field : def.fields)
            names.insert(fieldName(field));
        // Unknown keys are refused before any value is read, and the loop below refuses a missing
        // field, so an object must hold every field and no other.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            if (!names.contains(it.key()))
                return {file, at + QStringLiteral("\"%1\" is not a field of the table").arg(it.key())};
        // The record is reused for every line, so it is cleared before filling; a null blob is
        // left as cleared.
        record.clear();
        for (size_t i = 0; i < def.fields.size(); ++i) {
            const FieldDef &field = def.fields[i];
            const QString name = fieldName(field);
            const QJsonValue value = object.value(name);
            if (value.isUndefined())
                return {file, at + QStringLiteral("the field \"%1\" is missing").arg(name)};
            switch (field.type) {
            case FieldType::Long:
            case FieldType::Date:
            case FieldType::Time: {
                const double n = value.toDouble(0.5);
                if (!value.isDouble() || n != std::floor(n) || n < -2147483648.0 || n > 2147483647.0)
                    return {file, at + QStringLiteral("the field \"%1\" is not a whole number of 32 bits").arg(name)};
                record.setNumber(int(i), qint32(n));
                break;
            }
            case FieldType::String:
            case FieldType::CString:
            case FieldType::Memo: {
                if (!value.isString())
                    return {file, at + QStringLiteral("the field \"%1\" is not a text").arg(name)};
                const QString text = value.toString();
                // A text that fitting would change is refused rather than cut; for a String field
                // a fitted result that only adds to the end of the text is padding and still fits.
                // The record keeps the text as given.
                const QString fitted = Record::fitText(field, text);
                const bool padded = field.type == FieldType::String && fitted.startsWith(text);
                if (fitted != text && !padded)
                    return {file, at + QStringLiteral("the field \"%1\" does not fit its %2 characters")
                                           .arg(name)
                                           .arg(field.width)};
                record.setText(int(i), text);
                break;
            }
            case FieldType::Blob: {
                // Null means no blob: the field stays as clear() left it.
                if (value.isNull())
                    break;
                if (!value.isString())
                    return {file, at + QStringLiteral("the field \"%1\" is neither the name of a file nor null").arg(name)};
                const QString path = value.toString();
                // The file must sit under this field's own folder and be named in the manifest; a
                // file from another field's folder is refused.
                if (!path.startsWith(blobFolder(table, field) + QLatin1Char('/')) || !m_hashes.count(path))
                    return {file, at + QStringLiteral("the field \"%1\" names %2, which is not a file of its "
                                                      "folder in the manifest")
                                           .arg(name, quotedText(path))};
                // Blobs are read only while writing, so the check pass never holds their bytes.
                if (readBlobs) {
                    QByteArray bytes;
                    if (Refusal refusal = readBlob(path, &bytes); refusal.isSet())
                        return refusal;
                    record.setBlob(int(i), bytes);
                }
                break;
            }
            }
        }
        return {};
    }

    Refusal readBlob(const QString &path, QByteArray *bytes)
    {
        // Opened like LineReader's files, so a symbolic link that replaced the checked file is
        // refused.
        const int fd = ::open(QFile::encodeName(QDir(m_source).filePath(path)).constData(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        QFile file;
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0)
                ::close(fd);
            return {path, QStringLiteral("it cannot be read: ") + qt_error_string(errno)};
        }
        *bytes = file.read(kLargestImportedBlob + 1);
        if (bytes->size() > kLargestImportedBlob)
            return {path, QStringLiteral("it is larger than %1 bytes").arg(kLargestImportedBlob)};
        // Hashed again, so the bytes written are the bytes the manifest named when the export was
        // checked.
        if (Sha256::hexOf(*bytes) != m_hashes.at(path))
            return {path, QStringLiteral("it was changed while it was imported")};
        // The result is not checked here; a cancellation sticks and readTable's next advance()
        // stops the import.
        advance(bytes->size());
        return {};
    }

    // The checks of a record against the others of the export.
    Refusal note(const Table &table, const Record &record, qint64 number)
    {
        const TableDef &def = tableDef(table.id);
        const QString file = tableFile(table);
        // Only tables with an auto-number key are checked for numbers.
        if (const int key = def.autoNumberKey(); key >= 0) {
            const int field = def.keys[size_t(key)].fields.front();
            const qint32 value = record.number(field);
            const QString name = fieldName(def.fields[size_t(field)]);
            // The store gives numbers above zero, so 0 and negatives are refused.
            if (value <= 0)
                return {file, QStringLiteral("line %1: the %2 %3 is not a number the store gives")
                                  .arg(number)
                                  .arg(name)
                                  .arg(value)};
            QHash<qint32, qint64> &numbers = m_seen.numbers[table.id];
            if (const auto earlier = numbers.constFind(value); earlier != numbers.cend())
                return {file, QStringLiteral("line %1: the %2 %3 is on line %4 already")
                                  .arg(number)
                                  .arg(name)
                                  .arg(value)
                                  .arg(*earlier)};
            numbers.insert(value, number);
        }
        if (table.id == TableId::Persons) {
            // Titles are compared case-folded, so 'Rose' and 'ROSE' on two lines clash.
            const QString folded = record.text(Per::TITLE).toCaseFolded();
            if (const auto earlier = m_seen.titles.constFind(folded); earlier != m_seen.titles.cend())
                return {file, QStringLiteral("line %1: the title %2 is on line %3 already")
                                  .arg(number)
                                  .arg(quotedText(record.text(Per::TITLE)))
                                  .arg(*earlier)};
            m_seen.titles.insert(folded, number);
        }
        // For each owner field of this table: 0 is refused, and a number not yet among the owner
        // table's noted records is awaited, keeping only the first file and line that named it.
        for (const OwnerField &owner : kOwnerFields) {
            if (owner.table != table.id)
                continue;
            const qint32 value = record.number(owner.field);
            if (value == 0)
                return {file, QStringLiteral("line %1: it belongs to no %2")
                                  .arg(number)
                                  .arg(ownerWord(owner.owner))};
            if (!m_seen.numbers[owner.owner].contains(value) && !m_seen.owners[owner.owner].contains(value))
                m_seen.owners[owner.owner].insert(value, {file, number});
        }
        return {};
    }

    // Checks the table's lines (without `context`) or writes its records.
    Refusal readTable(const Table &table, DataContext *context)
    {
        // A table with no file in the export has nothing to import, which is no refusal.
        const QString file = tableFile(table);
        if (!m_files.count(file))
            return {};
        LineReader reader;
        QString error;
        if (!reader.open(QDir(m_source).filePath(file), &error))
            return {file, error};
        // One record serves every line; parseLine clears it each time.
        Record record(tableDef(table.id));
        QByteArray line;
        while (reader.next(kLongestLine, &line, &error)) {
            const qint64 number = reader.lineNumber();
            // Blobs are read only with a context, that is while writing.
            if (Refusal refusal = parseLine(table, line, number, record, context != nullptr); refusal.isSet())
                return refusal;
            if (!context) {
                if (Refusal refusal = note(table, record, number); refusal.isSet())
                    return refusal;
            } else {
                FileManager &target = context->file(table.id);
                // The parsed record is copied into the table's buffer, which insert() then writes.
                target.buffer() = record;
                if (target.insert() != StoreStatus::Ok)
                    return {file, QStringLiteral("line %1: the record cannot be written: %2")
                                      .arg(number)
                                      .arg(target.lastErrorText())};
                ++m_imported;
            }
            // The +1 stands for the chopped line break, so a file's lines add up to its size.
            if (!advance(line.size() + 1))
                return cancelledRefusal();
        }
        // A set error means the loop stopped on a bad line, not at the file's end.
        if (!error.isEmpty())
            return {file, error};
        // Each pass reads the file again, so its hash is compared again: a file changed after
        // checkHashes is refused.
        if (reader.sha256Hex() != m_hashes.at(file))
            return {file, QStringLiteral("it was changed while it was imported")};
        return {};
    }

    QString m_source;
    // Held by reference; see the constructor.
    const Progress &m_progress;
    std::map<QString, qint64> m_files;      // relative path -> size, the manifest aside
    std::map<QString, QByteArray> m_hashes; // relative path -> hex SHA-256 the manifest gives
    Seen m_seen;
    // The bytes every pass will read, fixed in check(); m_done grows toward it through advance().
    qint64 m_total = 0;
    qint64 m_done = 0;
    // Records inserted, for the outcome text.
    qint64 m_imported = 0;
    bool m_cancelled = false;
};

} // namespace

TransferOutcome importStore(DataContext &context, const QString &source, const Progress &progress)
{
    TransferOutcome outcome;
    // Made absolute from the current folder and cleaned, so refusals name the full path.
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(source));
    const QString refused = QStringLiteral("The export %1 is refused, nothing was imported: ").arg(native(path));
    // The refusal text: a cancellation overrides the reason, a refusal with no file names none,
    // and ok stays false.
    const auto refuse = [&](const Refusal &refusal, Importer &importer) {
        outcome.cancelled = importer.cancelled();
        outcome.text = outcome.cancelled ? QStringLiteral("The import of %1 was cancelled; nothing was imported.")
                                               .arg(native(path))
                                         : refused + (refusal.file.isEmpty() ? QString() : refusal.file + QStringLiteral(": ")) +
                                               refusal.reason + QLatin1Char('.');
        return outcome;
    };
    Importer importer(path, progress);
    if (Refusal refusal = importer.check(); refusal.isSet())
        return refuse(refusal, importer);
    // The store is only read until every check has passed.
    if (Refusal refusal = importer.checkAgainst(context); refusal.isSet())
        return refuse(refusal, importer);

    // Everything checks out: the records go in one transaction over every table.
    std::vector<TableId> all;
    for (const Table &table : tables())
        all.push_back(table.id);
    QString error;
    // Only for data files with a folder; makeFolders gives 0 or an error number, which
    // qt_error_string turns into text.
    if (DataContext::server().isEmpty() && !context.directory().isEmpty()) {
        if (const int made = makeFolders(context.directory()); made != 0)
            return refuse({QString(), QStringLiteral("the data folder cannot be made: ") + qt_error_string(made)},
                          importer);
    }
    // One transaction over every table, so a refusal while writing is rolled back and nothing of
    // the export stays.
    StoreTransaction transaction(context);
    if (!transaction.begin(all, &error))
        return refuse({QString(), QStringLiteral("the store cannot be written: ") + error}, importer);
    if (Refusal refusal = importer.write(context); refusal.isSet()) {
        transaction.rollback();
        return refuse(refusal, importer);
    }
    // A failed commit is reported with the store's error and no file.
    if (!transaction.commit(&error))
        return refuse({QString(), error}, importer);
    outcome.ok = true;
    outcome.text = QStringLiteral("Imported %1 records from %2").arg(importer.imported()).arg(native(path));
    return outcome;
}

int importStoreCommand(const QString &source, const QString &folder)
{
    // With a database server set the context gets no folder; otherwise the folder is made absolute
    // from the current one.
    DataContext context(DataContext::server().isEmpty() ? QDir::cleanPath(QDir::current().absoluteFilePath(folder))
                                                        : QString());
    // No progress is given, so this import cannot be cancelled and advance() asks nothing.
    const TransferOutcome outcome = importStore(context, source);
    // Success goes to standard output, a refusal to standard error with the program's prefix; the
    // exit status is 0 or 1.
    std::fprintf(outcome.ok ? stdout : stderr, "%s%s\n", outcome.ok ? "" : "trelvane: ",
                 outcome.text.toLocal8Bit().constData());
    return outcome.ok ? 0 : 1;
}

} // namespace trelvane
