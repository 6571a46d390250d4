#include "forms/add_media.h"

#include "base/globals.h"
#include "platform/filefilters.h"
#include "platform/formwindow.h"

#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace trelvane {

QString AddMedia::dialogTitle()
{
    return QStringLiteral("Select an Image");
}

namespace {

class AddMediaForm : public FormWindow {
public:
    AddMediaForm(DataContext &ctx, QWidget *parent)
        : FormWindow(ctx, TableId::Pictures, QStringLiteral("Add_Media"), QSize(260, 62), parent)
    {
        // Controls in the window's order (the order of the Tab key).
        auto *box = new QFrame(this);
        box->setObjectName(QStringLiteral("BOX1"));
        box->setFrameShape(QFrame::StyledPanel);
        box->setStyleSheet(QStringLiteral("QFrame { border: 1px solid #5a6b7b; border-radius: 3px; }"));
        place(box, QRect(4, 5, 252, 21), Resizer::Rule::StretchWidth);
        place(makePrompt(QStringLiteral("PIC:PATH:PROMPT"), QStringLiteral("Path:")), QRect(10, 10, 24, 10));
        m_path = new QLineEdit(this);
        m_path->setObjectName(QStringLiteral("PIC:PATH"));
        place(m_path, QRect(36, 9, 196, 13), Resizer::Rule::StretchWidth);
        auto *ok = makeButton(QStringLiteral("OK"), QStringLiteral(":/ob.png"),
                              QStringLiteral("Accept data and close the window"));
        auto *cancel =
            makeButton(QStringLiteral("CANCEL"), QStringLiteral(":/canb.png"), QStringLiteral("Cancel operation"));
        const QString folderIcon = QStringLiteral(":/folder open.png");
        auto *lookup = makeButton(QStringLiteral("LOOKUPFILE"), folderIcon);
        if (!QFile::exists(folderIcon))
            lookup->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
        place(lookup, QRect(236, 8, 16, 15), Resizer::Rule::Move);
        place(ok, QRect(184, 34, 34, 22));
        place(cancel, QRect(222, 34, 34, 22));
        setTabOrder(m_path, ok);
        setTabOrder(ok, cancel);
        setTabOrder(cancel, lookup);

        setFirstField(m_path);
        setOkControl(ok);
        setCancelControl(cancel);
        // A path names a file on disk: "é" composed and "e" + accent are two
        // different names there, so the path is kept as typed.
        bindText(m_path, Pic::PATH, QStringLiteral("@s255"), true, TextForm::AsTyped);
        showKeyboardOnFocus(m_path);
        connect(lookup, &QPushButton::clicked, this, &AddMediaForm::lookupFile);

        if (isViewMode()) {
            m_path->setReadOnly(true);
            lookup->setEnabled(false);
        }
    }

protected:
    void primeFields() override
    {
        // PIC:ID_PICTURE keeps the number the form reserved for the new
        // item: the insert rewrites the reserved row with this buffer.
        record().setNumber(Pic::TYPE_OF_FILE, 1);
        record().setText(Pic::PATH, QString());
        record().setNumber(Pic::ID_PERSON, Glo::currentPersonId());
    }

private:
    // ?LOOKUPFILE: the chosen name becomes the path; cancelling clears it.
    void lookupFile()
    {
        takeScreenValues();
        QFileDialog dialog(this, AddMedia::dialogTitle());
        dialog.setObjectName(QStringLiteral("LOOKUPFILE:DIALOG"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setNameFilters(FileFilters::media());
        // The filters are listed by their names alone ("AVI", "All Files").
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        QString chosen;
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
        record().setText(Pic::PATH, chosen);
        refreshWindow();
    }

    QLineEdit *m_path = nullptr;
};

} // namespace

int AddMedia::run(DataContext &ctx, QWidget *parent)
{
    AddMediaForm form(ctx, parent);
    return form.run();
}

} // namespace trelvane
