#include "support/programchild.h"

#include "shell/bg.h"
#include "shell/entry.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace trelvane::test {

MessageButton PrintingPresenter::present(const Message &message)
{
    std::printf("message: %s: %s\n", qPrintable(message.caption), qPrintable(message.displayText()));
    std::fflush(stdout);
    return message.defaultButton != MessageButton::None ? message.defaultButton : MessageButton::Ok;
}

int runProgramPrinting(int argc, char **argv)
{
    PrintingPresenter presenter;
    Messages::setPresenter(&presenter);
    const int status = runTrelvane(argc, argv);
    Messages::setPresenter(nullptr);
    return status;
}

void closeFrameOnceOpened()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (Bg *frame = Bg::current(); frame && frame->isOpened()) {
            std::printf("opened\n");
            std::fflush(stdout);
            timer->stop();
            frame->closeDown();
        }
    });
    timer->start(20);
}

} // namespace trelvane::test
