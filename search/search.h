#pragma once
// Search: the search over the annotations of every picture. The user types a
// fuzzy query; the window lists the matching annotations best first and,
// for the highlighted one, shows its text, the thumbnail of its picture and
// the person the picture belongs to. It only shows: nothing is edited or
// handed to another window.
//
// Each window owns a data context of its own (beside the dossier windows'),
// created with the window and released when it closes. Order 1 lists every
// annotation by ascending identifier; order 2 (the fuzzy order) those whose
// record text scores at least 60 against the query, best first (see
// search/core/annotationranker.h). The fuzzy state is the program-wide
// Glo::searchFuzzyState(), shared by every search window and apart from the
// person list's.

#include <QElapsedTimer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QPlainTextEdit;
class QTableView;

namespace trelvane {

class Browse;
class DataContext;
class FileManager;
class ImageView;
class PictureTextHits;
class ProcedureScope;
class SuggestionList;
class VsMouseWheelClass;
struct ScanOptions;

namespace Search {
// Opens one more search window as a subwindow of the frame's area.
QMdiSubWindow *start(QMdiArea *area);
}

class SearchWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 560;
    static constexpr int DesignHeight = 300;

    // `directory` holds the data files (empty: the working directory).
    explicit SearchWindow(QWidget *parent = nullptr, const QString &directory = QString());
    ~SearchWindow() override;

    DataContext &context() { return *m_ctx; }
    Browse *annotations() const { return m_annotations; }
    Browse *owner() const { return m_owner; }
    ImageView *picture() const { return m_picture; }
    QPlainTextEdit *annotationText() const { return m_text; }
    // Close matches offered when the fuzzy order lists nobody.
    SuggestionList *suggestions() const { return m_suggestions; }
    // The query as last taken from the screen (blank at every opening).
    QString query() const { return m_query; }
    // "Include text in pictures": the fuzzy order also lists, under the
    // annotations, the pictures whose recognised text matches the query.
    QCheckBox *pictureTextOption() const { return m_pictureTextOption; }
    PictureTextHits *pictureTextHits() const { return m_pictureTextHits; }

    // Opens picture `idPicture` of `ctx` in the viewer with `highlight`
    // (picture pixels) marked: set by the program, which owns the viewer.
    using PictureOpener =
        std::function<void(QWidget *parent, DataContext &ctx, qint32 idPicture, const std::vector<QRect> &highlight)>;
    static void setPictureOpener(PictureOpener opener);

    // The control actions.
    void fuzzyGo();
    void fuzzyClear();
    // Refreshes the annotation list under the rule: order 2 with the current
    // query while the fuzzy state is set, order 1 otherwise.
    void refresh(bool fromTop = false);
    // Shows the highlighted annotation: its text, its picture's thumbnail
    // (or a placeholder) and the picture's owner. Run on every new highlight.
    void showHighlighted();
    // Order 1's locator: highlights the first annotation whose identifier is
    // at least `identifier`. Returns false (and moves nothing) when there is none.
    bool locate(qint64 identifier);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void takeScreenValues();
    void showAnnotation(const QString &text, qint32 idPicture);
    void showPicture();
    void offerSuggestions();
    void findPictureText();
    void showSuggestion(qint64 index);
    void showPlaceholder(const char *name);
    void closeDown();
    std::vector<qint64> rankFuzzyOrder(FileManager &file, const ScanOptions &scan);

    // Declared first: destroyed last, after every control that reads through it.
    std::unique_ptr<DataContext> m_ctx;
    std::unique_ptr<ProcedureScope> m_procedure;
    QString m_query;
    QLineEdit *m_queryEdit = nullptr;
    QTableView *m_annotationList = nullptr;
    Browse *m_annotations = nullptr;
    QPlainTextEdit *m_text = nullptr;
    ImageView *m_picture = nullptr;
    QTableView *m_ownerList = nullptr;
    Browse *m_owner = nullptr;
    VsMouseWheelClass *m_wheel = nullptr;
    SuggestionList *m_suggestions = nullptr;
    QCheckBox *m_pictureTextOption = nullptr;
    PictureTextHits *m_pictureTextHits = nullptr;
    struct Suggested {
        qint32 idPicture;
        QString information;
    };
    std::vector<Suggested> m_suggested; // what the suggestions stand for, in their order
    bool m_opened = false;
    bool m_closed = false;
    QString m_locator;           // digits typed on the list for the locator
    QElapsedTimer m_locatorTyped;
};

} // namespace trelvane
