#include "key_translator.h"

KeyTranslator::KeyTranslator(Lookup lookup, QObject *parent)
    : QTranslator(parent)
    , m_lookup(std::move(lookup))
{ }

QString KeyTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
    if (!sourceText || !m_lookup)
        return {};
    const QString key = QString::fromUtf8(sourceText);
    // Only our dotted keys: Qt's own texts ("Cancel", "&Close") stay Qt's.
    if (!key.contains(u'.') || key.contains(u' '))
        return {};
    const QString text = m_lookup(key);
    return text == key ? QString() : text;
}
