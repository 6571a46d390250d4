#include "platform/textrecognition.h"

#include "platform/imageload.h"

#include <QDir>
#include <QRegularExpression>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <memory>

// OpenMP's thread settings, when the engine's library brought OpenMP along.
extern "C" void omp_set_num_threads(int) __attribute__((weak));
extern "C" void omp_set_max_active_levels(int) __attribute__((weak));

namespace trelvane {

namespace {

// Where the engine finds its language data: TESSDATA_PREFIX when set, the
// system's data folder otherwise (as the engine itself looks).
QString dataFolder()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        return prefix;
    for (const char *folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                               "/usr/share/tessdata"}) {
        if (QDir(QLatin1String(folder)).exists())
            return QLatin1String(folder);
    }
    return {};
}

// The engine's text, which it allocates with new[].
QString takeText(char *text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    delete[] text;
    return result;
}

struct Watch {
    const std::atomic_bool *cancel = nullptr;
};

// Polled by the engine while it reads words: true stops it.
bool cancelled(void *watch, int)
{
    const auto *w = static_cast<const Watch *>(watch);
    return w->cancel && w->cancel->load(std::memory_order_relaxed);
}

} // namespace

QStringList TextRecognition::installedLanguages()
{
    const QString folder = dataFolder();
    if (folder.isEmpty())
        return {};
    QStringList languages;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.traineddata")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const QString name = file.chopped(int(qstrlen(".traineddata")));
        if (name != u"osd")
            languages << name;
    }
    return languages;
}

QString TextRecognition::usableLanguages(const QString &wanted)
{
    const QStringList installed = installedLanguages();
    QStringList usable;
    static const QRegularExpression separators(QStringLiteral("[+\\s,]+"));
    for (const QString &name : wanted.split(separators, Qt::SkipEmptyParts)) {
        if (installed.contains(name) && !usable.contains(name))
            usable << name;
    }
    return usable.isEmpty() ? QString::fromUtf16(DefaultLanguage) : usable.join(QLatin1Char('+'));
}

QString TextRecognition::wordsToText(const std::vector<RecognisedWord> &words)
{
    QString text;
    for (const RecognisedWord &word : words) {
        text += QString::number(word.box.x()) + QLatin1Char(' ') + QString::number(word.box.y()) + QLatin1Char(' ') +
            QString::number(word.box.width()) + QLatin1Char(' ') + QString::number(word.box.height()) +
            QLatin1Char(' ') + word.text + QLatin1Char('\n');
    }
    return text;
}

std::vector<RecognisedWord> TextRecognition::wordsFromText(const QString &text)
{
    std::vector<RecognisedWord> words;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        int numbers[4] = {};
        int at = 0;
        bool ok = true;
        for (int &number : numbers) {
            const qsizetype blank = line.indexOf(QLatin1Char(' '), at);
            if (blank < 0) {
                ok = false;
                break;
            }
            number = line.mid(at, blank - at).toInt(&ok);
            if (!ok)
                break;
            at = int(blank + 1);
        }
        if (!ok || numbers[2] < 0 || numbers[3] < 0)
            continue; // a damaged line is left out
        words.push_back({QRect(numbers[0], numbers[1], numbers[2], numbers[3]), line.mid(at).toString()});
    }
    return words;
}

struct TextEngine::Impl {
    tesseract::TessBaseAPI api;
    bool tried = false;
    bool ready = false;
};

TextEngine::TextEngine(const QString &language) : m_language(language), m_impl(std::make_unique<Impl>()) {}

TextEngine::~TextEngine()
{
    if (m_impl->ready)
        m_impl->api.End();
}

bool TextEngine::isReady()
{
    if (!m_impl->tried) {
        m_impl->tried = true;
        // The engine's own threads stay off: one engine keeps to one core.
        // Its parallel loops name their thread count themselves, which only
        // inactive parallel levels overrule.
        if (omp_set_num_threads)
            omp_set_num_threads(1);
        if (omp_set_max_active_levels)
            omp_set_max_active_levels(0);
        const QByteArray folder = dataFolder().toLocal8Bit();
        const QByteArray language = m_language.toLatin1();
        m_impl->ready = m_impl->api.Init(folder.isEmpty() ? nullptr : folder.constData(), language.constData(),
                                         tesseract::OEM_DEFAULT) == 0;
        if (m_impl->ready) {
            m_impl->api.SetVariable("debug_file", "/dev/null"); // no notes on the terminal
            // Pages as they come: the layout found by the engine, as its own command does.
            m_impl->api.SetPageSegMode(tesseract::PSM_AUTO);
        }
    }
    return m_impl->ready;
}

RecognisedText TextEngine::recognise(const QByteArray &bytes, int timeLimitMs, const std::atomic_bool *cancel)
{
    // Decoded within the program's picture limits; an oversized or broken
    // picture is a failure.
    return recognise(ImageLoad::fromData(bytes), timeLimitMs, cancel);
}

RecognisedText TextEngine::recognise(const QImage &image, int timeLimitMs, const std::atomic_bool *cancel)
{
    RecognisedText result;
    result.language = m_language;
    if (image.isNull() || !isReady())
        return result; // Failed
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    tesseract::TessBaseAPI &api = m_impl->api;
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    // The picture's own resolution when it has one; 300 dpi otherwise, the
    // usual resolution of a scan.
    const int dpi = qRound(image.dotsPerMeterX() * 0.0254);
    api.SetSourceResolution(dpi >= 70 && dpi <= 2400 ? dpi : 300);

    Watch watch{cancel};
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelled;
    monitor.cancel_this = &watch;
    monitor.set_deadline_msecs(qMax(1, timeLimitMs));
    const int rc = api.Recognize(&monitor);
    if (cancel && cancel->load()) {
        result.status = RecognisedText::Cancelled;
    } else if (monitor.deadline_exceeded()) {
        result.status = RecognisedText::TimedOut;
    } else if (rc != 0) {
        result.status = RecognisedText::Failed;
    } else {
        result.status = RecognisedText::Recognised;
        result.text = takeText(api.GetUTF8Text()).trimmed();
        result.confidence = qBound(0, api.MeanTextConf(), 100);
        std::unique_ptr<tesseract::ResultIterator> words(api.GetIterator());
        if (words && !words->Empty(tesseract::RIL_WORD)) {
            do {
                const QString text = takeText(words->GetUTF8Text(tesseract::RIL_WORD)).trimmed();
                int left = 0, top = 0, right = 0, bottom = 0;
                if (text.isEmpty() || !words->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                    continue;
                result.words.push_back({QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), text});
            } while (words->Next(tesseract::RIL_WORD));
        }
    }
    api.Clear();
    return result;
}

} // namespace trelvane
