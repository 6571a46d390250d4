/*
 * Test helpers that insert person, relationship, picture and event records through the
 * DataContext's file managers, build small solid-colour JPEG bytes, count table rows, and drive
 * the person list dialog by finding its controls by object name. Each insert helper follows the
 * same order, priming the manager for insert, filling its buffer and inserting, and gives back 0
 * (or false) as soon as a step returns anything other than StoreStatus::Ok. PersonListScript
 * watches application-wide for the list window to show and answers it later from its queue.
 */
#pragma once
// Shared by the dossier and dossier-form tests: records written through the
// store, driving the person list, and finding controls by their use name.

#include "data/datacontext.h"
#include "platform/fieldpicture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTableView>
#include <QtTest>

namespace trelvane::test {

inline qint32 addPerson(DataContext &ctx, const QString &title)
{
    FileManager &persons = ctx.persons();
    if (persons.primeForInsert() != StoreStatus::Ok)
        return 0;
    persons.buffer().setText(Per::TITLE, title);
    if (persons.insert() != StoreStatus::Ok)
        return 0;
    // The new id is read back from the buffer after insert, so a caller can treat 0 as the failure
    // case.
    return persons.buffer().number(Per::ID_PERSON);
}

struct RelationshipData {
    qint32 left = 0;
    qint32 right = 0;
    QString kind;
    QString parentRole;
    QString childRole;
    QString title;       // the right-side person's title
    QString titleParent; // the left-side person's title
};

inline qint32 addRelationship(DataContext &ctx, const RelationshipData &data)
{
    FileManager &rels = ctx.relationships();
    if (rels.primeForInsert() != StoreStatus::Ok)
        return 0;
    Record &r = rels.buffer();
    r.setNumber(Rel::ID_PERSON, data.left);
    r.setNumber(Rel::ID_RELATED, data.right);
    r.setText(Rel::KIND, data.kind);
    r.setText(Rel::PARENT, data.parentRole);
    r.setText(Rel::CHILD, data.childRole);
    r.setText(Rel::TITLE, data.title);
    r.setText(Rel::TITLE_PARENT, data.titleParent);
    if (rels.insert() != StoreStatus::Ok)
        return 0;
    return r.number(Rel::ID_RELATIONSHIP);
}

// Every pixel gets the same colour, so two calls with different colours yield distinguishable
// pictures, saved as JPEG at quality 95.
inline QByteArray jpegOf(const QColor &color, QSize size = QSize(60, 40))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

inline qint32 addPicture(DataContext &ctx, qint32 person, const QByteArray &thumbnail)
{
    FileManager &pictures = ctx.pictures();
    if (pictures.primeForInsert() != StoreStatus::Ok)
        return 0;
    Record &r = pictures.buffer();
    r.setNumber(Pic::ID_PERSON, person);
    // The same bytes fill both the full picture and its thumbnail field.
    r.setNumber(Pic::TYPE_OF_FILE, 0);
    r.setBlob(Pic::BLOB, thumbnail);
    r.setBlob(Pic::BLOB_TN, thumbnail);
    if (pictures.insert() != StoreStatus::Ok)
        return 0;
    return r.number(Pic::ID_PICTURE);
}

inline bool addEvent(DataContext &ctx, qint32 person, qint32 date, const QString &kind, const QString &description)
{
    FileManager &events = ctx.events();
    if (events.primeForInsert() != StoreStatus::Ok)
        return false;
    Record &r = events.buffer();
    r.setNumber(Eve::ID_PERSON, person);
    r.setNumber(Eve::DATE, date);
    r.setText(Eve::KIND, kind);
    r.setText(Eve::DESCRIPTION, description);
    return events.insert() == StoreStatus::Ok;
}

// The store's count is narrowed to int for comparisons in tests.
inline int countRows(DataContext &ctx, TableId table)
{
    return int(ctx.file(table).count());
}

// In the open person list: highlights the person `id` and presses SELECT.
inline bool selectInPersonList(QDialog *list, qint32 id)
{
    auto *view = list->findChild<QTableView *>(QStringLiteral("LIST"));
    auto *select = list->findChild<QPushButton *>(QStringLiteral("SELECT"));
    if (!view || !select)
        return false;
    // The list shows ids through this field picture, so the search compares against the formatted
    // text rather than the raw number.
    const QString shown = FieldPicture(QStringLiteral("@P###-###P")).format(id);
    QAbstractItemModel *model = view->model();
    // Loads every remaining batch first, so a person beyond the initially fetched rows can still
    // be found.
    while (model->canFetchMore({}))
        model->fetchMore({});
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == shown) {
            view->setCurrentIndex(model->index(row, 0));
            QTest::mouseClick(select, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// Presses CANCEL in the open person list.
inline bool cancelPersonList(QDialog *list)
{
    auto *cancel = list->findChild<QPushButton *>(QStringLiteral("CANCEL"));
    if (!cancel)
        return false;
    QTest::mouseClick(cancel, Qt::LeftButton);
    return true;
}

// Answers every person list that opens while it lives, from a queue of
// answers (a person to select, or cancel; cancel when the queue is empty),
// and counts the openings.
class PersonListScript : public QObject {
public:
    // The filter sees events for every object in the application, and only for as long as this
    // script lives.
    PersonListScript() { qApp->installEventFilter(this); }
    ~PersonListScript() override { qApp->removeEventFilter(this); }
    void select(qint32 id) { m_answers.append(id); }
    void cancel() { m_answers.append(0); }
    int opened() const { return m_opened; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (event->type() == QEvent::Show && dialog && dialog->objectName() == QLatin1String("Persons_List_Window")) {
            ++m_opened;
            // An empty queue gives 0, and any answer not above 0 leads to cancel.
            const qint32 answer = m_answers.isEmpty() ? 0 : m_answers.takeFirst();
            QPointer<QDialog> guard(dialog);
            // The answer is deferred to the next event-loop turn so the click lands after the
            // dialog is fully shown and running its loop; with the dialog as context, the timer is
            // dropped if the dialog is destroyed first.
            QTimer::singleShot(0, dialog, [guard, answer] {
                // The guard also covers the dialog going away between scheduling and running.
                if (!guard)
                    return;
                if (answer > 0)
                    selectInPersonList(guard, answer);
                else
                    cancelPersonList(guard);
            });
        }
        // Returning false lets the Show event still reach the dialog.
        return false;
    }

private:
    QList<qint32> m_answers;
    int m_opened = 0;
};

// Gives nullptr instead of searching when `parent` is null.
template <typename T>
T *named(QWidget *parent, const QString &name)
{
    return parent ? parent->findChild<T *>(name) : nullptr;
}

} // namespace trelvane::test
