#include "player_expansion.h"

#include "services/storage/key_value_store.h"

PlayerExpansion::PlayerExpansion(KeyValueStore *store, QObject *parent)
    : QObject(parent)
{
    if (store) {
        const QJsonValue v = store->value(QString::fromLatin1(subtitleSplitKey));
        if (v.isDouble() && v.toDouble() > 0 && v.toDouble() < 1)
            m_subtitleSplit = v.toDouble();
    }
}

void PlayerExpansion::setExpanded(bool e)
{
    if (m_expanded == e)
        return;
    m_expanded = e;
    Q_EMIT expandedChanged();
}

void MiniPlayerShrink::setShrunk(bool s)
{
    if (m_shrunk == s)
        return;
    m_shrunk = s;
    Q_EMIT shrunkChanged();
    for (const auto &l : m_listeners)
        l(s);
}
