#pragma once

#include "features/vocabulary/vocabulary_controller.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// One group's saved words (or all of them) as list rows, following the controller: a change
// of its lists resets the model, nothing else does.
class VocabWordsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VocabularyController *controller READ controller WRITE setController NOTIFY controllerChanged)
    // -1: all words; else a VocabGroup.
    Q_PROPERTY(int group READ group WRITE setGroup NOTIFY groupChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        WordRole,
        PhoneticRole,
        SummaryRole,
        ShowTitleRole,
        EpisodeTitleRole
    };

    explicit VocabWordsModel(QObject *parent = nullptr);

    VocabularyController *controller() const { return m_controller; }
    void setController(VocabularyController *controller);
    int group() const { return m_group; }
    void setGroup(int group);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The phonetic without its own surrounding blanks and slashes; the senses or definition.
    static QString cleanPhonetic(const QString &phonetic);
    static QString summary(const PodcastVocabItem &item);

Q_SIGNALS:
    void controllerChanged();
    void groupChanged();
    void countChanged();

private:
    void reload();

    QPointer<VocabularyController> m_controller;
    QMetaObject::Connection m_watch;
    int m_group = -1;
    QList<VocabItemPtr> m_rows;
};
