#pragma once

#include "features/dictionary/dictionary_card_model.h"
#include "features/dictionary/dictionary_presenter.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class DictionaryController;

// What the card page can call back: the AI explanation of the word (when the caller gave one),
// the outside dictionaries and the dictionary settings. Each asks the page to close through
// closeRequested(result) where the card must go first.
class DictionaryCardActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made with each card")
    Q_PROPERTY(bool canExplain READ canExplain CONSTANT)
public:
    struct Hooks {
        // Shows an in-app web page and completes when it closed.
        std::function<QCoro::Task<>(QString title, QUrl url)> openWebPage;
        // Wide layout with a shell pane: the settings open in the pane after the card closed.
        std::function<bool()> settingsInPane;
        // Pushes the dictionary settings page over the card and completes when it closed.
        std::function<QCoro::Task<>()> pushSettings;
        // An outside link of an MDict page: the in-app web page over the card (or the system
        // browser), completing when it closed.
        std::function<QCoro::Task<>(QString title, QUrl url)> openMdictLink;
        std::function<bool()> minorMode; // none: off
    };
    DictionaryCardActions(DictionaryController *controller, std::function<void()> onExplain, Hooks hooks,
        QObject *parent = nullptr);
    explicit DictionaryCardActions(std::function<void()> onExplain, QObject *parent = nullptr)
        : DictionaryCardActions(nullptr, std::move(onExplain), {}, parent)
    { }

    bool canExplain() const { return bool(m_onExplain); }
    Q_INVOKABLE void explain();
    // "youdao" or "iciba" for the word.
    Q_INVOKABLE void openExternal(const QString &which, const QString &word);
    Q_INVOKABLE void openSettings();
    // An http(s) link of the MDict page, titled with the headword. Nothing in minor mode, for
    // other addresses, or while a link opened from this card is still on screen.
    Q_INVOKABLE void openMdictLink(const QString &title, const QString &url);
    bool mdictLinkOpen() const { return m_mdictLinkOpen; }
    // The card went away (whatever closed it).
    Q_INVOKABLE void cardClosed() { m_cardShown = false; }

Q_SIGNALS:
    void closeRequested(const QString &result);

private:
    QPointer<DictionaryController> m_controller;
    std::function<void()> m_onExplain;
    Hooks m_hooks;
    bool m_cardShown = true;
    bool m_mdictLinkOpen = false;
};

namespace DictionaryCardSurface {
inline constexpr const char *pageUrl = "qrc:/Merlowave/features/dictionary/DictionaryCardHost.qml";

// What each card's model is made with besides the controller.
struct CardServices {
    QPointer<DictionarySettingsService> settings;
    QPointer<LocalDictService> localDict;
    QPointer<QObject> mdictService;
    QString glimraHost;
    std::function<bool()> minorMode;
    QObject *minorModeNotifier = nullptr; // emits isEnabledChanged()
};

// The card as a page over the root navigator (popover or sheet, see DictionaryCardHost.qml),
// the window of the root navigator, the fold scope, the shell's current tab and the
// dictionary settings page. `controller` is handed to the page with a model of its card.
DictionaryPresenter::Surface forApp(DictionaryController *controller,
    std::function<QCoro::Task<bool>()> ensureLogin, CardServices services = {});

// The page properties of one showing (tests build the page with them too).
QVariantMap pageProperties(
    const DictionaryCardShowing &showing, DictionaryController *controller, QObject *actions, QObject *card);
} // namespace DictionaryCardSurface
