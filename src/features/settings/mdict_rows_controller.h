#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <memory>

class DictionarySettingsService;
class MdictService;

// The imported dictionaries' rows of the dictionary settings page: one row per bundle (select,
// add resources, delete), the import row that turns into a progress block while an import runs,
// the definition language of a selected Oxford-style dictionary, and the link dialog's rules.
// Everything shown follows the MDict service and the settings; a running import outlives the page,
// and its notices are dropped once the page is gone.
class MdictRowsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the page's controller makes it")
    // [{id, name, hasResources, selected}] in catalog order.
    Q_PROPERTY(QVariantList bundles READ bundles NOTIFY rowsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    // The import row takes a tap only once the catalog has loaded.
    Q_PROPERTY(bool importTappable READ importTappable NOTIFY changed)
    // A translation key ("mdict.downloading", ...) and the share done: 0..100, -1 without one.
    Q_PROPERTY(QString importMessage READ importMessage NOTIFY progressChanged)
    Q_PROPERTY(int importPercent READ importPercent NOTIFY progressChanged)
    Q_PROPERTY(bool languageRowShown READ languageRowShown NOTIFY rowsChanged)
    // "original", "target" or "bilingual" (of the selected bundle).
    Q_PROPERTY(QString definitionLanguage READ definitionLanguage NOTIFY rowsChanged)
public:
    MdictRowsController(MdictService *mdict, DictionarySettingsService *settings, QObject *parent = nullptr);
    ~MdictRowsController() override;

    QVariantList bundles() const;
    bool busy() const;
    bool loadFailed() const;
    bool importTappable() const;
    QString importMessage() const;
    int importPercent() const;
    bool languageRowShown() const;
    QString definitionLanguage() const;

    // 100 × the share, halves away from zero; -1 for a negative share.
    static int percentOf(double progress);
    // The link the dialog returns: https with a host and no credentials, spaces trimmed; empty when
    // refused.
    Q_INVOKABLE static QString parseLink(const QString &text);

    Q_INVOKABLE void select(const QString &id);
    Q_INVOKABLE void deleteBundle(const QString &id);
    Q_INVOKABLE void setLanguage(const QString &name);
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void cancelImport();
    // Picked items (only local files are kept); with `supplementId`, resources for that bundle.
    Q_INVOKABLE void importFiles(const QList<QUrl> &picked, const QString &supplementId = {});
    Q_INVOKABLE QString pendingLink() const;
    Q_INVOKABLE void importLink(const QString &link);
    // The answer to replaceRequested(); a dismissed dialog answers false.
    Q_INVOKABLE void answerReplace(bool replace);
    Q_INVOKABLE void setShown(bool shown);
    // Tells (once) of dictionaries whose catalog entries did not read and were set aside; the
    // rows call it when they appear, and it runs again whenever another load sets one aside.
    Q_INVOKABLE void showSetAside();
    void notifyDone();
    void reportFailure(std::exception_ptr failure);

Q_SIGNALS:
    // Apart, so that the rows are not made again with every step of an import's progress.
    void rowsChanged();
    void changed(); // busy, load state
    void progressChanged();
    // A translated notice: `key` with its "@name" placeholders filled from `params`.
    void notice(const QString &key, const QVariantMap &params);
    // Whether the existing dictionary `name` may be replaced; answered by answerReplace().
    void replaceRequested(const QString &name);

private:
    struct Pending;

    QPointer<MdictService> m_mdict;
    QPointer<DictionarySettingsService> m_settings;
    std::shared_ptr<Pending> m_pendingReplace;
    bool m_shown = true;
};
