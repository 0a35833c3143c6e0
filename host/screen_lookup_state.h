#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <optional>

// The card the library renders into the lookup panel, and the colours and texts it is drawn
// with. Both are read from channel maps and never fail: a key that is missing or of another
// type keeps its default. The card views read the variant form (`toVariantMap`), in which
// every key is present.

struct LookupPhoneticPart {
    QString label;
    QString text;
    std::optional<QString> groupLabel;
    std::optional<QString> speakAccent;
    friend bool operator==(const LookupPhoneticPart &, const LookupPhoneticPart &) = default;
};

struct LookupSense {
    QString pos;
    QString definition;
    std::optional<QString> definitionEn;
    std::optional<QString> example;
    std::optional<QString> exampleTranslation;
    friend bool operator==(const LookupSense &, const LookupSense &) = default;
};

struct LookupChip {
    QString text;
    std::optional<QString> prefix;
    bool emphasized = false;
    friend bool operator==(const LookupChip &, const LookupChip &) = default;
};

struct LookupPhrase {
    QString phrase;
    std::optional<QString> meaning;
    friend bool operator==(const LookupPhrase &, const LookupPhrase &) = default;
};

struct LookupExample {
    QString text;
    std::optional<QString> translation;
    friend bool operator==(const LookupExample &, const LookupExample &) = default;
};

struct LookupSection {
    QString title;
    std::optional<QString> text;
    QList<LookupChip> chips;
    QList<LookupPhrase> phrases;
    QList<LookupExample> examples;
    std::optional<QString> speakLabel;
    friend bool operator==(const LookupSection &, const LookupSection &) = default;
};

struct LookupLink {
    QString id;
    QString title;
    QString url;
    friend bool operator==(const LookupLink &, const LookupLink &) = default;
    QVariantMap toVariantMap() const;
};

struct LookupMdict {
    QString html;
    QString baseUrl;
    QString bundleId;
    std::optional<QString> missing;
    friend bool operator==(const LookupMdict &, const LookupMdict &) = default;
};

struct LookupBaseForm {
    QString label;
    QString word;
    friend bool operator==(const LookupBaseForm &, const LookupBaseForm &) = default;
};

size_t qHash(const LookupPhoneticPart &value, size_t seed = 0);
size_t qHash(const LookupSense &value, size_t seed = 0);
size_t qHash(const LookupChip &value, size_t seed = 0);
size_t qHash(const LookupPhrase &value, size_t seed = 0);
size_t qHash(const LookupExample &value, size_t seed = 0);
size_t qHash(const LookupSection &value, size_t seed = 0);
size_t qHash(const LookupLink &value, size_t seed = 0);
size_t qHash(const LookupMdict &value, size_t seed = 0);
size_t qHash(const LookupBaseForm &value, size_t seed = 0);

// The card. No equality on purpose: each render replaces the card whatever it holds.
struct ScreenLookupState {
    QString word;
    bool canGoBack = false;
    QString status = QStringLiteral("loading");
    QString errorMessage;
    QString errorAction = QStringLiteral("retry");
    QString errorActionLabel;
    std::optional<LookupBaseForm> baseForm;
    QList<QList<LookupPhoneticPart>> phonetics;
    QStringList tags;
    bool speak = false;
    QList<LookupSense> senses;
    std::optional<QString> noDefinition;
    std::optional<QUrl> thumb;
    QList<LookupSection> sections;
    std::optional<QString> attribution;
    std::optional<LookupMdict> mdict;
    QList<LookupLink> links;

    // Any map gives a complete state.
    static ScreenLookupState fromMap(const QVariantMap &map);
    // A loading card for a word, as shown while the library looks it up.
    static ScreenLookupState loading(const QString &word);

    // What the card's QML reads: every key present; absent optionals are null, the thumbnail
    // is its address as text.
    QVariantMap toVariantMap() const;
};

// Lists longer than this keep their first elements: a card has no use for more, and a huge
// list would stall the panel's layout.
inline constexpr qsizetype kLookupListLimit = 1000;

struct ScreenLookupAppearance {
    bool dark = false;
    QColor surface;
    QColor text;
    QColor secondaryText;
    QColor accent;
    QColor accentSoft;
    QColor separator;
    QColor chip;
    QColor badge;
    QColor britishSpeaker;
    QMap<QString, QString> strings;

    // The host's defaults (light) and no strings.
    ScreenLookupAppearance();
    static ScreenLookupAppearance fromMap(const QVariantMap &map);

    // The text under a key, empty when there is none.
    QString string(const QString &key) const { return strings.value(key); }
    // 0xAARRGGBB.
    static QColor colorFromArgb(quint32 argb);

    // Colours as QColor values and `strings` as a map, for the card's QML.
    QVariantMap toVariantMap() const;
};
