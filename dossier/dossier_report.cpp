/*
 * Lays out one person's dossier on a paged device, either a PDF file or a printer. draw keeps the
 * report's tables open for the whole run and has gather read every text part into a Contents
 * before any page is drawn. It then has Pages flow the text down the device, breaking pages and
 * putting a footer on each one. Pictures are read and decoded one at a time in drawPicture, with a
 * progress call before each that can cancel the run. writePdf and print wrap draw around a PDF
 * writer on a QSaveFile or around the caller's printer, and turn each failure into an Outcome with
 * a reason; the PDF file is committed only when draw reports Written.
 */
#include "dossier/dossier_report.h"

#include "data/datacontext.h"
#include "data/datetime.h"
#include "data/picturemetadata.h"
#include "dossier/quick_facts.h"
#include "dossier/relation_list.h"
#include "platform/fieldpicture.h"
#include "platform/imageload.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QTextLayout>
#include <vector>

namespace trelvane::DossierReport {

namespace {

// The tables the report reads, in the order they are opened (closed in reverse).
constexpr TableId ReportTables[] = {TableId::Persons,         TableId::Pictures, TableId::Relationships,
                                    TableId::AliasRelationships, TableId::PicsInformation, TableId::Events,
                                    TableId::Pins, TableId::PictureMetadata};

// Uses of the report's tables for as long as it runs.
class TablesInUse {
public:
    // The destructor makes the matching closes, so any return out of draw or writePdf releases
    // every table opened here.
    explicit TablesInUse(DataContext &ctx) : m_ctx(ctx)
    {
        for (TableId table : ReportTables)
            m_ctx.relation(table).open();
    }
    ~TablesInUse()
    {
        for (auto it = std::rbegin(ReportTables); it != std::rend(ReportTables); ++it)
            m_ctx.relation(*it).close();
    }
    // Not copyable: a copy would close every table a second time when it is destroyed.
    TablesInUse(const TablesInUse &) = delete;
    TablesInUse &operator=(const TablesInUse &) = delete;

private:
    DataContext &m_ctx;
};

// A function-local static, so the text is built once on first use and shared by every
// unreadable-table reason that gather gives.
const QString &unreadable()
{
    static const QString text = QStringLiteral("the data files could not be read");
    return text;
}

// Drops trailing spaces only, not tabs or other whitespace: "Birth   " becomes "Birth", and a text
// of spaces alone becomes empty. It is applied to the event kind and the media path.
QString trimmedRight(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

// One row of `file` in `key` order whose first component is `value`; false
// when there is none or the table cannot be read.
bool readOne(FileManager &file, int key, qint32 value, const std::function<void(const Record &)> &take)
{
    // limit 1 and a callback that returns false ask for the first row only. The result needs both
    // an Ok status and a row, so a readable table with no match also gives false.
    ScanOptions options;
    options.key = key;
    options.range = QVariant(value);
    options.limit = 1;
    bool found = false;
    const StoreStatus read = file.scan(options, [&](const Record &row) {
        take(row);
        found = true;
        return false;
    });
    return read == StoreStatus::Ok && found;
}

// Every row of `file` in `key` order whose first component is `value`.
bool readAll(FileManager &file, int key, qint32 value, const std::function<void(const Record &)> &take)
{
    // No limit and a callback that returns true, so every row in the range is taken. The result is
    // true on an Ok status even when no row matched; callers that need a row track that
    // themselves.
    ScanOptions options;
    options.key = key;
    options.range = QVariant(value);
    return file.scan(options, [&](const Record &row) {
        take(row);
        return true;
    }) == StoreStatus::Ok;
}

// One event already formatted as text: when holds the date, followed by the time when the time
// formats to a non-empty text.
struct EventLine {
    QString when;
    QString kind;
    QString description;
};

struct PinLine {
    qint32 pictureId = 0;
    QString owner;
};

// The row's position is kept so that drawPicture can read the picture's blob later without a
// second key lookup.
struct PictureItem {
    qint32 id = 0;
    qint64 position = 0;
};

// Everything the report shows but the pictures themselves.
struct Contents {
    QString title;
    QString quickFacts;
    std::vector<EventLine> events;
    std::vector<RelationEntry> right; // the person on the left side
    std::vector<RelationEntry> left;  // the person on the right side
    std::vector<PinLine> pins;
    QStringList media;
    std::vector<PictureItem> pictures;
};

// Empty both when the person is absent and when the table cannot be read; callers cannot tell the
// two apart.
QString personTitle(DataContext &ctx, qint32 personId)
{
    QString title;
    readOne(ctx.persons(), Per::ID_Persons_Key, personId,
            [&title](const Record &person) { title = person.text(Per::TITLE); });
    return title;
}

// Returns false with reason set. An unreadable persons table or a missing person stops at once.
// The later reads of events, pins and pictures are all attempted, and their statuses are combined
// into ok, so one unreadable table still fails the whole report as unreadable.
bool gather(DataContext &ctx, qint32 personId, Contents &contents, QString &reason)
{
    bool found = false;
    // readAll is used here rather than readOne because readOne folds both cases into false; this
    // way an unreadable table and an absent person give different reasons.
    if (!readAll(ctx.persons(), Per::ID_Persons_Key, personId, [&](const Record &person) {
            contents.title = person.text(Per::TITLE);
            found = true;
        })) {
        reason = unreadable();
        return false;
    }
    if (!found) {
        reason = QStringLiteral("the person is no longer stored");
        return false;
    }

    // Formatters for the stored date and time numbers. When the time formats to an empty text,
    // when keeps the date alone.
    const FieldPicture date(QStringLiteral("@d6"));
    const FieldPicture time(QStringLiteral("@t7"));
    bool ok = readAll(ctx.events(), Eve::Events_ID_Person_Key, personId, [&](const Record &event) {
        EventLine line;
        line.when = date.format(event.number(Eve::DATE));
        const QString at = time.format(event.number(Eve::TIME));
        if (!at.isEmpty())
            line.when += QLatin1Char(' ') + at;
        line.kind = trimmedRight(event.text(Eve::KIND));
        line.description = event.text(Eve::DESCRIPTION);
        contents.events.push_back(std::move(line));
    });

    contents.right = RelationList::readRight(ctx, personId);
    contents.left = RelationList::readLeft(ctx, personId);
    // The quick-facts sentence uses the counts of both relationship lists, so both lists are read
    // before it is composed.
    contents.quickFacts = QuickFacts::compose(personId, contents.title, int(contents.right.size()),
                                              int(contents.left.size()));

    // "&& ok" comes after the call, so this read happens even when an earlier one failed; with ok
    // first, short-circuiting would skip it.
    ok = readAll(ctx.pins(), Pin::ID_Person_Key, personId, [&](const Record &pin) {
        contents.pins.push_back({pin.number(Pin::ID_PICTURE), QString()});
    }) && ok;
    // Each pin's picture is looked up for its owner. A picture that is not found leaves the owner
    // at 0 and the owner text empty; these lookups do not affect ok.
    for (PinLine &pin : contents.pins) {
        qint32 owner = 0;
        readOne(ctx.pictures(), Pic::ID_Picture_Key, pin.pictureId,
                [&owner](const Record &picture) { owner = picture.number(Pic::ID_PERSON); });
        pin.owner = owner ? personTitle(ctx, owner) : QString();
    }

    ok = readAll(ctx.pictures(), Pic::ID_Person_Key, personId, [&](const Record &picture) {
        // Rows of type 1 are media items and are listed by path. Rows of any other type are
        // pictures, kept with their id and position to be drawn after the text.
        if (picture.number(Pic::TYPE_OF_FILE) == 1)
            contents.media << trimmedRight(picture.text(Pic::PATH));
        else
            contents.pictures.push_back({picture.number(Pic::ID_PICTURE), picture.position()});
    }) && ok;
    if (!ok)
        reason = unreadable();
    return ok;
}

// The pages being drawn: text flows down the page and onto the next one;
// every page gets a footer with the report's date and the page number.
class Pages {
public:
    // m_pointPx converts points to device pixels using the vertical logical dpi: at 300 dpi one
    // point is 300/72, about 4.17 px. m_bottom keeps the footer's line height plus 8 points free
    // at the foot of each page.
    Pages(QPainter &painter, QPagedPaintDevice &device, const QString &footer)
        : m_painter(painter), m_device(device), m_footer(footer)
    {
        m_pointPx = device.logicalDpiY() / 72.0;
        m_bodyFont = QFont(QStringLiteral("Liberation Sans"));
        m_bodyFont.setPointSizeF(10);
        m_footerFont = m_bodyFont;
        m_footerFont.setPointSizeF(8);
        const qreal footerHeight = QFontMetricsF(m_footerFont, &device).height();
        m_width = device.width();
        m_bottom = device.height() - footerHeight - points(8);
    }

    // The body font's family at another size, optionally bold.
    QFont font(qreal size, bool bold = false) const
    {
        QFont f = m_bodyFont;
        f.setPointSizeF(size);
        f.setBold(bold);
        return f;
    }
    QFont body() const { return m_bodyFont; }
    qreal points(qreal pt) const { return pt * m_pointPx; }
    qreal width() const { return m_width; }
    qreal bodyHeight() const { return m_bottom; }
    // Height left on the current page above the footer band; it can be negative after an oversized
    // line.
    qreal room() const { return m_bottom - m_y; }
    int page() const { return m_page; }

    void space(qreal pt) { m_y += points(pt); }

    // Starts a new page unless the current one is still empty.
    bool newPage()
    {
        // m_y <= 0 means nothing has been drawn on this page yet, so no blank page and no extra
        // footer are made and the call counts as a success. Otherwise the current page is closed
        // with its footer first, and false comes only from a device that refuses a new page.
        if (m_y <= 0)
            return true;
        drawFooter();
        if (!m_device.newPage())
            return false;
        ++m_page;
        m_y = 0;
        return true;
    }

    // Text laid out in lines across the page width less `indent`, flowing
    // onto further pages as needed. `keep` is room (in points) that should
    // stay on the page below the text's first line (a heading keeps its
    // first entry with it).
    bool text(const QString &text, const QFont &font, qreal indent = 0, qreal keep = 0)
    {
        QString shown = text;
        // Every line-break style becomes a Unicode line separator, which QTextLayout breaks at
        // inside one paragraph. "\r\n" is replaced first so that it yields one break, not two.
        shown.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        shown.replace(QLatin1Char('\r'), QChar::LineSeparator);
        QTextLayout layout(shown, font, &m_device);
        QTextOption option;
        // Breaks inside a word when it is wider than the line, for example a long path, so the
        // word does not run off the page.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        qreal height = 0;
        // All lines are laid out once, stacked from y 0. Placement on pages happens in the drawing
        // loop below, so one text can span several pages.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(m_width - indent);
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        m_painter.setFont(font);
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            // keep applies to the first line only. A heading with keep 30 on a 300 dpi device
            // needs its own line height plus about 125 px, so it moves to the next page rather
            // than sit alone at the bottom.
            const qreal needed = line.height() + (i == 0 ? points(keep) : 0);
            if (m_y + needed > m_bottom && !newPage())
                return false;
            // Subtracting the line's layout y places it at the page's own m_y, because lines that
            // move to a new page restart from 0 there.
            line.draw(&m_painter, QPointF(indent, m_y - line.y()));
            m_y += line.height();
        }
        return true;
    }

    // The picture scaled to the page: as large as fits the page body with
    // its proportions, on the rest of this page when it fits there whole.
    bool picture(const QImage &image)
    {
        // The box is the page width by 80% of the body height; QSizeF::scaled enlarges small
        // images too. A 4000×3000 image on a 2000×2800 px body gets the box 2000×2240 and is
        // scaled to 2000×1500, then centred across the page.
        const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(m_width, m_bottom * 0.8), Qt::KeepAspectRatio);
        if (fitted.height() > room() && !newPage())
            return false;
        const QRectF target(QPointF((m_width - fitted.width()) / 2, m_y), fitted);
        m_painter.drawImage(target, image);
        m_y += fitted.height();
        return true;
    }

    // The size in pixels a picture needs to show at `dpi` when it fills the page body.
    QSize pixelsAt(int dpi) const
    {
        // Takes the ratio of the wanted dpi to the device's horizontal dpi. With 150 against 300,
        // the scale is 0.5, so a 2000×2800 body gives 1000×1120 px.
        const qreal scale = dpi / qreal(m_device.logicalDpiX());
        return QSize(qRound(m_width * scale), qRound(m_bottom * 0.8 * scale));
    }

    // Draws the last page's footer; newPage draws the footers of the pages before it.
    void finish() { drawFooter(); }

private:
    // Draws in the band below m_bottom. The page number is right-aligned, and the left-aligned
    // footer text is elided so it ends 12 points short of the number.
    void drawFooter()
    {
        m_painter.setFont(m_footerFont);
        const QRectF area(0, m_bottom + points(4), m_width, m_device.height() - m_bottom - points(4));
        const QString page = QStringLiteral("Page %1").arg(m_page);
        const QFontMetricsF metrics(m_footerFont, &m_device);
        // A long title gives way to the page number.
        const QString footer =
            metrics.elidedText(m_footer, Qt::ElideRight, m_width - metrics.horizontalAdvance(page) - points(12));
        m_painter.drawText(area, Qt::AlignLeft | Qt::AlignBottom, footer);
        m_painter.drawText(area, Qt::AlignRight | Qt::AlignBottom, page);
    }

    QPainter &m_painter;
    QPagedPaintDevice &m_device;
    QString m_footer;
    QFont m_bodyFont;
    QFont m_footerFont;
    qreal m_pointPx = 1;
    qreal m_width = 0;
    qreal m_bottom = 0;
    qreal m_y = 0;
    int m_page = 1;
};

// The resolution pictures are kept at in the report: enough for print,
// without carrying a camera's full picture into the file.
constexpr int PictureDpi = 150;

// The picture's heading keeps 60 points below it so the picture does not start on a page apart
// from it. outcome.pictures counts only the pictures actually drawn. A false return means a page
// could not be added.
bool drawPicture(DataContext &ctx, Pages &pages, const PictureItem &item, Outcome &outcome)
{
    if (!pages.text(QStringLiteral("Picture %1").arg(item.id), pages.font(11, true), 0, 60))
        return false;
    {
        // The stored picture and its decoded pixels live only while it is drawn.
        QByteArray bytes;
        // When the read fails or the blob is empty, the image stays null and a note is drawn
        // instead. NotFound gets its own wording.
        const StoreStatus read = ctx.pictures().readBlob(item.position, Pic::BLOB, bytes);
        QImage image = read == StoreStatus::Ok && !bytes.isEmpty()
                           ? ImageLoad::fromData(bytes, pages.pixelsAt(PictureDpi))
                           : QImage();
        // Released before scaling and drawing, so the encoded and decoded copies are not both
        // held.
        bytes = QByteArray();
        if (image.isNull()) {
            const QString why = read == StoreStatus::NotFound ? QStringLiteral("(the picture is no longer stored)")
                                                              : QStringLiteral("(the picture cannot be shown)");
            if (!pages.text(why, pages.body(), pages.points(12)))
                return false;
        } else {
            // Pixels beyond the page body at PictureDpi are scaled down here, keeping proportions.
            // A smaller image is left as it is and enlarged on the page by Pages::picture.
            const QSize most = pages.pixelsAt(PictureDpi);
            if (image.width() > most.width() || image.height() > most.height())
                image = image.scaled(most, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            if (!pages.picture(image))
                return false;
            ++outcome.pictures;
        }
    }
    pages.space(4);
    bool ok = true;
    // What the picture's file says of itself, when it has been read.
    if (const auto metadata = PictureMetadataRows::read(ctx, item.id)) {
        for (const QString &line : PictureMetadataRows::describe(*metadata))
            ok = ok && pages.text(line, pages.body(), pages.points(12));
        if (!ok)
            return false;
    }
    // The callback cannot stop the scan, so after a failure it returns at once for the remaining
    // notes. An empty title shows as "Annotation"; the title keeps 12 points with it and the note
    // text is indented 24.
    readAll(ctx.picsInformation(), PicInf::ID_Picture_Key, item.id, [&](const Record &note) {
        if (!ok)
            return;
        const QString title = note.text(PicInf::TITLE);
        ok = pages.text(title.isEmpty() ? QStringLiteral("Annotation") : title, pages.font(10, true),
                        pages.points(12), 12) &&
             pages.text(note.text(PicInf::INFORMATION), pages.body(), pages.points(24));
        pages.space(3);
    });
    pages.space(10);
    return ok;
}

// Leaves 8 points above the heading and keeps 30 points below its line, so the heading does not
// end a page without its first entry.
bool heading(Pages &pages, const QString &text)
{
    pages.space(8);
    return pages.text(text, pages.font(13, true), 0, 30);
}

// Draws the report on `device`; painter is active on it.
Outcome draw(DataContext &ctx, qint32 personId, QPainter &painter, QPagedPaintDevice &device,
             const Progress &progress)
{
    // Outcome starts as Failed, so every early return that only sets a reason is reported as a
    // failure.
    Outcome outcome;
    TablesInUse tables(ctx);
    Contents contents;
    // A failed gather returns its reason before any page is drawn.
    if (!gather(ctx, personId, contents, outcome.reason))
        return outcome;

    const QString made = FieldPicture(QStringLiteral("@d6")).format(storeToday());
    Pages pages(painter, device, QStringLiteral("Dossier of %1, made %2").arg(contents.title, made));
    // Sets only the reason; the result stays Failed because only the cancel and written returns
    // change it.
    const auto failed = [&outcome] {
        outcome.reason = QStringLiteral("a page could not be added");
        return outcome;
    };

    const qreal indent = pages.points(12);
    if (!pages.text(contents.title, pages.font(18, true)) ||
        !pages.text(QStringLiteral("Report made on %1").arg(made), pages.font(9)))
        return failed();
    pages.space(6);
    if (!pages.text(contents.quickFacts, pages.body()))
        return failed();

    // Once ok is false, each following "ok &&" skips its drawing call. ok is checked once, before
    // the pictures.
    bool ok = heading(pages, QStringLiteral("Events"));
    if (contents.events.empty())
        ok = ok && pages.text(QStringLiteral("No events"), pages.body(), indent);
    for (const EventLine &event : contents.events) {
        ok = ok && pages.text(event.when + QStringLiteral("  ") + event.kind, pages.font(10, true), indent);
        if (!event.description.isEmpty())
            ok = ok && pages.text(event.description, pages.body(), indent * 2);
    }

    // Writes into the outer ok by reference, so a failure inside either relationship list stops
    // the sections after it.
    const auto relations = [&](const QString &title, const std::vector<RelationEntry> &entries) {
        ok = ok && pages.text(title, pages.font(11, true), 0, 20);
        if (entries.empty())
            ok = ok && pages.text(QStringLiteral("None"), pages.body(), indent);
        for (const RelationEntry &entry : entries) {
            QString line = entry.title + QStringLiteral(" - ") + entry.kind;
            if (!entry.role.isEmpty())
                line += QStringLiteral(" (") + entry.role + QLatin1Char(')');
            ok = ok && pages.text(line, pages.body(), indent);
        }
    };
    ok = ok && heading(pages, QStringLiteral("Relationships"));
    // right holds the relationships where the person is on the left side, so they read "from" the
    // person.
    relations(QStringLiteral("From %1 to").arg(contents.title), contents.right);
    relations(QStringLiteral("To %1 from").arg(contents.title), contents.left);

    ok = ok && heading(pages, QStringLiteral("Pinned on pictures"));
    if (contents.pins.empty())
        ok = ok && pages.text(QStringLiteral("None"), pages.body(), indent);
    for (const PinLine &pin : contents.pins)
        ok = ok && pages.text(QStringLiteral("Picture %1 of %2").arg(pin.pictureId).arg(pin.owner), pages.body(),
                              indent);

    ok = ok && heading(pages, QStringLiteral("Media items"));
    if (contents.media.isEmpty())
        ok = ok && pages.text(QStringLiteral("None"), pages.body(), indent);
    for (const QString &path : std::as_const(contents.media))
        ok = ok && pages.text(QDir::toNativeSeparators(path), pages.body(), indent);

    ok = ok && heading(pages, QStringLiteral("Pictures"));
    if (contents.pictures.empty())
        ok = ok && pages.text(QStringLiteral("None"), pages.body(), indent);
    if (!ok)
        return failed();

    const int total = int(contents.pictures.size());
    for (int i = 0; i < total; ++i) {
        // Progress runs before each picture with the count done so far. A cancel returns Cancelled
        // without a reason, and the pages drawn so far stay undone for the caller to discard.
        if (progress && !progress(i, total)) {
            outcome.result = Outcome::Result::Cancelled;
            return outcome;
        }
        if (!drawPicture(ctx, pages, contents.pictures[size_t(i)], outcome))
            return failed();
    }
    if (progress && !progress(total, total)) {
        outcome.result = Outcome::Result::Cancelled;
        return outcome;
    }
    // Closes the last page with its footer; page() counts from 1, so it equals the number of
    // pages.
    pages.finish();
    outcome.pages = pages.page();
    outcome.result = Outcome::Result::Written;
    return outcome;
}

} // namespace

// Opens and closes the persons table itself, because it runs outside a report. Only the first row
// in the title key's range is taken, and the result is 0 when no row comes back.
qint32 findPerson(DataContext &ctx, const QString &title)
{
    FileManager &persons = ctx.persons();
    persons.open();
    qint32 found = 0;
    ScanOptions options;
    options.key = Per::Person_Title_Key;
    options.range = QVariant(title);
    options.limit = 1;
    persons.scan(options, [&found](const Record &person) {
        found = person.number(Per::ID_PERSON);
        return false;
    });
    persons.close();
    return found;
}

Outcome writePdf(DataContext &ctx, qint32 personId, const QString &path, const Progress &progress)
{
    Outcome outcome;
    // A folder path is refused before QSaveFile tries to open it.
    if (QFileInfo(path).isDir()) {
        outcome.reason = QStringLiteral("it is a folder");
        return outcome;
    }
    // Written under a temporary name in the same folder; renamed at the end.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.reason = file.errorString();
        return outcome;
    }
    {
        // The scope makes the painter and the writer finish before the commit below. The tables
        // are opened here as well so the title read for the PDF's metadata has them.
        TablesInUse tables(ctx);
        QPdfWriter writer(&file);
        writer.setTitle(personTitle(ctx, personId));
        writer.setCreator(QStringLiteral("Trelvane"));
        // Pages derives its point sizes and picture pixels from this resolution; pictures are
        // decoded at PictureDpi, half of it.
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // 18 mm left and right, 15 mm top and bottom. Pages lays out within the device's width and
        // height inside these margins.
        writer.setPageMargins(QMarginsF(18, 15, 18, 15), QPageLayout::Millimeter);
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            outcome.reason = QStringLiteral("the PDF could not be started");
            return outcome;
        }
        outcome = draw(ctx, personId, painter, writer, progress);
        // On a cancel or failure, the painter is ended and the temporary file is discarded, so no
        // file is left at path. The outcome is returned as draw gave it.
        if (!outcome.written()) {
            painter.end();
            file.cancelWriting();
            return outcome;
        }
        if (!painter.end()) {
            file.cancelWriting();
            outcome.result = Outcome::Result::Failed;
            outcome.reason = QStringLiteral("the PDF could not be finished");
            return outcome;
        }
    }
    // commit renames the temporary file onto path. The error check also catches write errors that
    // occurred while drawing.
    if (file.error() != QFileDevice::NoError || !file.commit()) {
        outcome.result = Outcome::Result::Failed;
        outcome.reason = file.errorString();
    }
    return outcome;
}

Outcome print(DataContext &ctx, qint32 personId, QPrinter &printer, const Progress &progress)
{
    Outcome outcome;
    QPainter painter;
    // When begin fails, the outcome keeps its default Failed result with this reason.
    if (!painter.begin(&printer)) {
        outcome.reason = QStringLiteral("the printer could not be started");
        return outcome;
    }
    outcome = draw(ctx, personId, painter, printer, progress);
    // A cancelled or failed report aborts the job so the printer receives none of it. A failing
    // end only turns a Written outcome into Failed, so a cancel stays Cancelled.
    if (!outcome.written())
        printer.abort();
    if (!painter.end() && outcome.written()) {
        outcome.result = Outcome::Result::Failed;
        outcome.reason = QStringLiteral("the printer did not take the pages");
    }
    return outcome;
}

} // namespace trelvane::DossierReport
