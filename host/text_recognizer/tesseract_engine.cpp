/*
 * Reads the text of a grayscale image with Tesseract and returns it line by line, with a box for
 * each UTF-16 unit. The host reaches it through a table of three functions returned by the
 * exported entry point: an engine comes from create(), is passed to each recognition and ends in
 * destroy(). The model is loaded by ensureModel() at the first recognition and then stays in the
 * engine. An engine holds the state of one image at a time and has no lock, so calls on the same
 * engine must not overlap.
 */
#include "text_recognizer.h"

#include <memory>
#include <string>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <vector>

using namespace Qt::StringLiterals;
using ScreenTextRecognition::RecognizedLine;

struct TextRecognizer::Engine {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    bool failed = false;
};

namespace {

constexpr int maxLineUnits = 2000;

bool ensureModel(TextRecognizer::Engine *engine, QString *error)
{
    if (engine->api)
        return true;
    // A failed load is remembered, so later calls answer at once instead of searching for the
    // model again; only a new engine tries afresh.
    if (engine->failed) {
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
        engine->failed = true;
        if (error)
            *error = u"the English model could not be loaded"_s;
        return false;
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    engine->api = std::move(api);
    return true;
}

TextRecognizer::Engine *create()
{
    return new TextRecognizer::Engine;
}

void destroy(TextRecognizer::Engine *engine)
{
    if (engine && engine->api)
        engine->api->End();
    delete engine;
}

std::optional<QList<RecognizedLine>> recognize(
    TextRecognizer::Engine *engine, const QImage &gray, int dpi, QString *error)
{
    if (!engine || gray.format() != QImage::Format_Grayscale8) {
        if (error)
            *error = u"not a grayscale image"_s;
        return std::nullopt;
    }
    if (!ensureModel(engine, error))
        return std::nullopt;
    tesseract::TessBaseAPI *api = engine->api.get();
    // Rows are stepped by bytesPerLine(), not by width, because QImage pads them: a row of 101
    // pixels usually takes 104 bytes. The resolution belongs to this image, so it is set after it.
    api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    api->SetSourceResolution(dpi);
    if (api->Recognize(nullptr) != 0) {
        if (error)
            *error = u"recognition failed"_s;
        api->Clear();
        return std::nullopt;
    }
    QList<RecognizedLine> lines;
    const qreal w = gray.width();
    const qreal h = gray.height();
    auto fraction = [w, h](int left, int top, int right, int bottom) {
        // In a 200 by 100 image, a box from (20, 10) to (120, 30) becomes x 0.1, y 0.1, width 0.5,
        // height 0.2.
        return QRectF(left / w, top / h, (right - left) / w, (bottom - top) / h);
    };
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_SYMBOL))
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            // The first symbol kept opens a line even when it does not begin one, since
            // lines.last() below needs an entry.
            if (lines.isEmpty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
                lines.append(RecognizedLine { fraction(left, top, right, bottom), {}, {} });
            } else if (it->IsAtBeginningOf(tesseract::RIL_WORD)) {
                lines.last().text.append(u' ');
                // The empty box for the space keeps unitBoxes as long as text, so one index serves
                // both.
                lines.last().unitBoxes.append(QRectF());
            }
            RecognizedLine &line = lines.last();
            if (line.text.size() >= maxLineUnits)
                continue;
            const std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            const QString units = symbol ? QString::fromUtf8(symbol.get()) : QString();
            it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom);
            const QRectF box = fraction(left, top, right, bottom);
            // A character outside the basic plane is two UTF-16 units and gets its box twice.
            for (qsizetype i = 0; i < units.size(); ++i)
                line.unitBoxes.append(box);
            line.text.append(units);
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    // Drops the image and its results but keeps the loaded model for the next call.
    api->Clear();
    return lines;
}

constexpr TextRecognizer::Calls calls { &create, &destroy, &recognize };

} // namespace

extern "C" Q_DECL_EXPORT const TextRecognizer::Calls *merlowave_text_recognizer()
{
    return &calls;
}

// Checked at build time against the type the host calls through.
static_assert(std::is_same_v<decltype(&merlowave_text_recognizer), TextRecognizer::EntryFn>);
