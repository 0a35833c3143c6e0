#pragma once

#include "features/vocabulary/vocabulary_controller.h"

#include <QAbstractListModel>
#include <QColor>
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
    // The colour of a sense's part of speech in `summaryStyled`.
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        WordRole,
        PhoneticRole,
        SummaryRole,
        ShowTitleRole,
        EpisodeTitleRole,
        ShowCoverUrlRole,
        SummaryStyledRole
    };

    explicit VocabWordsModel(QObject *parent = nullptr);

    VocabularyController *controller() const { return m_controller; }
    void setController(VocabularyController *controller);
    int group() const { return m_group; }
    void setGroup(int group);
    int count() const { return int(m_rows.size()); }
    QColor accent() const { return m_accent; }
    void setAccent(const QColor &accent);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The phonetic without its own surrounding blanks and slashes; the senses or definition.
    static QString cleanPhonetic(const QString &phonetic);
    static QString summary(const PodcastVocabItem &item);
    // The summary as styled text built from escaped pieces: each part of speech bold in `accent`.
    static QString summaryStyled(const PodcastVocabItem &item, const QColor &accent);

Q_SIGNALS:
    void controllerChanged();
    void groupChanged();
    void countChanged();
    void accentChanged();

private:
    void reload();

    QPointer<VocabularyController> m_controller;
    QMetaObject::Connection m_watch;
    int m_group = -1;
    QColor m_accent;
    QList<VocabItemPtr> m_rows;
};
