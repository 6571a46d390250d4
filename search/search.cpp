#include "search/search.h"

#include "data/datacontext.h"
#include "data/picturerows.h"
#include "platform/placeholders.h"
#include "input/vsmousewheelclass.h"
#include "platform/browse.h"
#include "base/errormanager.h"
#include "base/globals.h"
#include "platform/dialogunits.h"
#include "platform/imageload.h"
#include "platform/imageview.h"
#include "platform/resizer.h"
#include "platform/windowlook.h"
#include "search/core/annotationranker.h"
#include "search/core/suggestions.h"
#include "search/picturetexthits.h"
#include "search/suggestionlist.h"
#include "platform/tabletmode.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace trelvane {

namespace {

constexpr int StoredOrder = 1; // order 1: ascending annotation identifier
constexpr int FuzzyOrder = 2;  // order 2: best fuzzy score first
constexpr qint64 LocatorPauseMs = 1000; // a longer pause starts a new number

// The tables the window works with, in the order they are opened (closed in reverse).
constexpr TableId WindowTables[] = {TableId::PicsInformation, TableId::Persons, TableId::AliasPictures};

// A one-column list without headings: the column fills the list.
QTableView *oneColumnList(QWidget *parent, const QString &name)
{
    auto *list = new QTableView(parent);
    list->setObjectName(name);
    list->setFont(designFont(QStringLiteral("Microsoft Sans Serif"), 8));
    list->horizontalHeader()->hide();
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

SearchWindow::PictureOpener &pictureOpener()
{
    static SearchWindow::PictureOpener opener;
    return opener;
}

} // namespace

void SearchWindow::setPictureOpener(PictureOpener opener) { pictureOpener() = std::move(opener); }

QMdiSubWindow *Search::start(QMdiArea *area)
{
    auto *window = new SearchWindow;
    QMdiSubWindow *sub = area->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(window->windowIcon());
    sub->show();
    return sub;
}

SearchWindow::SearchWindow(QWidget *parent, const QString &directory)
    : QWidget(parent)
    , m_ctx(std::make_unique<DataContext>(directory))
    , m_procedure(std::make_unique<ProcedureScope>(QStringLiteral("Search")))
{
    // Started by the frame: no request, so the window closes as completed.
    m_ctx->request = NoRequest;
    m_ctx->response = NoResponse;
    for (TableId table : WindowTables)
        m_ctx->relation(table).open();

    setObjectName(QStringLiteral("Search"));
    setWindowTitle(QString());
    WindowLook::apply(this, QStringLiteral(":/search_bg.jpg"));
    buildControls();
    // The query is blank at every opening; the fuzzy state is the program's.
    refresh(true);
}

void SearchWindow::buildControls()
{
    auto *resizer = new Resizer(this, QSize(DesignWidth, DesignHeight));

    m_queryEdit = new QLineEdit(this);
    m_queryEdit->setObjectName(QStringLiteral("FUZZYQUERY:2"));
    m_queryEdit->setMaxLength(255); // "@S255"
    new KeyboardOnSelection(m_queryEdit); // the on-screen keyboard at every selection, in tablet mode

    m_annotationList = oneColumnList(this, QStringLiteral("BROWSE:1"));
    m_annotations = new Browse(*m_ctx, TableId::PicsInformation, m_annotationList);
    // One column, as wide as the list.
    m_annotations->addColumn({PicInf::TITLE, QStringLiteral("Title"), QStringLiteral("@s255"), 0, {}, {}});
    BrowseOrder byIdentifier;
    byIdentifier.key = PicInf::ID_Information_Key;
    m_annotations->addOrder(byIdentifier); // StoredOrder
    BrowseOrder fuzzy;
    fuzzy.key = PicInf::ID_Information_Key; // equal scores keep ascending identifiers
    fuzzy.ranker = [this](FileManager &file, const ScanOptions &scan) { return rankFuzzyOrder(file, scan); };
    m_annotations->addOrder(fuzzy); // FuzzyOrder
    m_annotations->setMenuEntries(0); // the window only shows
    m_annotationList->installEventFilter(this); // the locator

    QPushButton *go = WindowLook::iconButton(this, QStringLiteral("FUZZYGO:2"), QStringLiteral(":/searchb.png"));
    QPushButton *close =
        WindowLook::iconButton(this, QStringLiteral("CLOSE"), QStringLiteral(":/xb.png"), QStringLiteral("Close Window"));
    QPushButton *clear =
        WindowLook::iconButton(this, QStringLiteral("FUZZYCLEAR:2"), QStringLiteral(":/cancelsb.png"));
    // Clicking the query buttons leaves the focus in the query; Tab still reaches them.
    for (QPushButton *b : {go, clear})
        b->setFocusPolicy(Qt::TabFocus);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("PIC_INFO"));
    m_text->setReadOnly(true);

    m_picture = new ImageView(this);
    m_picture->setObjectName(QStringLiteral("MAINPIC"));
    m_picture->setFocusPolicy(Qt::StrongFocus);
    m_picture->setMouseMode(ImageView::MousePan);
    m_picture->setStretchFilter(4);
    m_picture->setDrawMode(0);
    m_picture->setMasterAlpha(255);

    m_ownerList = oneColumnList(this, QStringLiteral("LIST"));
    m_owner = new Browse(*m_ctx, TableId::Persons, m_ownerList);
    m_owner->addColumn({Per::TITLE, QStringLiteral("Title"), QStringLiteral("@s255"), 0, {}, Qt::AlignCenter});
    BrowseOrder byPerson;
    byPerson.key = Per::ID_Persons_Key;
    m_owner->addOrder(byPerson);
    m_owner->setMenuEntries(0);
    // The one person the highlighted annotation's picture belongs to.
    m_owner->setRange([this] { return QVariant(m_ctx->aliasPictures().buffer().number(Pic::ID_PERSON)); });

    m_suggestions = new SuggestionList(this);
    connect(m_suggestions, &SuggestionList::picked, this, &SearchWindow::showSuggestion);

    // The text read from pictures, listed apart from the annotations.
    m_pictureTextOption = new QCheckBox(tr("Include text in pictures"), this);
    m_pictureTextOption->setObjectName(QStringLiteral("PICTURETEXT"));
    m_pictureTextOption->setFocusPolicy(Qt::TabFocus);
    m_pictureTextHits = new PictureTextHits(this);
    connect(m_pictureTextOption, &QCheckBox::toggled, this, &SearchWindow::findPictureText);
    connect(m_pictureTextHits, &PictureTextHits::highlighted, this,
            [this](const PictureTextHits::Hit &hit) { showAnnotation(hit.text, hit.idPicture); });
    connect(m_pictureTextHits, &PictureTextHits::opened, this, [this](const PictureTextHits::Hit &hit) {
        if (pictureOpener())
            pictureOpener()(this, *m_ctx, hit.idPicture, PictureTextHits::matchedBoxes(hit.words, m_query));
    });

    connect(go, &QPushButton::clicked, this, &SearchWindow::fuzzyGo);
    connect(clear, &QPushButton::clicked, this, &SearchWindow::fuzzyClear);
    connect(close, &QPushButton::clicked, this, [this] {
        m_ctx->response = RequestCompleted;
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->close();
        else
            this->close();
    });
    connect(m_annotations, &Browse::newSelection, this, &SearchWindow::showHighlighted);

    resizer->place(m_queryEdit, QRect(6, 7, 200, 13), Resizer::Rule::StretchWidth);
    resizer->place(go, QRect(210, 4, 22, 19));
    resizer->place(clear, QRect(234, 4, 22, 19));
    resizer->place(close, QRect(532, 4, 22, 19));
    resizer->place(m_annotationList, QRect(6, 27, 250, 267), Resizer::Rule::Stretch);
    resizer->place(m_text, QRect(262, 27, 292, 100), Resizer::Rule::Stretch);
    resizer->place(m_picture, QRect(262, 131, 292, 137), Resizer::Rule::Stretch);
    resizer->place(m_ownerList, QRect(262, 272, 292, 22), Resizer::Rule::Stretch);
    // Over the lower part of the list, which is empty while they show.
    resizer->place(m_suggestions, QRect(6, 194, 250, 100), Resizer::Rule::Stretch);
    resizer->place(m_pictureTextOption, QRect(262, 6, 150, 15));
    resizer->place(m_pictureTextHits, QRect(6, 194, 250, 100), Resizer::Rule::Stretch);
    setTabOrder(m_queryEdit, m_suggestions);
    setTabOrder(m_suggestions, m_pictureTextHits);
    setTabOrder(m_pictureTextHits, m_annotationList);
    setTabOrder(m_annotationList, go);
    setTabOrder(go, close);
    setTabOrder(close, clear);
    setTabOrder(clear, m_text);
    setTabOrder(m_text, m_picture);
    setTabOrder(m_picture, m_ownerList);
    setTabOrder(m_ownerList, m_pictureTextOption);
}

SearchWindow::~SearchWindow()
{
    closeDown();
    hide();
    // The lists' browses go before their views: a browse watches the
    // application's events and must not see a view that is half destroyed.
    delete m_annotations;
    delete m_owner;
    // Every control that reads through the context goes before the context.
    const QList<QObject *> children = this->children();
    for (QObject *child : children)
        delete child;
    for (auto it = std::rbegin(WindowTables); it != std::rend(WindowTables); ++it)
        m_ctx->relation(*it).close();
    m_procedure.reset();
}

// A query typed or pasted in decomposed form finds the texts, which are
// stored composed.
void SearchWindow::takeScreenValues() { m_query = m_queryEdit->text().normalized(QString::NormalizationForm_C); }

std::vector<qint64> SearchWindow::rankFuzzyOrder(FileManager &file, const ScanOptions &scan)
{
    return rankAnnotationPositions(file, scan, m_query);
}

void SearchWindow::refresh(bool fromTop)
{
    m_annotations->setOrder(Glo::searchFuzzyState() ? FuzzyOrder : StoredOrder);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_annotations->refill(fromTop);
    offerSuggestions();
    findPictureText();
    QApplication::restoreOverrideCursor();
}

// With the option on, the fuzzy order's query also searches the recognised
// text; its hits take the place of the suggestions.
void SearchWindow::findPictureText()
{
    if (!m_pictureTextOption->isChecked() || !Glo::searchFuzzyState() || m_query.trimmed().isEmpty()) {
        m_pictureTextHits->dismiss();
        return;
    }
    m_pictureTextHits->find(*m_ctx, m_query);
    if (!m_pictureTextHits->hits().empty())
        m_suggestions->dismiss();
}

// When the query lists nobody, the annotations whose words come close to
// the query's (a typo, a swap, a missing letter, an accent) are offered
// under the list; its rows, order and threshold stay as they are.
void SearchWindow::offerSuggestions()
{
    m_suggested.clear();
    if (!Glo::searchFuzzyState() || m_annotations->hasCurrent() || m_query.trimmed().size() < 3) {
        m_suggestions->dismiss();
        return;
    }
    std::vector<AnnotationCandidate> annotations;
    SuggestionIndex index;
    ScanOptions scan;
    scan.key = PicInf::ID_Information_Key;
    m_ctx->picsInformation().scan(scan, [&](const Record &r) {
        AnnotationCandidate annotation;
        annotation.idPicture = r.number(PicInf::ID_PICTURE);
        annotation.idInformation = r.number(PicInf::ID_INFORMATION);
        annotation.title = r.text(PicInf::TITLE);
        annotation.information = r.text(PicInf::INFORMATION);
        index.add(annotation.title + QLatin1Char(' ') + annotation.information);
        annotations.push_back(std::move(annotation));
        return true;
    });
    index.finish();
    const std::vector<Suggestion> found = index.suggest(m_query, 5, [&](int row) {
        return annotationRecordScore(m_query, annotations[size_t(row)]);
    });
    std::vector<SuggestionList::Entry> entries;
    for (const Suggestion &s : found) {
        const AnnotationCandidate &a = annotations[size_t(s.row)];
        entries.push_back({a.title + QStringLiteral(": ") + a.information.simplified().left(80), qint64(m_suggested.size())});
        m_suggested.push_back({a.idPicture, a.information});
    }
    m_suggestions->present(entries);
}

void SearchWindow::showSuggestion(qint64 index)
{
    if (index < 0 || size_t(index) >= m_suggested.size())
        return;
    const Suggested &picked = m_suggested[size_t(index)];
    showAnnotation(picked.information, picked.idPicture);
}

void SearchWindow::fuzzyGo()
{
    takeScreenValues();
    if (!m_query.trimmed().isEmpty())
        Glo::setSearchFuzzyState(true);
    refresh(true);
}

void SearchWindow::fuzzyClear()
{
    takeScreenValues();
    Glo::setSearchFuzzyState(false);
    m_query.clear();
    m_queryEdit->clear();
    refresh(true);
}

void SearchWindow::showHighlighted()
{
    FileManager &pictures = m_ctx->aliasPictures();
    if (!m_annotations->hasCurrent()) {
        // Nothing listed: nothing to show.
        m_text->clear();
        m_picture->clear();
        pictures.buffer().clear();
        m_owner->refill(true);
        return;
    }
    const Record annotation = m_annotations->currentRecord();
    showAnnotation(annotation.text(PicInf::INFORMATION), annotation.number(PicInf::ID_PICTURE));
}

void SearchWindow::showAnnotation(const QString &text, qint32 idPicture)
{
    m_text->setPlainText(text);
    // The row without its full picture, with its thumbnail; not found: the
    // buffer is cleared.
    PictureRows::readShown(*m_ctx, idPicture);
    showPicture();
    m_owner->refill(true);
}

void SearchWindow::showPicture()
{
    const Record &picture = m_ctx->aliasPictures().buffer();
    switch (picture.number(Pic::TYPE_OF_FILE)) {
    case 0: {
        const QByteArray &thumbnail = picture.blob(Pic::BLOB_TN);
        if (thumbnail.isEmpty()) {
            showPlaceholder(Placeholders::Main);
            return;
        }
        const QImage image = ImageLoad::fromData(thumbnail);
        if (image.isNull()) {
            m_picture->clear(); // unreadable: the area stays empty, the search goes on
            return;
        }
        m_picture->setImage(image);
        m_picture->zoomToFitHeight();
        return;
    }
    case 1:
        showPlaceholder(Placeholders::Media);
        return;
    default:
        return; // the picture area stays as it was
    }
}

void SearchWindow::showPlaceholder(const char *name)
{
    const QImage image = ImageLoad::fromFile(Placeholders::path(QLatin1String(name)));
    if (image.isNull()) {
        m_picture->clear(); // missing: the area stays empty
        return;
    }
    m_picture->setImage(image);
    m_picture->zoomToFitWidth();
}

void SearchWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    m_wheel = new VsMouseWheelClass(this);
    m_wheel->init(this);
    m_queryEdit->setFocus(Qt::OtherFocusReason);
}

void SearchWindow::closeDown()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_wheel)
        m_wheel->kill();
    if (m_picture)
        m_picture->clear();
}

void SearchWindow::closeEvent(QCloseEvent *event)
{
    closeDown();
    event->accept();
}

bool SearchWindow::locate(qint64 identifier)
{
    FileManager &file = m_ctx->picsInformation();
    Record before(file.def());
    before.setNumber(PicInf::ID_INFORMATION, qint32(std::clamp<qint64>(identifier - 1, INT32_MIN, INT32_MAX)));
    before.setPosition(std::numeric_limits<qint64>::max());
    ScanOptions scan;
    scan.key = PicInf::ID_Information_Key;
    scan.after = identifier > INT32_MIN ? &before : nullptr;
    scan.limit = 1;
    qint64 position = 0;
    file.scan(scan, [&](const Record &r) {
        position = r.position();
        return false;
    });
    return position != 0 && m_annotations->highlightPosition(position);
}

bool SearchWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_annotationList && event->type() == QEvent::KeyPress &&
        m_annotations->order() == StoredOrder) {
        // Digits typed in quick succession make the number to look for.
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        if (text.size() == 1 && text.at(0).isDigit() && !(key->modifiers() & ~Qt::KeypadModifier)) {
            if (!m_locatorTyped.isValid() || m_locatorTyped.elapsed() > LocatorPauseMs)
                m_locator.clear();
            m_locator = QString(m_locator + text).right(10);
            m_locatorTyped.start();
            locate(m_locator.toLongLong());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace trelvane
