#pragma once
// Reading the printed text of a picture with the Tesseract engine.
//
// One TextEngine per thread: it loads the language data once and is used
// from the thread that made it only. Each recognition runs under a time
// limit; a picture that passes it, or that cannot be decoded, gives an empty
// result with a status telling why, so the caller can mark it as done.
// Pictures are decoded through ImageLoad, within its limits.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

namespace trelvane {

// One word the engine found, in picture pixels.
struct RecognisedWord {
    QRect box;
    QString text;
};

struct RecognisedText {
    enum Status { Recognised = 0, Failed = 1, TimedOut = 2, Cancelled = 3 };
    Status status = Failed;
    QString text;
    QString language;   // the engine's language setting used, "eng" or "eng+deu"
    int confidence = 0; // mean word confidence, 0 to 100
    std::vector<RecognisedWord> words;
};

namespace TextRecognition {
// The language used when no setting names one.
inline constexpr char16_t DefaultLanguage[] = u"eng";
// Longest time one picture may take, in milliseconds.
inline constexpr int DefaultTimeLimitMs = 60000;

// The languages whose data is installed, as the engine names them ("eng").
QStringList installedLanguages();
// `wanted` ("eng+deu", "+" or blanks between names) reduced to the installed
// languages, in its order; the default language when none of them is.
QString usableLanguages(const QString &wanted);

// The stored form of word boxes: one line "x y w h word" per word.
QString wordsToText(const std::vector<RecognisedWord> &words);
std::vector<RecognisedWord> wordsFromText(const QString &text);
} // namespace TextRecognition

class TextEngine {
public:
    // `language` as usableLanguages gives it. The data is loaded on first use.
    explicit TextEngine(const QString &language = QString::fromUtf16(TextRecognition::DefaultLanguage));
    ~TextEngine();
    TextEngine(const TextEngine &) = delete;
    TextEngine &operator=(const TextEngine &) = delete;

    // Whether the engine could load its language data.
    bool isReady();
    QString language() const { return m_language; }

    // Recognises the text of the picture held in `bytes` (any format the
    // program reads). `cancel`, when given, is polled while the engine works:
    // setting it gives a Cancelled result.
    RecognisedText recognise(const QByteArray &bytes, int timeLimitMs = TextRecognition::DefaultTimeLimitMs,
                             const std::atomic_bool *cancel = nullptr);
    RecognisedText recognise(const QImage &image, int timeLimitMs = TextRecognition::DefaultTimeLimitMs,
                             const std::atomic_bool *cancel = nullptr);

private:
    struct Impl;
    QString m_language;
    std::unique_ptr<Impl> m_impl;
};

} // namespace trelvane
