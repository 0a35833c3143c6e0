#pragma once

#include "screen_text_recognition.h"

#include <QImage>
#include <QList>
#include <QString>
#include <optional>

// Tesseract behind the screen lookup's text recognition. It is a plugin of its own, opened at
// the first recognition, so that start-up maps none of its libraries (it pulls in about fifty:
// image codecs, an HTTP client, Kerberos, LDAP).
namespace TextRecognizer {

struct Engine;

// A new engine; its model loads at the first recognition. Null when it cannot be made.
using CreateFn = Engine *(*)();
using DestroyFn = void (*)(Engine *);
// Lines of a grayscale image in fractions of the image (top-left origin), read at `dpi`; none
// when recognition failed, with the reason in `error`.
using RecognizeFn = std::optional<QList<ScreenTextRecognition::RecognizedLine>> (*)(
    Engine *engine, const QImage &gray, int dpi, QString *error);

struct Calls {
    CreateFn create = nullptr;
    DestroyFn destroy = nullptr;
    RecognizeFn recognize = nullptr;
};

using EntryFn = const Calls *(*)();
inline constexpr const char *entrySymbol = "merlowave_text_recognizer";

// The plugin's calls, or null (with the reason in `error`) when it cannot be opened. Opened
// once; thread-safe.
const Calls *load(QString *error);

} // namespace TextRecognizer
