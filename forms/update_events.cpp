/*
 * Builds the event form: four entries, each with its prompt inside a framed box, above OK, Cancel
 * and keyboard buttons, all bound to Events fields. primeFields starts a new event for the current
 * person with date and time zero. In view mode the kind, description and date entries turn
 * read-only and the keyboard button is disabled. run builds the form on the stack and returns what
 * its run gives.
 */
#include "forms/update_events.h"

#include "base/globals.h"
#include "platform/formwindow.h"
#include "platform/timeentry.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace trelvane {

namespace {

class UpdateEventsForm : public FormWindow {
public:
    UpdateEventsForm(DataContext &ctx, QWidget *parent)
        : FormWindow(ctx, TableId::Events, QStringLiteral("Update_Events"), QSize(262, 128), parent)
    {
        // Controls in the window's order (the order of the Tab key).
        auto *ok = makeButton(QStringLiteral("OK"), QStringLiteral(":/ob.png"),
                              QStringLiteral("Accept data and close the window"));
        auto *cancel = makeButton(QStringLiteral("CANCEL"), QStringLiteral(":/canb.png"),
                                  QStringLiteral("Cancel operation"));
        // Created after OK and Cancel, so in the default Tab order these entries follow the
        // buttons, not the rows' top-to-bottom order.
        auto *kind = new QLineEdit(this);
        kind->setObjectName(QStringLiteral("EVE:KIND"));
        auto *description = new QLineEdit(this);
        description->setObjectName(QStringLiteral("EVE:DESCRIPTION"));
        auto *time = new TimeEntry(this);
        time->setObjectName(QStringLiteral("EVE:TIME"));
        auto *date = new QLineEdit(this);
        date->setObjectName(QStringLiteral("EVE:DATE"));
        date->setPlaceholderText(QStringLiteral("dd/mm/yyyy"));
        auto *keyboard = makeButton(QStringLiteral("KEYBOARD"), QStringLiteral(":/keyboard.ico"),
                                    QStringLiteral("On-screen keyboard"));

        // Prompts from top to bottom: Date, TIME, Kind, Description; each entry in its box.
        const struct {
            const char *box;
            const char *prompt;
            const char *text;
            QWidget *entry;
            int width;
        } rows[] = {
            {"BOX1", "EVE:DATE:PROMPT", "Date:", date, 70},
            {"BOX1:2", "EVE:TIME:PROMPT", "TIME:", time, 70},
            {"BOX1:3", "EVE:KIND:PROMPT", "Kind:", kind, 150},
            {"BOX1:4", "EVE:DESCRIPTION:PROMPT", "Description:", description, 190},
        };
        // Rows sit 23 apart: entries at 8, 31, 54 and 77, boxes from 5 to 93, leaving room for the
        // buttons at 100.
        int y = 8;
        for (const auto &row : rows) {
            auto *box = new QFrame(this);
            box->setObjectName(QLatin1String(row.box));
            box->setFrameShape(QFrame::StyledPanel);
            box->setStyleSheet(QStringLiteral("QFrame { border: 1px solid #5a6b7b; border-radius: 3px; }"));
            place(box, QRect(4, y - 3, 254, 19), Resizer::Rule::StretchWidth);
            // The entry was created before its box, so the box is sent to the bottom or it would
            // cover the entry.
            box->lower();
            place(makePrompt(QLatin1String(row.prompt), QLatin1String(row.text)), QRect(10, y + 1, 50, 10));
            // Each entry gets its row's width: 70 for date and time, 150 for kind, 190 for
            // description.
            place(row.entry, QRect(62, y, row.width, 13), Resizer::Rule::StretchWidth);
            y += 23;
        }
        place(ok, QRect(150, 100, 34, 22));
        place(cancel, QRect(188, 100, 34, 22));
        place(keyboard, QRect(226, 100, 30, 22));

        // The form opens with focus on OK, not on an entry.
        setFirstField(ok);
        setOkControl(ok);
        setCancelControl(cancel);
        bindText(kind, Eve::KIND, QStringLiteral("@s35"), true);
        bindText(description, Eve::DESCRIPTION, QStringLiteral("@s255"), true);
        bindTime(time, Eve::TIME, true);
        bindDate(date, Eve::DATE, true);
        for (QWidget *entry : {static_cast<QWidget *>(kind), static_cast<QWidget *>(description),
                               static_cast<QWidget *>(date), static_cast<QWidget *>(time)})
            showKeyboardOnFocus(entry);
        // The keyboard button always edits the date entry, whichever field has focus.
        connect(keyboard, &QPushButton::clicked, this, [this, date] { runKeyboard(date); });

        if (isViewMode()) {
            kind->setReadOnly(true);
            description->setReadOnly(true);
            date->setReadOnly(true);
            keyboard->setEnabled(false);
        }
    }

protected:
    void primeFields() override
    {
        // The store dates a new event today; this form starts it without a date.
        record().setNumber(Eve::ID_PERSON, Glo::currentPersonId());
        // Zero in both fields is the "no date, no time" a new event starts with.
        record().setNumber(Eve::DATE, 0);
        record().setNumber(Eve::TIME, 0);
    }
};

} // namespace

int UpdateEvents::run(DataContext &ctx, QWidget *parent)
{
    UpdateEventsForm form(ctx, parent);
    return form.run();
}

} // namespace trelvane
