/*
 * Shows suggestion entries under a "Did you mean:" heading that cannot be selected, with each
 * entry's key stored under KeyRole. A picked row's key is reported through picked. present
 * rebuilds the list, and dismiss empties and hides it. A click or Enter goes through pick, which
 * ignores the heading because the heading has no key. keys, like the rest, counts on the heading
 * being row 0.
 */
#include "search/suggestionlist.h"

#include <QKeyEvent>

namespace trelvane {

namespace {
constexpr int KeyRole = Qt::UserRole + 1;
}

SuggestionList::SuggestionList(QWidget *parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("SUGGESTIONS"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(tr("Nothing matches the query as typed; these come close. Click one or press Enter to pick it."));
    connect(this, &QListWidget::itemClicked, this, &SuggestionList::pick);
    hide();
}

void SuggestionList::present(const std::vector<Entry> &entries)
{
    clear();
    if (entries.empty()) {
        hide();
        return;
    }
    auto *heading = new QListWidgetItem(tr("Did you mean:"), this);
    heading->setFlags(Qt::NoItemFlags);
    for (const Entry &entry : entries) {
        auto *item = new QListWidgetItem(entry.text, this);
        item->setData(KeyRole, entry.key);
    }
    // Row 0 is the heading, so row 1 is the first entry.
    setCurrentRow(1);
    show();
    raise();
}

void SuggestionList::dismiss()
{
    clear();
    hide();
}

QList<qint64> SuggestionList::keys() const
{
    QList<qint64> result;
    for (int row = 1; row < count(); ++row)
        result << item(row)->data(KeyRole).toLongLong();
    return result;
}

void SuggestionList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        pick(currentItem());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void SuggestionList::pick(QListWidgetItem *item)
{
    if (item && item->data(KeyRole).isValid())
        Q_EMIT picked(item->data(KeyRole).toLongLong());
}

} // namespace trelvane
