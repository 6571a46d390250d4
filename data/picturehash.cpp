/*
 * Computes SHA-256 hex digests of picture bytes and keeps them in the PictureHashes table, one row
 * per picture id, inserting or updating the row through that table's buffer. verify first scans
 * Pictures by id key, collecting position, id and person of each row whose TYPE_OF_FILE is 0. It
 * then reads each blob by position, hashes it and compares the hash with the recorded one,
 * recording a missing hash on the spot. describe turns the result into "|"-separated text. Lookups
 * reuse the context's shared file buffers, so those buffers change across calls.
 */
#include "data/picturehash.h"

#include "data/datacontext.h"

#include <QCryptographicHash>

namespace trelvane::PictureHash {

QString of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

StoreStatus recordStored(DataContext &ctx, const Record &picture)
{
    // Only type 0 rows are hashed; any other type returns Ok without touching the table.
    if (picture.number(Pic::TYPE_OF_FILE) != 0)
        return StoreStatus::Ok;
    return recordStored(ctx, picture, of(picture.blob(Pic::BLOB)));
}

StoreStatus recordStored(DataContext &ctx, const Record &picture, const QString &hash)
{
    const qint32 id = picture.number(Pic::ID_PICTURE);
    FileManager &hashes = ctx.file(TableId::PictureHashes);
    Record &row = hashes.buffer();
    row.clear();
    row.setNumber(PicHash::ID_PICTURE, id);
    // The id is checked again after the fetch, so an Ok status alone is not taken as finding this
    // picture's row.
    if (hashes.tryFetch(PicHash::ID_Picture_Key) == StoreStatus::Ok && row.number(PicHash::ID_PICTURE) == id) {
        // An unchanged hash writes nothing.
        if (row.text(PicHash::SHA256) == hash)
            return StoreStatus::Ok;
        row.setText(PicHash::SHA256, hash);
        return hashes.update();
    }
    // The buffer is reset after the lookup so the insert carries only the id and hash, not fields
    // the fetch may have loaded.
    row.clear();
    row.setNumber(PicHash::ID_PICTURE, id);
    row.setText(PicHash::SHA256, hash);
    return hashes.insert();
}

QString recorded(DataContext &ctx, qint32 pictureId)
{
    FileManager &hashes = ctx.file(TableId::PictureHashes);
    Record &row = hashes.buffer();
    row.clear();
    row.setNumber(PicHash::ID_PICTURE, pictureId);
    if (hashes.tryFetch(PicHash::ID_Picture_Key) != StoreStatus::Ok || row.number(PicHash::ID_PICTURE) != pictureId)
        return {};
    return row.text(PicHash::SHA256);
}

namespace {

struct Item {
    qint64 position;
    qint32 id;
    qint32 person;
};

QString titleOf(DataContext &ctx, qint32 person)
{
    FileManager &persons = ctx.aliasPersons();
    // The Alias_Persons buffer is saved and restored, so a row a caller holds in it survives this
    // lookup.
    const Record kept = persons.buffer();
    persons.buffer().clear();
    persons.buffer().setNumber(Per::ID_PERSON, person);
    QString title;
    if (persons.tryFetch(Per::ID_Persons_Key) == StoreStatus::Ok && persons.buffer().number(Per::ID_PERSON) == person)
        title = persons.buffer().text(Per::TITLE);
    persons.buffer() = kept;
    return title;
}

} // namespace

VerifyResult verify(DataContext &ctx, const Progress &progress)
{
    VerifyResult result;
    FileManager &pictures = ctx.pictures();
    std::vector<Item> items;
    ScanOptions options;
    options.key = Pic::ID_Picture_Key;
    // Positions are collected first and blobs read afterwards, so no blob is held during the scan.
    const StoreStatus listed = pictures.scan(options, [&items](const Record &row) {
        if (row.number(Pic::TYPE_OF_FILE) == 0)
            items.push_back({row.position(), row.number(Pic::ID_PICTURE), row.number(Pic::ID_PERSON)});
        return true;
    });
    if (listed != StoreStatus::Ok) {
        result.failure = QStringLiteral("the pictures cannot be read: ") + pictures.lastErrorText();
        return result;
    }
    const int total = int(items.size());
    QByteArray bytes;
    for (int i = 0; i < total; ++i) {
        // Progress is asked before each item with the count done so far. A false return ends the
        // run with cancelled set.
        if (progress && !progress(i, total)) {
            result.cancelled = true;
            return result;
        }
        const Item &item = items[size_t(i)];
        const StoreStatus read = pictures.readBlob(item.position, Pic::BLOB, bytes);
        // A row deleted since the scan is skipped and not counted in checked.
        if (read == StoreStatus::NotFound)
            continue; // deleted meanwhile
        if (read != StoreStatus::Ok) {
            result.failure = QStringLiteral("picture %1 cannot be read: %2").arg(item.id).arg(pictures.lastErrorText());
            return result;
        }
        const QString hash = of(bytes);
        const QString known = recorded(ctx, item.id);
        ++result.checked;
        if (known.isEmpty()) {
            // A bare record holding only the id is enough, because the three-argument recordStored
            // reads just ID_PICTURE and takes the hash as given.
            Record picture(pictures.def());
            picture.setNumber(Pic::ID_PICTURE, item.id);
            if (recordStored(ctx, picture, hash) == StoreStatus::Ok)
                ++result.recordedNow;
        } else if (known != hash) {
            result.mismatches.push_back({item.id, item.person, titleOf(ctx, item.person)});
        }
    }
    // The final call reports completion, and its return value is ignored.
    if (progress)
        progress(total, total);
    return result;
}

QString describe(const VerifyResult &result)
{
    if (!result.failure.isEmpty())
        return QStringLiteral("The pictures could not be verified: %1.").arg(result.failure);
    if (result.cancelled)
        return QStringLiteral("The verification was cancelled.");
    // Items hashed for the first time were not compared, so they are subtracted: checked 10 with
    // recordedNow 3 reports 7 verified.
    const int compared = result.checked - result.recordedNow;
    QString text = result.mismatches.empty()
        ? QStringLiteral("%1 pictures verified: every one matches its recorded hash.").arg(compared)
        : QStringLiteral("%1 pictures verified; %2 no longer match the bytes recorded when they were stored:")
              .arg(compared)
              .arg(result.mismatches.size());
    for (const Mismatch &m : result.mismatches)
        text += QStringLiteral("|picture %1 of \"%2\"").arg(m.pictureId).arg(m.personTitle);
    if (result.recordedNow > 0)
        text += QStringLiteral("|%1 pictures stored before hashes were kept had none; their hashes were recorded now.")
                    .arg(result.recordedNow);
    return text;
}

} // namespace trelvane::PictureHash
