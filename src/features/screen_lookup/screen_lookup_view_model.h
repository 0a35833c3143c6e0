#pragma once

#include "models/dict_entry.h"
#include "utils/translator.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// The panel's lookup state, as the card is built from it.
struct ScreenLookupViewState {
    PronunciationAccent accent = PronunciationAccent::American;
    bool canGoBack = false;
    const DictEntry *entry = nullptr;
    std::optional<DictErrorKind> errorKind;
    bool linksAllowed = true; // minor mode is off
    bool loading = false;
    std::optional<QString> mdictHtml; // the built page of an MDict entry
    bool resourceMissing = false;
    QString word;
};

// What the card is drawn with beyond the state: the user's texts and the media host.
struct ScreenLookupViewTexts {
    Translator translate;
    QString glimraHost; // the dictionary download host: the lexicon's pictures
};

// The card the host's panel draws ("render"): one self-contained map with every text
// translated. Pure.
QVariantMap buildScreenLookupViewModel(
    const ScreenLookupViewState &state, const ScreenLookupViewTexts &texts);

namespace ScreenLookupViewModel {
// Collins stars shown at most; the rating comes from outside and is unbounded.
inline constexpr qint64 maxCollinsStars = 5;
// The error block of a failure: "message", "action" (sent back with "action"), "actionLabel".
QVariantMap errorBlock(DictErrorKind kind, const Translator &translate);
QVariantList phoneticRows(const DictEntry &entry, PronunciationAccent accent, const Translator &translate);
QVariantList tags(const DictEntry &entry, const Translator &translate);
QVariantList sections(const DictEntry &entry, const Translator &translate);
// The outside dictionaries' pages for the word; none in minor mode or for an empty word.
QVariantList links(const QString &word, bool allowed);
// A query component: everything but the unreserved characters encoded, a space as "+".
QString queryComponent(const QString &text);
} // namespace ScreenLookupViewModel
