#pragma once
// The program's reading of the text in pictures: the background run over
// the data folder, started with the frame; the search's opening of a found
// picture in the viewer; and the progress window, reached from the frame's
// context menu ("Text in Pictures..."), which shows how far the run has come
// and pauses, resumes, cancels or starts it again.
//
// Settings (section "TextRecognition" of the settings store): "Languages",
// the engine's languages joined by "+" ("eng+deu"; those not installed are
// left out, English when none is), and "Workers", the engines working at
// once (1 unless set, at most 8).

#include "platform/picturetextrun.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace trelvane {

class SettingsManager;

inline constexpr char16_t kPictureTextEntry[] = u"Text in Pictures...";

namespace PictureText {
// The run's settings as the settings store holds them.
PictureTextSettings settings(const SettingsManager &store);
// Makes the search open its found pictures in the viewer, words marked.
void installOpener();
// Shows the progress window of the program's run (one at a time).
void showProgress(QWidget *parent);
} // namespace PictureText

class PictureTextProgress : public QDialog {
    Q_OBJECT
public:
    PictureTextProgress(PictureTextRun &run, QWidget *parent = nullptr);

    QProgressBar *bar() const { return m_bar; }
    QLabel *status() const { return m_status; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void showState();

    PictureTextRun &m_run;
    QLabel *m_status = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace trelvane
