#pragma once

#include "screen_text_recognition.h"
#include "screen_word_result.h"

#include <QImage>
#include <optional>

namespace TextRecognizer {
struct Engine;
}

// English text recognition with Tesseract 5 (LSTM, no dictionary correction): the lines of a
// screen capture with the box of every character. Opens the recognizer plugin and loads its
// model on first use. Not thread-safe: one worker thread uses a recognizer.
class TesseractTextRecognizer {
public:
    // Accurate works on the capture enlarged twice (screen text is small for the model);
    // fast on the capture as it is, only when accurate failed.
    enum class Level { Accurate, Fast };

    TesseractTextRecognizer();
    ~TesseractTextRecognizer();
    TesseractTextRecognizer(const TesseractTextRecognizer &) = delete;
    TesseractTextRecognizer &operator=(const TesseractTextRecognizer &) = delete;

    // Lines in fractions of the image (top-left origin); none when recognition failed, with
    // the reason in error.
    std::optional<QList<ScreenTextRecognition::RecognizedLine>> recognize(
        const QImage &image, Level level, QString *error = nullptr);

    // The word at the point (fractions of the image): accurate, and fast once when accurate
    // fails; both failing is unsupported, no text or no word under the point noWord.
    ScreenWordResult readWord(const QImage &image, QPointF point);

private:
    TextRecognizer::Engine *m_engine = nullptr;
};
