/*
 * Holds one text table per locale tag, finds the text for a key, and fills in its @name
 * parameters. The built-in tables are parsed from JSON resources on first use and then shared. A
 * lookup moves from the exact locale to others of the same language, then to the fallback locale,
 * and finally returns the key itself. Substitution is a separate static step that works on any
 * text.
 */
#include "app_translations.h"

#include "services/logger/log.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

const QString AppTranslations::fallbackTag = QStringLiteral("en_US");

namespace {
// "zh_CN" gives "zh"; a tag without an underscore comes back whole.
QString languageOf(const QString &tag)
{
    return tag.section(QLatin1Char('_'), 0, 0);
}
} // namespace

const AppTranslations &AppTranslations::builtIn()
{
    static const AppTranslations tables = [] {
        QHash<QString, Table> keys;
        for (const QString &tag :
            { QStringLiteral("zh_CN"), QStringLiteral("en_US"), QStringLiteral("ja_JP") }) {
            QFile file(QStringLiteral(":/i18n/") + tag + QStringLiteral(".json"));
            Table table;
            // A table that fails to load is logged and left out, so its locale is served by the
            // later steps of lookup.
            if (!file.open(QIODevice::ReadOnly) || !parseTable(file.readAll(), &table)) {
                Log::error(QStringLiteral("[Locale] translation table missing or unreadable: ") + tag);
                continue;
            }
            keys.insert(tag, table);
        }
        return AppTranslations(keys);
    }();
    return tables;
}

// On failure the caller's table is left as it was; on success its old entries are replaced. Values
// that are not strings are dropped, so lookup treats those keys as untranslated.
bool AppTranslations::parseTable(const QByteArray &json, Table *table)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject object = doc.object();
    table->clear();
    table->reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            table->insert(it.key(), it.value().toString());
    }
    return true;
}

// Each step is tried per key, not per table: a key absent from the exact table can still be found
// in another. With the built-in tables "zh_TW" has no exact match and reads zh_CN, while "fr_FR"
// ends up at en_US. An empty tag skips all tables.
QString AppTranslations::lookup(const QString &localeTag, const QString &key) const
{
    if (localeTag.isEmpty())
        return key;
    auto exact = m_keys.constFind(localeTag);
    if (exact != m_keys.constEnd()) {
        auto text = exact->constFind(key);
        if (text != exact->constEnd())
            return *text;
    }
    const QString language = languageOf(localeTag);
    // Tables in a fixed order so the answer does not depend on hashing.
    QStringList tags = m_keys.keys();
    std::sort(tags.begin(), tags.end());
    for (const QString &tag : tags) {
        if (tag != localeTag && languageOf(tag) == language) {
            const Table &table = m_keys[tag];
            auto text = table.constFind(key);
            if (text != table.constEnd())
                return *text;
        }
    }
    for (const QString &tag : { fallbackTag, languageOf(fallbackTag) }) {
        auto table = m_keys.constFind(tag);
        if (table != m_keys.constEnd()) {
            auto text = table->constFind(key);
            if (text != table->constEnd())
                return *text;
        }
    }
    return key;
}

QString AppTranslations::substitute(QString text, const QVariantMap &params)
{
    QStringList names;
    for (auto it = params.begin(); it != params.end(); ++it) {
        // An empty name would match after every at-sign and swallow it.
        if (!it.key().isEmpty())
            names.append(it.key());
    }
    if (names.isEmpty() || !text.contains(QLatin1Char('@')))
        return text;
    // Longer names go first so that, with both "name" and "nameCount" given, "@nameCount" is not
    // taken for "@name" followed by "Count".
    std::stable_sort(
        names.begin(), names.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // One pass, longest name first at each at-sign; inserted values are not scanned again.
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('@')) {
            bool replaced = false;
            for (const QString &name : names) {
                if (QStringView(text).mid(i + 1, name.size()) == name) {
                    out += params.value(name).toString();
                    // Skips the at-sign and the name in the source text only. If name is "@x", "Hi
                    // @name" becomes "Hi @x", even when x is a parameter too.
                    i += 1 + name.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        // Also reached by an at-sign that no name follows, which stays in the text as it is.
        out += text.at(i);
        ++i;
    }
    return out;
}
