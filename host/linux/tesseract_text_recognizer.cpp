#include "tesseract_text_recognizer.h"

#include "services/logger/log.h"

#include <string>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <vector>

using namespace Qt::StringLiterals;
using ScreenTextRecognition::RecognizedLine;

namespace {

constexpr int maxLineUnits = 2000;

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer() = default;

TesseractTextRecognizer::~TesseractTextRecognizer()
{
    if (m_api)
        m_api->End();
}

bool TesseractTextRecognizer::ensureEngine(QString *error)
{
    if (m_api)
        return true;
    if (m_engineFailed) {
        if (error)
            *error = u"the English model could not be loaded"_s;
        return false;
    }
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // No dictionaries: words on a screen are often names, code or half a sentence, and
    // correcting them towards the dictionary would change what is written.
    const std::vector<std::string> names { "load_system_dawg", "load_freq_dawg" };
    const std::vector<std::string> values { "0", "0" };
    if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        m_engineFailed = true;
        if (error)
            *error = u"the English model could not be loaded"_s;
        return false;
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    m_api = std::move(api);
    return true;
}

std::optional<QList<RecognizedLine>> TesseractTextRecognizer::recognize(
    const QImage &image, Level level, QString *error)
{
    if (image.isNull() || image.width() < 2 || image.height() < 2) {
        if (error)
            *error = u"empty image"_s;
        return std::nullopt;
    }
    if (!ensureEngine(error))
        return std::nullopt;
    const int scale = level == Level::Accurate ? 2 : 1;
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    if (scale != 1)
        gray = gray.scaled(gray.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    m_api->SetSourceResolution(96 * scale);
    if (m_api->Recognize(nullptr) != 0) {
        if (error)
            *error = u"recognition failed"_s;
        m_api->Clear();
        return std::nullopt;
    }
    QList<RecognizedLine> lines;
    const qreal w = gray.width();
    const qreal h = gray.height();
    auto fraction = [w, h](int left, int top, int right, int bottom) {
        return QRectF(left / w, top / h, (right - left) / w, (bottom - top) / h);
    };
    std::unique_ptr<tesseract::ResultIterator> it(m_api->GetIterator());
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_SYMBOL))
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (lines.isEmpty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
                lines.append(RecognizedLine { fraction(left, top, right, bottom), {}, {} });
            } else if (it->IsAtBeginningOf(tesseract::RIL_WORD)) {
                lines.last().text.append(u' ');
                lines.last().unitBoxes.append(QRectF());
            }
            RecognizedLine &line = lines.last();
            if (line.text.size() >= maxLineUnits)
                continue;
            const std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            const QString units = symbol ? QString::fromUtf8(symbol.get()) : QString();
            it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom);
            const QRectF box = fraction(left, top, right, bottom);
            for (qsizetype i = 0; i < units.size(); ++i)
                line.unitBoxes.append(box);
            line.text.append(units);
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    m_api->Clear();
    return lines;
}

ScreenWordResult TesseractTextRecognizer::readWord(const QImage &image, QPointF point)
{
    QString error;
    std::optional<QList<RecognizedLine>> lines = recognize(image, Level::Accurate, &error);
    if (!lines) {
        Log::warning(u"Screen lookup OCR accurate failed, retrying fast: "_s + error);
        lines = recognize(image, Level::Fast, &error);
        if (!lines)
            return ScreenWordResult::unsupported();
    }
    return ScreenTextRecognition::matchWord(*lines, point);
}
