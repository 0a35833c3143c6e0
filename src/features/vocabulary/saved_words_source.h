#pragma once

#include "models/vocab_models.h"

#include <QList>
#include <QObject>
#include <QString>

// The user's saved words, as the vocabulary feature keeps them.
class SavedWordsSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<PodcastVocabItem> newItems() const = 0;
    virtual QList<PodcastVocabItem> learningItems() const = 0;
    virtual QList<PodcastVocabItem> masteredItems() const = 0;
    virtual bool loading() const = 0;
    virtual bool loaded() const = 0; // a load has completed once
    virtual QString error() const = 0;
    virtual void load() = 0; // single flight
Q_SIGNALS:
    void changed();
};
