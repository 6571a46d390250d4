#pragma once
// The hits of the annotation search in the text recognised in pictures,
// listed under the annotation list when the search includes that text: each
// picture whose text scores at least as much as an annotation must, best
// first, on a row marked "Text in picture". Highlighting a row shows it like
// an annotation; Enter or a double click opens the picture with the words
// that match the query marked on it.

#include <QListWidget>
#include <QRect>
#include <QString>

#include <vector>

namespace trelvane {

class DataContext;

class PictureTextHits : public QListWidget {
    Q_OBJECT
public:
    struct Hit {
        qint32 idPicture = 0;
        int score = 0;
        QString text;  // the recognised text
        QString words; // its word boxes, as stored
    };

    explicit PictureTextHits(QWidget *parent = nullptr);

    // Lists the recognised texts of `ctx` scoring at least the search's
    // threshold against `query`, best first; hides the list when none does.
    void find(DataContext &ctx, const QString &query);
    void dismiss();
    const std::vector<Hit> &hits() const { return m_hits; }
    // The hit on the highlighted row, null when none.
    const Hit *currentHit() const;

    // The boxes (picture pixels) of the words of `words` (stored word boxes)
    // that hold a word of `query`, whatever the case and the punctuation
    // around them.
    static std::vector<QRect> matchedBoxes(const QString &words, const QString &query);

Q_SIGNALS:
    void highlighted(const trelvane::PictureTextHits::Hit &hit);
    void opened(const trelvane::PictureTextHits::Hit &hit);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::vector<Hit> m_hits;
};

} // namespace trelvane
