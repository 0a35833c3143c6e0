#pragma once

#include "models/dict_entry.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class DictionaryController;
class DictionarySettingsService;
class LocalDictService;

// The dictionary card as QML draws it: the body state, the header's actions and the entry's
// content, all from the controller's observable fields. Every rule of the card lives here;
// the card page only lays these values out and forwards taps.
class DictionaryCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made with each card")
    // "loading", "error", "entry", "mdict" or "" (nothing after the header).
    Q_PROPERTY(QString bodyState READ bodyState NOTIFY changed)
    Q_PROPERTY(QString titleWord READ titleWord NOTIFY changed)
    Q_PROPERTY(QString errorKind READ errorKind NOTIFY changed)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    Q_PROPERTY(bool downloadPrompt READ downloadPrompt NOTIFY changed)
    // Header actions.
    Q_PROPERTY(bool showAddVocab READ showAddVocab CONSTANT)
    Q_PROPERTY(bool addVocabEnabled READ addVocabEnabled NOTIFY changed)
    Q_PROPERTY(bool addVocabSaved READ addVocabSaved NOTIFY changed)
    Q_PROPERTY(bool addVocabBusy READ addVocabBusy NOTIFY changed)
    Q_PROPERTY(bool showExplain READ showExplain CONSTANT)
    Q_PROPERTY(bool showExternal READ showExternal NOTIFY changed)
    Q_PROPERTY(bool externalEnabled READ externalEnabled NOTIFY changed)
    // Header rows.
    Q_PROPERTY(QString baseFormRow READ baseFormRow NOTIFY changed)
    Q_PROPERTY(bool showPhonetics READ showPhonetics NOTIFY changed)
    Q_PROPERTY(bool plainPhonetic READ plainPhonetic NOTIFY changed)
    Q_PROPERTY(QString plainPhoneticText READ plainPhoneticText NOTIFY changed)
    Q_PROPERTY(QStringList plainLabels READ plainLabels NOTIFY changed)
    Q_PROPERTY(QVariantList phoneticLines READ phoneticLines NOTIFY changed)
    Q_PROPERTY(bool headerSpeaker READ headerSpeaker NOTIFY changed)
    // Entry content.
    Q_PROPERTY(QVariantList senses READ senses NOTIFY changed)
    Q_PROPERTY(QString thumbUrl READ thumbUrl NOTIFY changed)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(bool attribution READ attribution NOTIFY changed)
    // MDict page: its key (bundle folder ":" word), bundle id and HTML.
    Q_PROPERTY(QString mdictKey READ mdictKey NOTIFY changed)
    Q_PROPERTY(QString mdictBundleId READ mdictBundleId NOTIFY changed)
    Q_PROPERTY(QString mdictHtml READ mdictHtml NOTIFY changed)
    Q_PROPERTY(QObject *mdictService READ mdictService CONSTANT)
    // "american" or "british": the accent the MDict page keeps example sounds of.
    Q_PROPERTY(QString accentName READ accentName NOTIFY changed)
public:
    struct Options {
        QPointer<DictionarySettingsService> settings; // the accent; none: American
        QPointer<LocalDictService> localDict; // the download prompt's outcome
        QString glimraHost; // thumbnails; empty: none
        std::function<bool()> minorMode; // none: off
        QObject *mdictService = nullptr; // handed to the MDict page
        bool allowAddVocab = true;
        bool canExplain = false;
    };
    DictionaryCardModel(DictionaryController *controller, Options options, QObject *parent = nullptr);

    QString bodyState() const;
    QString titleWord() const;
    QString errorKind() const;
    bool canGoBack() const;
    bool downloadPrompt() const;
    bool showAddVocab() const { return m_options.allowAddVocab; }
    bool addVocabEnabled() const;
    bool addVocabSaved() const;
    bool addVocabBusy() const;
    bool showExplain() const { return m_options.canExplain; }
    bool showExternal() const { return !(m_options.minorMode && m_options.minorMode()); }
    bool externalEnabled() const { return !titleWord().isEmpty(); }
    QString baseFormRow() const;
    bool showPhonetics() const;
    bool plainPhonetic() const;
    QString plainPhoneticText() const;
    QStringList plainLabels() const;
    QVariantList phoneticLines() const;
    bool headerSpeaker() const;
    QVariantList senses() const;
    QString thumbUrl() const;
    QVariantList sections() const;
    bool attribution() const;
    QString mdictKey() const;
    QString mdictBundleId() const;
    QString mdictHtml() const;
    QObject *mdictService() const { return m_options.mdictService; }
    QString accentName() const;

    // "american", "british" or "" (the setting decides).
    Q_INVOKABLE void speak(const QString &accent = {});
    Q_INVOKABLE void speakExample(int index);
    Q_INVOKABLE void lookupWord(const QString &word);
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void lookupWithLlm();
    // Emits addFinished("added" | "alreadySaved" | "failed").
    Q_INVOKABLE void addWord();
    Q_INVOKABLE void closeDownloadPrompt();
    // The prompt's first frame: counts it as shown today.
    Q_INVOKABLE void downloadPromptShown();
    // Emits downloadFinished(ok): not ok when the offline database is still not ready.
    Q_INVOKABLE void downloadAndUse();
    Q_INVOKABLE void playMdictAudio(const QString &reference);
    Q_INVOKABLE QUrl youdaoUrl() const;
    Q_INVOKABLE QUrl icibaUrl() const;
    // The card is gone: answers still running notify nothing.
    Q_INVOKABLE void setShown(bool shown) { m_shown = shown; }

    // The minor mode switched (the page wires the service's signal here).
    void refresh() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
    void addFinished(const QString &outcome);
    void downloadFinished(bool ok);
    // An MDict sound that did not play.
    void mdictAudioMissing();

private:
    const DictEntry *entry() const;
    PronunciationAccent accentSetting() const;

    QPointer<DictionaryController> m_controller;
    Options m_options;
    bool m_shown = true;
};
