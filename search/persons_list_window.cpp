#include "search/persons_list_window.h"

#include "data/datacontext.h"
#include "forms/update_persons.h"
#include "input/vsmousewheelclass.h"
#include "platform/browse.h"
#include "platform/dialogunits.h"
#include "platform/localloop.h"
#include "platform/resizer.h"
#include "platform/windowlook.h"
#include "base/globals.h"
#include "search/core/fuzzyranker.h"
#include "platform/tabletmode.h"

#include "search/persontitles.h"
#include "search/suggestionlist.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <algorithm>

namespace trelvane {

namespace {
constexpr int StoredOrder = 1; // order 1: the file's stored order
constexpr int FuzzyOrder = 2;  // order 2: best fuzzy score first
} // namespace

int PersonsListWindow::run(DataContext &ctx, QWidget *parent)
{
    PersonsListDialog dialog(ctx, parent);
    LocalLoop::run(dialog, parent); // blocks only the window that opened the list
    ctx.response = dialog.response();
    return dialog.response();
}

namespace {

// Read-ahead: how long one pass of the event loop may read, and at most how
// many persons (0: no limit; for tests).
constexpr int ReadAheadPassMs = 12;
qsizetype ReadAheadRows = 0;

bool storedOrderScan(const ScanOptions &scan)
{
    return scan.key < 0 && !scan.range && !scan.reverse && !scan.after && scan.limit < 0;
}

} // namespace

std::vector<qint64> PersonsListDialog::rankPersons(FileManager &persons, const ScanOptions &scan, const QString &query)
{
    std::vector<FuzzyCandidate> candidates;
    std::vector<qint64> positions;
    persons.scan(scan, [&](const Record &r) {
        candidates.push_back({r.number(Per::ID_PERSON), r.text(Per::TITLE)});
        positions.push_back(r.position());
        return true;
    });
    const std::vector<FuzzyHit> hits = rankFuzzy(query, candidates);
    std::vector<qint64> ranked;
    ranked.reserve(hits.size());
    for (const FuzzyHit &hit : hits)
        ranked.push_back(positions[size_t(hit.index)]);
    return ranked;
}

std::vector<qint64> PersonsListDialog::rankFuzzyOrder(FileManager &persons, const ScanOptions &scan)
{
    if (!persons.ensureOpened())
        return {};
    m_prefetch.stop();
    if (!storedOrderScan(scan))
        return rankPersons(persons, scan, m_query);
    // The context's persons as last read, unless the file was written since;
    // what was read ahead is kept and the rest read now.
    // The rest is scored on the other cores as it is read.
    return PersonTitles::of(m_ctx).readAndRank(persons, m_query);
}

void PersonsListDialog::setReadAheadRows(int rows) { ReadAheadRows = std::max(rows, 0); }

bool PersonsListDialog::readAheadDone() { return PersonTitles::of(m_ctx).isCurrent(m_ctx.persons()); }

void PersonsListDialog::readAhead()
{
    // Persons are read for at most ReadAheadPassMs per pass of the event
    // loop while the user types, so that the first fuzzy query finds them
    // read and typing never waits long.
    PersonTitles &titles = PersonTitles::of(m_ctx);
    if (titles.isCurrent(m_ctx.persons())) {
        m_prefetch.stop();
        return;
    }
    if (titles.readOn(m_ctx.persons(), QDeadlineTimer(ReadAheadPassMs, Qt::PreciseTimer), ReadAheadRows) !=
        StoreStatus::Ok) {
        m_prefetch.stop(); // read it all when it is needed
        return;
    }
    if (titles.isComplete())
        m_prefetch.stop();
}

PersonsListDialog::PersonsListDialog(DataContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_procedure(QStringLiteral("Persons_List_Window"))
    , m_request(ctx.request)
{
    m_ctx.request = NoRequest;
    m_ctx.response = NoResponse;
    m_response = RequestCancelled;
    m_ctx.relation(TableId::Persons).open();

    m_prefetch.setInterval(0);
    connect(&m_prefetch, &QTimer::timeout, this, &PersonsListDialog::readAhead);
    setObjectName(QStringLiteral("Persons_List_Window"));
    setWindowTitle(QString());
    WindowLook::apply(this);
    auto *resizer = new Resizer(this, QSize(530, 250));

    m_queryEdit = new QLineEdit(this);
    m_queryEdit->setObjectName(QStringLiteral("FUZZYQUERY"));
    m_queryEdit->setMaxLength(255); // "@S255"
    m_queryEdit->installEventFilter(this);
    QPushButton *go = WindowLook::iconButton(this, QStringLiteral("FUZZYGO"), QStringLiteral(":/searchb.png"));
    QPushButton *clear = WindowLook::iconButton(this, QStringLiteral("FUZZYCLEAR"), QStringLiteral(":/cancelsb.png"));
    QPushButton *keyboardButton =
        WindowLook::iconButton(this, QStringLiteral("KEYBOARD"), QStringLiteral(":/keyboard.ico"));
    // Clicking these leaves the focus in the query, so a click does not also
    // count as leaving the entry; Tab still reaches them.
    for (QPushButton *b : {go, clear, keyboardButton})
        b->setFocusPolicy(Qt::TabFocus);

    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("LIST"));
    m_list->setFont(designFont(QStringLiteral("Microsoft Sans Serif"), 8));
    m_browse = new Browse(m_ctx, TableId::Persons, m_list);
    // The format puts the identifier to the left, as the title.
    m_browse->addColumn(
        {Per::ID_PERSON, QStringLiteral("ID"), QStringLiteral("@P###-###P"), 46, {}, Qt::AlignLeft | Qt::AlignVCenter});
    m_browse->addColumn({Per::TITLE, QStringLiteral("Title"), QStringLiteral("@s116"), 464, {}, {}});
    m_browse->addOrder(BrowseOrder{}); // StoredOrder
    BrowseOrder fuzzy;
    fuzzy.ranker = [this](FileManager &persons, const ScanOptions &scan) { return rankFuzzyOrder(persons, scan); };
    m_browse->addOrder(fuzzy); // FuzzyOrder

    QPushButton *select = WindowLook::iconButton(this, QStringLiteral("SELECT"), QStringLiteral(":/sb.png"));
    QPushButton *insert = WindowLook::iconButton(this, QStringLiteral("INSERT"), QStringLiteral(":/ab.png"));
    QPushButton *change = WindowLook::iconButton(this, QStringLiteral("CHANGE"), QStringLiteral(":/cb.png"));
    QPushButton *remove = WindowLook::iconButton(this, QStringLiteral("DELETE"), QStringLiteral(":/db.png"));
    auto *ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setAutoDefault(false);
    ok->hide();
    QPushButton *cancel = WindowLook::iconButton(this, QStringLiteral("CANCEL"), QStringLiteral(":/canb.png"),
                                                 QStringLiteral("Cancel Operation"));

    m_browse->setSelectControl(select);
    if (m_request != ViewRecord) {
        m_browse->setUpdateControls(insert, change, remove);
        m_browse->setUpdateProcedure(&UpdatePersons::run);
    }
    m_browse->setMenuEntries(Browse::MenuSelect);

    connect(go, &QPushButton::clicked, this, &PersonsListDialog::fuzzyGo);
    connect(clear, &QPushButton::clicked, this, &PersonsListDialog::fuzzyClear);
    connect(keyboardButton, &QPushButton::clicked, this, &PersonsListDialog::keyboard);
    connect(m_queryEdit, &QLineEdit::returnPressed, this, &PersonsListDialog::acceptQuery);
    connect(m_queryEdit, &QLineEdit::editingFinished, this, [this] {
        if (m_queryEdit->text().normalized(QString::NormalizationForm_C) != m_query)
            acceptQuery();
    });
    connect(m_browse, &Browse::selected, this, [this] { finish(RequestCompleted); });
    m_suggestions = new SuggestionList(this);
    connect(m_suggestions, &SuggestionList::picked, this, &PersonsListDialog::pickSuggestion);
    connect(ok, &QPushButton::clicked, this,
            [this] { finish(m_request == SelectRecord ? RequestCancelled : RequestCompleted); });
    connect(cancel, &QPushButton::clicked, this, [this] { finish(RequestCancelled); });

    resizer->place(m_queryEdit, QRect(6, 7, 400, 13), Resizer::Rule::StretchWidth);
    resizer->place(go, QRect(410, 4, 22, 19));
    resizer->place(clear, QRect(434, 4, 22, 19));
    resizer->place(keyboardButton, QRect(462, 4, 22, 19));
    resizer->place(m_list, QRect(6, 27, 518, 190), Resizer::Rule::Stretch);
    // Over the lower part of the list, which is empty while they show.
    resizer->place(m_suggestions, QRect(6, 127, 518, 90), Resizer::Rule::Stretch);
    resizer->place(select, QRect(6, 222, 26, 22));
    resizer->place(insert, QRect(380, 222, 26, 22));
    resizer->place(change, QRect(408, 222, 26, 22));
    resizer->place(remove, QRect(436, 222, 26, 22));
    resizer->place(ok, QRect(466, 222, 26, 22));
    resizer->place(cancel, QRect(498, 222, 26, 22));
    setTabOrder(m_queryEdit, m_suggestions);
    setTabOrder(m_suggestions, go);
    setTabOrder(go, clear);
    setTabOrder(clear, keyboardButton);
    setTabOrder(keyboardButton, m_list);
    setTabOrder(m_list, select);
    setTabOrder(select, insert);
    setTabOrder(insert, change);
    setTabOrder(change, remove);
    setTabOrder(remove, cancel);

    // The query is blank at every opening; the fuzzy state is the program's.
    refresh(true);
}

PersonsListDialog::~PersonsListDialog()
{
    // The query loses its focus while the window is taken down: that is no
    // leaving of the entry.
    disconnect(m_queryEdit, nullptr, this, nullptr);
    closeDown();
    m_ctx.relation(TableId::Persons).close();
}

// A query typed or pasted in decomposed form finds the titles, which are
// stored composed.
void PersonsListDialog::takeScreenValues() { m_query = m_queryEdit->text().normalized(QString::NormalizationForm_C); }

void PersonsListDialog::refresh(bool fromTop)
{
    m_browse->setOrder(Glo::fuzzyState() ? FuzzyOrder : StoredOrder);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_browse->refill(fromTop);
    offerSuggestions();
    QApplication::restoreOverrideCursor();
}

// When the query lists nobody, the persons whose titles come close to it
// are offered under the list; the list's rows, order and threshold stay as
// they are.
void PersonsListDialog::offerSuggestions()
{
    if (!Glo::fuzzyState() || m_browse->currentRow() >= 0) {
        m_suggestions->dismiss();
        return;
    }
    PersonTitles &titles = PersonTitles::of(m_ctx);
    std::vector<SuggestionList::Entry> entries;
    if (titles.isCurrent(m_ctx.persons()) || titles.readAll(m_ctx.persons()) == StoreStatus::Ok)
        for (const Suggestion &s : titles.suggest(m_query))
            entries.push_back({titles.title(s.row).toString(), qint64(titles.position(s.row))});
    m_suggestions->present(entries);
}

// As selecting a row: the person becomes the chosen one; one that has gone
// meanwhile is not chosen and the list is read again.
void PersonsListDialog::pickSuggestion(qint64 position)
{
    if (m_ctx.persons().fetchPosition(position) != StoreStatus::Ok) {
        refresh();
        return;
    }
    finish(RequestCompleted);
}

void PersonsListDialog::fuzzyGo()
{
    takeScreenValues();
    if (!m_query.trimmed().isEmpty())
        Glo::setFuzzyState(true);
    refresh(true);
}

void PersonsListDialog::fuzzyClear()
{
    takeScreenValues();
    Glo::setFuzzyState(false);
    m_query.clear();
    m_queryEdit->clear();
    refresh(true);
}

void PersonsListDialog::acceptQuery()
{
    takeScreenValues();
    refresh();
}

void PersonsListDialog::keyboard()
{
    takeScreenValues();
    showKeyboard();
    m_queryEdit->setFocus(Qt::OtherFocusReason);
}

void PersonsListDialog::finish(int response)
{
    if (m_finished)
        return;
    m_finished = true;
    m_response = response;
    m_ctx.response = response;
    closeDown();
    QDialog::done(response == RequestCompleted ? QDialog::Accepted : QDialog::Rejected);
}

void PersonsListDialog::closeDown()
{
    if (m_closed)
        return;
    m_closed = true;
    m_prefetch.stop();
    if (m_wheel)
        m_wheel->kill();
    hideKeyboard(); // in every mode
}

void PersonsListDialog::reject() { finish(RequestCancelled); }

void PersonsListDialog::closeEvent(QCloseEvent *event)
{
    finish(RequestCancelled);
    event->accept();
}

void PersonsListDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_wheel = new VsMouseWheelClass(this);
    m_wheel->init(this);
    m_queryEdit->setFocus(Qt::OtherFocusReason);
    if (!readAheadDone())
        m_prefetch.start();
}

bool PersonsListDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_queryEdit && event->type() == QEvent::KeyPress && m_suggestions->isVisible() &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down) {
        m_suggestions->setFocus(Qt::TabFocusReason); // down from the query into the suggestions
        return true;
    }
    if (watched == m_queryEdit && event->type() == QEvent::FocusIn) {
        // The window coming back to the front returns the focus to the query;
        // that is not the user moving into it (except when the window opens).
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (!m_queryFocused || (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason))
            showKeyboardInTabletMode();
        m_queryFocused = true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace trelvane
