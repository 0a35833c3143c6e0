#pragma once

#include <QString>

// The outcome of reading the word under the pointer, shared by both readers and the lookup
// controller. The word is kept as it stands in the source text; it is never logged.
struct ScreenWordResult {
    enum class Kind { Word, NoWord, Unsupported, OwnApp };

    Kind kind = Kind::Unsupported;
    QString word; // only for Kind::Word

    static ScreenWordResult found(const QString &text) { return { Kind::Word, text }; }
    static ScreenWordResult noWord() { return { Kind::NoWord, {} }; }
    static ScreenWordResult unsupported() { return { Kind::Unsupported, {} }; }
    static ScreenWordResult ownApp() { return { Kind::OwnApp, {} }; }

    bool isWord() const { return kind == Kind::Word; }
    // "word", "noWord", "unsupported" or "ownApp": what the log lines carry.
    QString kindName() const;

    friend bool operator==(const ScreenWordResult &, const ScreenWordResult &) = default;
};
