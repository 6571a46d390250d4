/*
 * Finds the pictures whose recognised text matches a query and lists them best first, as italic
 * rows that start with "Text in picture: ". find reads every non-empty recognised text, ranks the
 * texts against the query with the annotations' minimum score, and keeps the hits in m_hits. Each
 * row stores its index into m_hits under HitRole, which is how currentHit maps the highlighted row
 * back to its hit. Moving the highlight emits highlighted, and Enter or a double click emits
 * opened. matchedBoxes picks out the word boxes of a hit that hold a query word.
 */
#include "search/picturetexthits.h"

#include "data/datacontext.h"
#include "platform/textrecognition.h"
#include "search/core/annotationranker.h"
#include "search/core/fuzzyranker.h"

#include <QKeyEvent>

#include <algorithm>

namespace trelvane {

namespace {
// The item data role that holds a row's index into m_hits.
constexpr int HitRole = Qt::UserRole + 1;
const char16_t Mark[] = u"Text in picture: ";

// A word without the punctuation around it, case folded.
QString bare(QStringView word)
{
    // Trims every character that is neither a letter nor a digit from both ends, then case folds:
    // "(Hello," gives "hello". A word made only of punctuation gives an empty string, because the
    // second loop stops at first.
    qsizetype first = 0;
    qsizetype last = word.size();
    while (first < last && !word.at(first).isLetterOrNumber())
        ++first;
    while (last > first && !word.at(last - 1).isLetterOrNumber())
        --last;
    return word.mid(first, last - first).toString().toCaseFolded();
}
} // namespace

PictureTextHits::PictureTextHits(QWidget *parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("PICTURETEXTHITS"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(tr("Found in the text read from pictures. Press Enter or double-click to open the picture."));
    connect(this, &QListWidget::currentRowChanged, this, [this] {
        if (const Hit *hit = currentHit())
            Q_EMIT highlighted(*hit);
    });
    connect(this, &QListWidget::itemDoubleClicked, this, [this] {
        if (const Hit *hit = currentHit())
            Q_EMIT opened(*hit);
    });
    hide();
}

void PictureTextHits::find(DataContext &ctx, const QString &query)
{
    std::vector<Hit> read;
    FileManager &texts = ctx.file(TableId::PictureText);
    texts.open();
    // Default scan options visit every row, and returning true keeps the scan going. Rows with
    // empty text are skipped, and each kept hit has score 0 until it is ranked.
    texts.scan({}, [&](const Record &row) {
        if (!row.text(PicTxt::TEXT).isEmpty())
            read.push_back({row.number(PicTxt::ID_PICTURE), 0, row.text(PicTxt::TEXT), row.text(PicTxt::WORDS)});
        return true;
    });
    texts.close();
    std::vector<QString> scored;
    scored.reserve(read.size());
    for (const Hit &hit : read)
        scored.push_back(hit.text);
    FuzzyRankOptions options;
    options.minScore = AnnotationSearchMinScore; // the annotations' threshold
    m_hits.clear();
    // found.index indexes scored, which runs parallel to read, so it picks the row the score
    // belongs to. The ranker's order becomes the order of the rows.
    for (const FuzzyHit &found : rankFuzzyTexts(query, scored, options)) {
        Hit hit = read[size_t(found.index)];
        hit.score = found.score;
        m_hits.push_back(std::move(hit));
    }
    clear();
    if (m_hits.empty()) {
        hide();
        return;
    }
    for (size_t i = 0; i < m_hits.size(); ++i) {
        // The text is flattened to one line and cut to 80 characters after the mark.
        auto *item = new QListWidgetItem(QString::fromUtf16(Mark) + m_hits[i].text.simplified().left(80), this);
        item->setData(HitRole, qint64(i));
        QFont marked = item->font();
        marked.setItalic(true);
        item->setFont(marked);
    }
    // Signals are blocked so that selecting the first row does not emit highlighted while the list
    // refills.
    blockSignals(true);
    setCurrentRow(0);
    blockSignals(false);
    show();
    raise();
}

void PictureTextHits::dismiss()
{
    m_hits.clear();
    clear();
    hide();
}

const PictureTextHits::Hit *PictureTextHits::currentHit() const
{
    const QListWidgetItem *item = currentItem();
    // A row without the role, or an index outside m_hits, gives null.
    if (!item || !item->data(HitRole).isValid())
        return nullptr;
    const qint64 index = item->data(HitRole).toLongLong();
    return index >= 0 && size_t(index) < m_hits.size() ? &m_hits[size_t(index)] : nullptr;
}

std::vector<QRect> PictureTextHits::matchedBoxes(const QString &words, const QString &query)
{
    QStringList wanted;
    // The query is split on spaces, and a part that bares to nothing is dropped. For example,
    // "Red, barn" wants "red" and "barn".
    for (QStringView part : QStringView(query).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString word = bare(part);
        if (!word.isEmpty())
            wanted << word;
    }
    std::vector<QRect> boxes;
    for (const RecognisedWord &word : TextRecognition::wordsFromText(words)) {
        const QString text = bare(word.text);
        // The test is a substring test: the wanted word "barn" also matches the recognised word
        // "Barns." (bared to "barns"). With no wanted words, any_of is false and no box is
        // returned.
        if (std::any_of(wanted.cbegin(), wanted.cend(), [&](const QString &w) { return text.contains(w); }))
            boxes.push_back(word.box);
    }
    return boxes;
}

void PictureTextHits::keyPressEvent(QKeyEvent *event)
{
    // Enter is accepted even when there is no hit, so it never reaches the list's default key
    // handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (const Hit *hit = currentHit())
            Q_EMIT opened(*hit);
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

} // namespace trelvane
