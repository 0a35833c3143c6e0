/*
 * Keeps its own list of the words the controller returns for one group and serves them to views by
 * role. A new controller, a new group or the controller's listsChanged all lead to reload(), which
 * swaps the rows inside a model reset. Text is built on demand in data(), so a new accent needs
 * only a dataChanged for the styled role.
 */
#include "features/vocabulary/vocab_words_model.h"

using namespace Qt::StringLiterals;

VocabWordsModel::VocabWordsModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

void VocabWordsModel::setController(VocabularyController *controller)
{
    if (m_controller == controller)
        return;
    // Without this the former controller would go on triggering reloads. On the first call the
    // connection is empty and disconnecting it does nothing.
    disconnect(m_watch);
    m_controller = controller;
    if (controller)
        m_watch = connect(controller, &VocabularyController::listsChanged, this, &VocabWordsModel::reload);
    Q_EMIT controllerChanged();
    reload();
}

void VocabWordsModel::setGroup(int group)
{
    if (group == m_group)
        return;
    m_group = group;
    Q_EMIT groupChanged();
    reload();
}

void VocabWordsModel::reload()
{
    // Taken before the swap, because countChanged is sent only when the number of rows differs; a
    // reset with equally many rows is silent there.
    const int before = count();
    beginResetModel();
    // A group outside the enum's range maps to no group and so shows all words. Without a
    // controller the model is empty.
    m_rows = m_controller ? m_controller->wordsFor(VocabGroups::fromInt(m_group)) : QList<VocabItemPtr>();
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

int VocabWordsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Trims from both ends and leaves inner slashes: " /a/b/ " gives "a/b". For "//" the first loop
// reaches the end, so the result is empty.
QString VocabWordsModel::cleanPhonetic(const QString &phonetic)
{
    qsizetype from = 0;
    qsizetype to = phonetic.size();
    const auto strip = [](QChar c) { return c.isSpace() || c == u'/'; };
    while (from < to && strip(phonetic.at(from)))
        ++from;
    while (to > from && strip(phonetic.at(to - 1)))
        --to;
    return phonetic.mid(from, to - from);
}

QString VocabWordsModel::summary(const PodcastVocabItem &item)
{
    // The plain definition is a fallback for words without senses; once there is a sense, it is
    // not used.
    if (item.senses.isEmpty())
        return item.definition.value_or(QString());
    QStringList parts;
    for (const DictSense &s : item.senses)
        parts.append(s.partOfSpeech.isEmpty() ? s.definition : s.partOfSpeech + u' ' + s.definition);
    return parts.join(QChar(0xFF1B));
}

QString VocabWordsModel::summaryStyled(const PodcastVocabItem &item, const QColor &accent)
{
    if (item.senses.isEmpty())
        return item.definition.value_or(QString()).toHtmlEscaped();
    // Qt's styled text (which elides) has bold as its only weight.
    const QString open = u"<font color=\""_s + accent.name(QColor::HexRgb) + u"\"><b>"_s;
    QStringList parts;
    for (const DictSense &s : item.senses) {
        const QString definition = s.definition.toHtmlEscaped();
        parts.append(s.partOfSpeech.isEmpty()
                ? definition
                : open + s.partOfSpeech.toHtmlEscaped() + u"</b></font> "_s + definition);
    }
    return parts.join(QChar(0xFF1B));
}

void VocabWordsModel::setAccent(const QColor &accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    Q_EMIT accentChanged();
    // With no rows the last index would be row -1, hence the check. Views keep their position, as
    // no reset happens.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { SummaryStyledRole });
}

QVariant VocabWordsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // The row's shared pointer keeps the word alive even after the controller has replaced its
    // lists.
    const PodcastVocabItem &item = *m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return item.id;
    case WordRole:
        return item.word;
    case PhoneticRole:
        return cleanPhonetic(item.phonetic.value_or(QString()));
    case SummaryRole:
        return summary(item);
    case ShowTitleRole:
        return item.showTitle.value_or(QString());
    case EpisodeTitleRole:
        return item.episodeTitle.value_or(QString());
    case ShowCoverUrlRole:
        return item.showCoverUrl.value_or(QString());
    case SummaryStyledRole:
        return summaryStyled(item, m_accent);
    default:
        return {};
    }
}

QHash<int, QByteArray> VocabWordsModel::roleNames() const
{
    return { { IdRole, "vocabId" }, { WordRole, "word" }, { PhoneticRole, "phonetic" },
        { SummaryRole, "summary" }, { ShowTitleRole, "showTitle" }, { EpisodeTitleRole, "episodeTitle" },
        { ShowCoverUrlRole, "showCoverUrl" }, { SummaryStyledRole, "summaryStyled" } };
}
