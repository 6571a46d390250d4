#pragma once
// The suggestions a list shows under itself when its query lists nobody:
// at most five entries, each standing for one row the user most likely
// meant. A click, or Enter on the highlighted entry, picks it. Hidden while
// it has nothing to show.

#include <QListWidget>

#include <vector>

namespace trelvane {

class SuggestionList : public QListWidget {
    Q_OBJECT
public:
    struct Entry {
        QString text;   // what the entry reads
        qint64 key = 0; // handed back when the entry is picked
    };

    explicit SuggestionList(QWidget *parent = nullptr);

    // Shows `entries` under the heading, or hides the list when there are none.
    void present(const std::vector<Entry> &entries);
    void dismiss();
    QList<qint64> keys() const;

Q_SIGNALS:
    void picked(qint64 key);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void pick(QListWidgetItem *item);
};

} // namespace trelvane
