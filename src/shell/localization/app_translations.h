#pragma once

#include <QHash>
#include <QString>
#include <QVariantMap>

// The translation tables, one per locale tag ("zh_CN", "en_US", "ja_JP"), each a map of
// dotted key ("group.name") to text with "@name" placeholders. Compiled in as resources
// qrc:/i18n/<tag>.json (flat JSON objects).
class AppTranslations {
public:
    using Table = QHash<QString, QString>;

    static const QString fallbackTag; // "en_US"

    // The compiled-in tables (loaded once).
    static const AppTranslations &builtIn();
    // Reads a flat JSON object; non-text values are skipped. Returns false when unreadable.
    static bool parseTable(const QByteArray &json, Table *table);

    AppTranslations() = default;
    explicit AppTranslations(QHash<QString, Table> keys)
        : m_keys(std::move(keys))
    { }
    const QHash<QString, Table> &keys() const { return m_keys; }

    // The key's text for the locale tag: its table, then a table of the same language, then
    // en_US, then a table under the bare fallback language, then the key itself. An empty
    // tag (no locale yet) gives the key itself.
    QString lookup(const QString &localeTag, const QString &key) const;

    // Every "@name" of the given parameters is replaced by its value, longest name first so
    // that "@yes" never eats the start of "@yesThreshold". Unknown placeholders stay.
    static QString substitute(QString text, const QVariantMap &params);

private:
    QHash<QString, Table> m_keys;
};
