// The message boxes the program shows: caption, text, icon, buttons and
// default button of a message, and the button pressed coming back.

#include "base/errormanager.h"
#include "platform/messagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace trelvane;
using namespace Qt::StringLiterals;

class TestMessageBox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void present_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<MessageButton>("defaultButton");
        QTest::addColumn<MessageIcon>("icon");
        QTest::addColumn<int>("standardButtons");
        QTest::addColumn<int>("expectedDefault");
        QTest::addColumn<int>("click");
        QTest::addColumn<MessageButton>("answer");
        const int yesNo = int(MessageButton::Yes) | int(MessageButton::No);
        QTest::newRow("ok") << int(MessageButton::Ok) << MessageButton::None << MessageIcon::Exclamation
                            << int(QMessageBox::Ok) << int(QMessageBox::NoButton) << int(QMessageBox::Ok)
                            << MessageButton::Ok;
        QTest::newRow("yes no, default no, yes") << yesNo << MessageButton::No << MessageIcon::Question
                                                 << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No)
                                                 << int(QMessageBox::Yes) << MessageButton::Yes;
        QTest::newRow("yes no, default no, no") << yesNo << MessageButton::No << MessageIcon::Question
                                                << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No)
                                                << int(QMessageBox::No) << MessageButton::No;
        QTest::newRow("yes no cancel") << (yesNo | int(MessageButton::Cancel)) << MessageButton::Cancel
                                       << MessageIcon::Question
                                       << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
                                       << int(QMessageBox::Cancel) << int(QMessageBox::Cancel)
                                       << MessageButton::Cancel;
        QTest::newRow("abort retry") << (int(MessageButton::Abort) | int(MessageButton::Retry)) << MessageButton::Retry
                                     << MessageIcon::Critical << int(QMessageBox::Abort | QMessageBox::Retry)
                                     << int(QMessageBox::Retry) << int(QMessageBox::Retry) << MessageButton::Retry;
        QTest::newRow("no icon") << int(MessageButton::Ok) << MessageButton::None << MessageIcon::None
                                 << int(QMessageBox::Ok) << int(QMessageBox::NoButton) << int(QMessageBox::Ok)
                                 << MessageButton::Ok;
    }
    void present()
    {
        QFETCH(int, buttons);
        QFETCH(MessageButton, defaultButton);
        QFETCH(MessageIcon, icon);
        QFETCH(int, standardButtons);
        QFETCH(int, expectedDefault);
        QFETCH(int, click);
        QFETCH(MessageButton, answer);

        const QMap<MessageIcon, QMessageBox::Icon> icons{{MessageIcon::None, QMessageBox::NoIcon},
                                                         {MessageIcon::Question, QMessageBox::Question},
                                                         {MessageIcon::Exclamation, QMessageBox::Warning},
                                                         {MessageIcon::Critical, QMessageBox::Critical}};
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), u"Caption"_s);
            QCOMPARE(box->text(), u"First line\nsecond line"_s);
            QCOMPARE(box->icon(), icons.value(icon));
            QCOMPARE(int(box->standardButtons()), standardButtons);
            QCOMPARE(box->defaultButton() ? int(box->standardButton(box->defaultButton())) : 0, expectedDefault);
            seen = true;
            QTest::mouseClick(box->button(QMessageBox::StandardButton(click)), Qt::LeftButton);
        });
        MessageBoxPresenter presenter;
        const MessageButton result =
            presenter.present(Message{u"Caption"_s, u"First line|second line"_s, icon, buttons, defaultButton});
        QVERIFY(seen);
        QCOMPARE(result, answer);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void keyboardTakesTheDefault()
    {
        QTimer::singleShot(0, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            QTest::keyClick(box, Qt::Key_Return);
        });
        MessageBoxPresenter presenter;
        const MessageButton result =
            presenter.present(Message{u"Question"_s, u"Would you like to use tablet mode?"_s, MessageIcon::Question,
                                      int(MessageButton::Yes) | int(MessageButton::No), MessageButton::No});
        QCOMPARE(result, MessageButton::No);
    }

    void errorManagerShowsThroughIt()
    {
        MessageBoxPresenter presenter;
        MessagePresenter *previous = Messages::setPresenter(&presenter);
        QString text;
        QTimer::singleShot(0, [&text] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            text = box->text();
            QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
        });
        const MessageButton result = ErrorManager::instance().throwMessage(Msg::ConfirmDeleteRecord);
        Messages::setPresenter(previous);
        QCOMPARE(result, MessageButton::No);
        QCOMPARE(text, u"Are you sure you want to delete the highlighted record?"_s);
    }
};

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
