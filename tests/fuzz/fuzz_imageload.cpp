// Picture decoding of bytes held in memory (a picture blob of the store, a
// file the picture form reads), with its limits: the input is the bytes. A
// picture that starts like a JPEG is also decoded at a reduced size, as the
// picture form asks for it. Checks that what comes back keeps the limits
// and, at a reduced size, still covers what was asked.

#include "fuzzsupport.h"

#include "platform/imageload.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace trelvane;

namespace {

void fail(const char *what, const QImage &image)
{
    std::fprintf(stderr, "%s: %d x %d\n", what, image.width(), image.height());
    std::abort();
}

void checkLimits(const QImage &image)
{
    if (image.isNull())
        return;
    if (image.width() > ImageLoad::MaxSide || image.height() > ImageLoad::MaxSide)
        fail("a side longer than the limit", image);
    if (qint64(image.width()) * image.height() * 4 > qint64(ImageLoad::AllocationLimitMb) * 1024 * 1024)
        fail("a picture larger than the limit", image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QImage full = ImageLoad::fromData(bytes);
    checkLimits(full);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        const QSize hint(40, 30);
        const QImage reduced = ImageLoad::fromData(bytes, hint);
        checkLimits(reduced);
        // At least the size asked for, unless the picture itself is smaller.
        const QSize least = hint.boundedTo(full.size());
        if (!full.isNull() && !reduced.isNull()
            && (reduced.width() < least.width() || reduced.height() < least.height()))
            fail("a reduced picture smaller than asked", reduced);
    }
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    ImageLoad::setUpLimits();
    fuzz::quietQt();
    return 0;
}
