#include "forms/update_pictures.h"

#include "forms/picture_stored.h"

#include "platform/backgrounddecode.h"
#include "data/picturehash.h"
#include "base/globals.h"
#include "base/messages.h"
#include "platform/dialogunits.h"
#include "platform/filedialogs.h"
#include "platform/filefilters.h"
#include "platform/formwindow.h"
#include "forms/picture_intake.h"
#include "platform/picturefile.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace trelvane {

namespace {

constexpr QSize DesignSize(280, 120);
constexpr QPoint ImageAt(2, 20); // dialog units

class UpdatePicturesForm : public FormWindow {
public:
    UpdatePicturesForm(DataContext &ctx, QWidget *parent)
        : FormWindow(ctx, TableId::Pictures, QStringLiteral("Update_Pictures"), DesignSize, parent)
    {
        auto *fileToBlob = makeButton(QStringLiteral("FILETOBLOB"), QStringLiteral(":/folder open.png"),
                                      QStringLiteral("Load a picture from a file"));
        m_blobToFile = new QPushButton(QStringLiteral("&BLOB to file"), this);
        m_blobToFile->setObjectName(QStringLiteral("BLOBTOFILE"));
        m_blobToFile->hide();
        m_tnToBlob = new QPushButton(QStringLiteral("&Thumbnail to BLOB"), this);
        m_tnToBlob->setObjectName(QStringLiteral("TN_TO_BLOB"));
        m_tnToBlob->hide();
        m_ok = makeButton(QStringLiteral("OK"), QStringLiteral(":/ob.png"), QStringLiteral("Store and close"));
        auto *cancel = makeButton(QStringLiteral("CANCEL"), QStringLiteral(":/canb.png"),
                                  QStringLiteral("Close without storing"));
        m_image = new QLabel(this);
        m_image->setObjectName(QStringLiteral("IMAGEEX"));
        m_image->setAlignment(Qt::AlignLeft | Qt::AlignTop);

        // Laid out by the form itself (layoutControls): the window follows the
        // picture, and the buttons keep to the top band above it.
        m_fileToBlob = fileToBlob;
        m_cancel = cancel;

        setFirstField(fileToBlob);
        setOkControl(m_ok);
        setCancelControl(cancel);
        setLeaveQuestion(Msg::SaveRecord);
        if (isViewMode())
            m_ok->hide();

        connect(fileToBlob, &QPushButton::clicked, this, &UpdatePicturesForm::fileToBlob);
        connect(m_tnToBlob, &QPushButton::clicked, this, &UpdatePicturesForm::thumbnailToBlob);
        connect(m_blobToFile, &QPushButton::clicked, this, &UpdatePicturesForm::blobToFile);
        connect(this, &FormWindow::opened, this, [this] { setWindowTitle(QStringLiteral("Update Pictures")); });

        showBlob();
    }

    // ?FILETOBLOB: the chosen file's bytes into PIC:BLOB, then the thumbnail.
    void fileToBlob()
    {
        const QString chosen = FileDialogs::openFileName(this, FileFilters::pictures());
        if (chosen.isEmpty())
            return;
        const PictureFile::Contents file = PictureFile::read(chosen);
        if (!file.ok()) {
            // Both blobs stay as they were.
            Messages::show(QStringLiteral("Update Pictures"),
                           QStringLiteral("The file %1 cannot be read:|%2").arg(chosen, file.error),
                           MessageIcon::Exclamation);
            return;
        }
        // Decoded away from the window; Cancel abandons the load.
        const BackgroundDecode::Result decoded = BackgroundDecode::decode(this, file.bytes, largestShown());
        if (decoded.cancelled)
            return;
        m_fileName = chosen;
        record().setBlob(Pic::BLOB, file.bytes);
        m_picture = decoded.image;
        m_tnToBlob->click();
    }

    // ?TN_TO_BLOB: the thumbnail of the picture just loaded into PIC:BLOB_TN.
    void thumbnailToBlob()
    {
        takeScreenValues();
        // The thumbnail is made from the bytes just stored, so it belongs to
        // them even if the file changes meanwhile; a file that is no picture
        // leaves no thumbnail of an earlier one behind.
        record().setBlob(Pic::BLOB_TN, PictureIntake::thumbnailOf(m_picture));
        showPicture(m_picture);
    }

    // ?BLOBTOFILE: PIC:BLOB written whole to a chosen file. Failures are silent.
    void blobToFile()
    {
        const QString target = FileDialogs::saveFileName(this, QStringLiteral("All files (*.*)|*.*"));
        if (target.isEmpty())
            return;
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(record().blob(Pic::BLOB));
    }

    QString fileName() const { return m_fileName; }

protected:
    // A new picture belongs to the dossier's current person.
    void primeFields() override
    {
        record().setNumber(Pic::ID_PERSON, Glo::currentPersonId());
        record().setNumber(Pic::TYPE_OF_FILE, 0);
    }

    // The picture as stored is followed by what is kept beside it: its
    // hash, then what its file says of itself.
    bool saveRecord() override
    {
        if (!FormWindow::saveRecord())
            return false;
        PictureHash::recordStored(context(), record());
        PictureStored::afterStore(context(), record());
        return true;
    }

    void resizeEvent(QResizeEvent *event) override
    {
        FormWindow::resizeEvent(event);
        layoutControls();
    }

private:
    void layoutControls()
    {
        const DialogUnits units(font());
        const QSize button = units.size(30, 16);
        m_fileToBlob->setGeometry(QRect(units.point(2, 2), units.size(20, 16)));
        m_cancel->setGeometry(QRect(QPoint(width() - units.x(2) - button.width(), units.y(2)), button));
        m_ok->setGeometry(m_cancel->geometry().translated(-button.width() - units.x(2), 0));
    }

    QRect availableArea() const
    {
        const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    }

    // The largest picture the window can show: nine tenths of the screen
    // less the margins, so that the whole window and its buttons stay on it.
    QSize largestShown() const
    {
        const QSize available = availableArea().size() * 9 / 10;
        const QPoint at = DialogUnits(font()).point(ImageAt.x(), ImageAt.y());
        return (available - QSize(at.x() * 2, at.y() + at.x())).expandedTo(QSize(64, 64));
    }

    void showBlob()
    {
        const QByteArray &blob = record().blob(Pic::BLOB);
        showPicture(blob.isEmpty() ? QImage() : BackgroundDecode::decode(parentWidget(), blob, largestShown()).image);
    }

    // Shows `picture` (nothing for a null one) and fits the window to it.
    void showPicture(const QImage &picture)
    {
        QImage shown = picture;
        const QSize limit = largestShown();
        if (!shown.isNull() && (shown.width() > limit.width() || shown.height() > limit.height()))
            shown = shown.scaled(limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_image->setPixmap(shown.isNull() ? QPixmap() : QPixmap::fromImage(shown));
        const QPoint at = DialogUnits(font()).point(ImageAt.x(), ImageAt.y());
        m_image->setGeometry(QRect(at, shown.isNull() ? QSize(0, 0) : shown.size()));
        const QSize smallest = resizer()->designPixels();
        const QSize wanted = shown.isNull() ? smallest
                                            : QSize(at.x() * 2 + shown.width(), at.y() + at.x() + shown.height());
        resize(wanted.expandedTo(smallest));
        if (isVisible()) {
            // Grown past the screen's edge: moved back onto it.
            const QRect area = availableArea();
            QRect frame = frameGeometry();
            frame.moveRight(qMin(frame.right(), area.right()));
            frame.moveBottom(qMin(frame.bottom(), area.bottom()));
            frame.moveLeft(qMax(frame.left(), area.left()));
            frame.moveTop(qMax(frame.top(), area.top()));
            move(frame.topLeft());
        }
    }

    QPushButton *m_fileToBlob = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_blobToFile = nullptr;
    QPushButton *m_tnToBlob = nullptr;
    QLabel *m_image = nullptr;
    QString m_fileName; // the last file chosen in this form's dialog
    QImage m_picture;   // the picture last loaded from a file
};

} // namespace


int UpdatePictures::run(DataContext &ctx, QWidget *parent)
{
    UpdatePicturesForm form(ctx, parent);
    return form.run();
}

} // namespace trelvane
