/*
 * Turns an image into text lines through a plugin engine that is made on first use and kept in
 * m_engine. readWord() tries the enlarged image, then the original size, and matches the lines
 * against the point. Failures travel as nullopt, with a reason when the caller passes an error
 * string.
 */
#include "tesseract_text_recognizer.h"

#include "services/logger/log.h"
#include "text_recognizer/text_recognizer.h"

using namespace Qt::StringLiterals;
using ScreenTextRecognition::RecognizedLine;

TesseractTextRecognizer::TesseractTextRecognizer() = default;

TesseractTextRecognizer::~TesseractTextRecognizer()
{
    if (m_engine)
        TextRecognizer::load(nullptr)->destroy(m_engine);
}

std::optional<QList<RecognizedLine>> TesseractTextRecognizer::recognize(
    const QImage &image, Level level, QString *error)
{
    if (image.isNull() || image.width() < 2 || image.height() < 2) {
        if (error)
            *error = u"empty image"_s;
        return std::nullopt;
    }
    if (!m_engine) {
        const TextRecognizer::Calls *calls = TextRecognizer::load(error);
        if (!calls)
            return std::nullopt;
        m_engine = calls->create();
        if (!m_engine) {
            if (error)
                *error = u"the recognizer could not be made"_s;
            return std::nullopt;
        }
    }
    // The number passed along grows with the pixels: a 300x100 image goes in as 600x200 with 192
    // when accurate, and unchanged with 96 when fast.
    const int scale = level == Level::Accurate ? 2 : 1;
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    if (scale != 1)
        gray = gray.scaled(gray.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return TextRecognizer::load(nullptr)->recognize(m_engine, gray, 96 * scale, error);
}

ScreenWordResult TesseractTextRecognizer::readWord(const QImage &image, QPointF point)
{
    QString error;
    std::optional<QList<RecognizedLine>> lines = recognize(image, Level::Accurate, &error);
    // An empty list is a valid result and goes to matchWord; only nullopt causes the retry.
    if (!lines) {
        Log::warning(u"Screen lookup OCR accurate failed, retrying fast: "_s + error);
        lines = recognize(image, Level::Fast, &error);
        if (!lines)
            return ScreenWordResult::unsupported();
    }
    return ScreenTextRecognition::matchWord(*lines, point);
}
