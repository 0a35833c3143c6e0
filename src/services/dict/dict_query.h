#pragma once

#include "models/dict_entry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class LocalDictService;
class MdictService;
class NativeLanguageSource;
class PodcastDictApi;

// Sends a word to the source it belongs to and turns every failure into a DictLookupException.
class DictQuery : public QObject {
    Q_OBJECT
public:
    DictQuery(PodcastDictApi *api, NativeLanguageSource *language, LocalDictService *localDict,
        MdictService *mdict, QObject *parent = nullptr);

    // Throws DictLookupException.
    virtual QCoro::Task<DictEntry> lookup(QString word, DictSource source, bool enhanced, bool exact);
    // ECDICT serves only Chinese learners: everyone else gets the AI dictionary.
    DictSource effectiveSource(DictSource source) const;

    // The error kind of a backend failure: the code first, then the status.
    static DictErrorKind errorKindFor(std::optional<int> code, std::optional<int> status);
    static DictEntry fromMdict(const MdictEntry &entry);

private:
    QString nativeLang() const;

    QPointer<PodcastDictApi> m_api;
    QPointer<NativeLanguageSource> m_language;
    QPointer<LocalDictService> m_localDict;
    QPointer<MdictService> m_mdict;
};
