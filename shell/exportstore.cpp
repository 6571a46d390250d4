/*
 * Writes the whole store as an export folder. exportStore checks the target through
 * ExchangeFolder::begin. For local data files it copies them into the folder's scratch space and
 * reads the copy. Exporter opens the tables present, counts their rows for progress, and writes
 * every table in tables() order as JSON Lines, with CSV for persons and events and blobs handed to
 * writeWholeSoon. A reading transaction spans the run; then ExchangeFolder::finish writes the
 * manifest and renames the staging folder, so a failure or cancel leaves the target as it was.
 */
#include "shell/exportstore.h"

#include "data/datacontext.h"
#include "data/datetime.h"
#include "data/record.h"
#include "data/storetransaction.h"
#include "shell/backup.h"
#include "shell/exchangefiles.h"
#include "shell/settingsmanager.h"
#include "shell/storeserver.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace trelvane {

using namespace exportformat;

namespace {

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// A text as a JSON string: control characters, quotes and backslashes
// escaped, a lone half of a surrogate pair as its escape, the rest as UTF-8.
void appendJsonText(QByteArray &out, const QString &text)
{
    out += '"';
    const qsizetype size = text.size();
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    // Walks UTF-16 units so that a surrogate pair can be joined before encoding.
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit == u'"' || unit == u'\\') {
            out += '\\';
            out += char(unit);
        } else if (unit < 0x20) {
            switch (unit) {
            case u'\n': out += "\\n"; break;
            case u'\r': out += "\\r"; break;
            case u'\t': out += "\\t"; break;
            case u'\b': out += "\\b"; break;
            case u'\f': out += "\\f"; break;
            default: out += QByteArray("\\u00") + QByteArray::number(unit, 16).rightJustified(2, '0');
            }
        } else if (unit < 0x80) {
            out += char(unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            out += QString(reinterpret_cast<const QChar *>(units + i), 2).toUtf8();
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            out += QByteArray("\\u") + QByteArray::number(unit, 16);
        } else {
            out += QString(QChar(unit)).toUtf8();
        }
    }
    out += '"';
}

// One cell of a CSV file (RFC 4180): quoted when it holds a quote, a comma
// or a line break. A text that a spreadsheet would take for a formula
// (beginning with = + - @) gets an apostrophe before it, in the CSV only.
void appendCsvText(QByteArray &out, const QString &text)
{
    QString cell = text;
    // "=SUM(A1)" becomes "'=SUM(A1)", and so does a negative number written as text such as "-5".
    if (!cell.isEmpty() && QStringView(u"=+-@").contains(cell.front()))
        cell.prepend(QLatin1Char('\''));
    QByteArray bytes = cell.toUtf8();
    // Quotes inside a quoted cell are doubled: a"b becomes "a""b".
    if (bytes.contains('"') || bytes.contains(',') || bytes.contains('\n') || bytes.contains('\r')) {
        bytes.replace('"', "\"\"");
        out += '"' + bytes + '"';
    } else {
        out += bytes;
    }
}

QString csvDate(qint32 day)
{
    const QDate date = dateFromStore(day);
    // A day with no valid date gives an empty cell.
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

QString csvTime(qint32 value)
{
    const QTime time = timeFromStore(value);
    if (!time.isValid())
        return {};
    QString text = time.toString(QStringLiteral("HH:mm:ss"));
    // Hundredths are added only when not zero: 12:30:05.070 gives "12:30:05.07", 12:30:05.000
    // gives "12:30:05".
    if (const int hundredths = time.msec() / 10; hundredths != 0)
        text += QLatin1Char('.') + QString::number(hundredths).rightJustified(2, QLatin1Char('0'));
    return text;
}

class Exporter {
public:
    Exporter(DataContext &context, ExchangeFolder &folder, const Progress &progress)
        : m_context(context), m_folder(folder), m_progress(progress)
    {
    }

    // The tables present, opened, and their rows counted.
    bool prepare(QString *error)
    {
        // A table whose file was never created is skipped here but still gets an empty file from
        // run.
        for (const Table &table : tables()) {
            FileManager &file = m_context.file(table.id);
            const StoreError probed = file.probe(false);
            if (probed == StoreError::FileNotFound || probed == StoreError::PathNotFound)
                continue; // never created: no records
            // The message carries the probe's error number when the probe failed, else the open's
            // last error text.
            if (probed != StoreError::None || !file.ensureOpened()) {
                *error = QString::fromLatin1(file.def().messageName) + QStringLiteral(" cannot be read: ") +
                         (probed != StoreError::None ? QStringLiteral("error %1").arg(int(probed))
                                                     : file.lastErrorText());
                return false;
            }
            m_present.push_back(&table);
        }
        return true;
    }

    qint64 countRows()
    {
        qint64 total = 0;
        for (const Table *table : m_present)
            total += m_context.file(table->id).count();
        return total;
    }

    bool run(qint64 total, QString *error)
    {
        m_total = total;
        for (const Table &table : tables()) {
            // The pointer comparison works because tables() always returns the same static list;
            // an absent table is still written, with no rows.
            const bool present = std::find(m_present.begin(), m_present.end(), &table) != m_present.end();
            if (!writeTable(table, present, error))
                return false;
        }
        return true;
    }

    bool cancelled() const { return m_cancelled; }
    const std::map<QString, qint64> &counts() const { return m_counts; }

private:
    bool writeTable(const Table &table, bool present, QString *error)
    {
        const TableDef &def = tableDef(table.id);
        std::unique_ptr<ExchangeFile> out = m_folder.create(tableFile(table), error);
        if (!out)
            return false;
        std::unique_ptr<ExchangeFile> csv;
        if (table.id == TableId::Persons || table.id == TableId::Events) {
            csv = m_folder.create(QString::fromLatin1(table.id == TableId::Persons ? kPersonsCsv : kEventsCsv), error);
            if (!csv)
                return false;
            // CSV lines end in CR LF as RFC 4180 asks.
            csv->write(table.id == TableId::Persons ? "id_person,title\r\n"
                                                    : "id_person,person,date,time,kind,description\r\n");
        }
        const int autoKey = def.autoNumberKey();
        // Blob files are named by the row's automatic number, e.g. picture 7 gives
        // pictures/blob/7.jpg; a table without one uses the running line number.
        const int numberField = autoKey >= 0 ? def.keys[size_t(autoKey)].fields.front() : -1;
        qint64 line = 0;
        bool failed = false;
        QByteArray text;
        const auto visit = [&](const Record &row) {
            // Reservations are skipped before the line count, so `line` counts only written
            // records.
            if (isReservation(row))
                return true;
            ++line;
            text.clear();
            text += '{';
            for (size_t i = 0; i < def.fields.size(); ++i) {
                const FieldDef &field = def.fields[i];
                if (i > 0)
                    text += ',';
                appendJsonText(text, fieldName(field));
                text += ':';
                switch (field.type) {
                case FieldType::Long:
                case FieldType::Date:
                case FieldType::Time:
                    text += QByteArray::number(row.number(int(i)));
                    break;
                case FieldType::String:
                case FieldType::CString:
                case FieldType::Memo:
                    appendJsonText(text, row.text(int(i)));
                    break;
                case FieldType::Blob: {
                    const QByteArray &bytes = row.blob(int(i));
                    // An empty blob is written as null and gets no file.
                    if (bytes.isEmpty()) {
                        text += "null";
                        break;
                    }
                    const QString path = blobFolder(table, field) + QLatin1Char('/') +
                                         QString::number(numberField >= 0 ? qint64(row.number(numberField)) : line) +
                                         QLatin1Char('.') + blobExtension(bytes);
                    // Queued for the writer thread; an earlier blob's failure comes back here and
                    // stops the scan.
                    if (!m_folder.writeWholeSoon(path, bytes, error)) {
                        failed = true;
                        return false;
                    }
                    appendJsonText(text, path);
                    break;
                }
                }
            }
            text += "}\n";
            out->write(text);
            if (csv)
                writeCsv(*csv, table.id, row);
            // A failed write is kept inside the ExchangeFile, so both files are checked after each
            // row.
            if (!out->ok() || (csv && !csv->ok())) {
                *error = (out->ok() ? csv->name() : out->name()) + QStringLiteral(" cannot be written: ") +
                         (out->ok() ? csv->errorText() : out->errorText());
                failed = true;
                return false;
            }
            ++m_done;
            // Progress is reported after every row; a false answer marks the export cancelled and
            // stops the scan.
            if (m_progress && !m_progress(m_done, m_total)) {
                m_cancelled = true;
                return false;
            }
            return true;
        };
        if (present) {
            ScanOptions options;
            options.key = table.orderKey;
            options.withBlobs = true;
            const StoreStatus status = m_context.file(table.id).scan(options, visit);
            // Checked before the scan status so the error set inside visit, or the cancel, is what
            // gets reported.
            if (failed || m_cancelled)
                return false;
            if (status != StoreStatus::Ok) {
                *error = QString::fromLatin1(def.messageName) + QStringLiteral(" cannot be read: ") +
                         m_context.file(table.id).lastErrorText();
                return false;
            }
        }
        // Every table gets a count, 0 for an absent one.
        m_counts[QString::fromLatin1(table.name)] = line;
        // Finishing records each file's hash for the manifest.
        if (!out->finish(error) || (csv && !csv->finish(error)))
            return false;
        return true;
    }

    void writeCsv(ExchangeFile &csv, TableId table, const Record &row)
    {
        QByteArray line;
        if (table == TableId::Persons) {
            const qint32 id = row.number(Per::ID_PERSON);
            // Persons are written before events in tables(), so each event line can carry its
            // person's title; an unknown person gives an empty cell.
            m_titles.insert(id, row.text(Per::TITLE));
            line += QByteArray::number(id) + ',';
            appendCsvText(line, row.text(Per::TITLE));
        } else {
            const qint32 person = row.number(Eve::ID_PERSON);
            line += QByteArray::number(person) + ',';
            appendCsvText(line, m_titles.value(person));
            line += ',' + csvDate(row.number(Eve::DATE)).toLatin1() + ',' + csvTime(row.number(Eve::TIME)).toLatin1() +
                    ',';
            appendCsvText(line, row.text(Eve::KIND));
            line += ',';
            appendCsvText(line, row.text(Eve::DESCRIPTION));
        }
        line += "\r\n";
        csv.write(line);
    }

    DataContext &m_context;
    ExchangeFolder &m_folder;
    // Held by reference: the Progress given to the constructor must outlive the Exporter.
    const Progress &m_progress;
    std::vector<const Table *> m_present;
    std::map<QString, qint64> m_counts;
    QHash<qint32, QString> m_titles;
    qint64 m_done = 0;
    qint64 m_total = 0;
    bool m_cancelled = false;
};

} // namespace

TransferOutcome exportStore(DataContext &context, const QString &target, const Progress &progress)
{
    TransferOutcome outcome;
    // A relative target is resolved against the current folder, and the path is cleaned.
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(target));
    const QString failed = QStringLiteral("Cannot export the store to %1: ").arg(native(path));
    QString error;
    ExchangeFolder folder;
    if (!folder.begin(path, &error)) {
        outcome.text = failed + error;
        return outcome;
    }

    // On the data files the export reads a snapshot of them; on the server
    // one transaction that sees it as it stood at its beginning.
    std::unique_ptr<DataContext> snapshot;
    DataContext *source = &context;
    // With no server set, the store is read from local data files.
    if (DataContext::server().isEmpty()) {
        const QString directory = context.directory().isEmpty() ? QDir::currentPath() : context.directory();
        if (!QFileInfo(directory).isDir()) {
            outcome.text = failed + QStringLiteral("the data folder %1 does not exist.").arg(native(directory));
            return outcome;
        }
        const QStringList present = presentDataFiles(directory);
        const QString copy = folder.scratchFolder(&error);
        // When there are no data files, the empty scratch folder serves as an empty store.
        if (copy.isEmpty() || (!present.isEmpty() && !snapshotDataFiles(directory, present, copy, &error))) {
            outcome.text = failed + error;
            return outcome;
        }
        snapshot = std::make_unique<DataContext>(folder.scratchPath());
        source = snapshot.get();
    }
    Exporter exporter(*source, folder, progress);
    StoreTransaction reading(*source);
    if (!exporter.prepare(&error) || !reading.beginReading(&error)) {
        outcome.text = failed + error;
        return outcome;
    }
    const bool written = exporter.run(exporter.countRows(), &error);
    // The transaction and the snapshot context end before folder.finish removes the scratch folder
    // they read from.
    reading.rollback();
    snapshot.reset();
    // On failure or cancel the ExchangeFolder's destructor removes the staging folder, so nothing
    // is left at the target.
    if (!written) {
        outcome.cancelled = exporter.cancelled();
        outcome.text = outcome.cancelled ? QStringLiteral("The export to %1 was cancelled; nothing was written.")
                                               .arg(native(path))
                                         : failed + error;
        return outcome;
    }
    if (!folder.finish(&error)) {
        outcome.text = failed + error;
        return outcome;
    }
    QStringList counted;
    // The map sorts by table name, giving text such as "12 events, 3 persons".
    for (const auto &[name, count] : exporter.counts())
        counted << QStringLiteral("%1 %2").arg(count).arg(name);
    outcome.ok = true;
    outcome.text = QStringLiteral("Exported the store to %1 (%2)").arg(native(path), counted.join(QStringLiteral(", ")));
    return outcome;
}

int exportStoreCommand(const QString &target, const QString &folder)
{
    // Runs without a progress callback; successes go to stdout and failures to stderr with a
    // "trelvane: " prefix and exit code 1.
    const TransferOutcome outcome = exportStore(*std::make_unique<DataContext>(folder), target);
    std::fprintf(outcome.ok ? stdout : stderr, "%s%s\n", outcome.ok ? "" : "trelvane: ",
                 outcome.text.toLocal8Bit().constData());
    return outcome.ok ? 0 : 1;
}

} // namespace trelvane
