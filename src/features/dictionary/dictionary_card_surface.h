#pragma once

#include "features/dictionary/dictionary_presenter.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// What the card page can call back: the AI explanation of the word, when the caller gave one.
class DictionaryCardActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made with each card")
    Q_PROPERTY(bool canExplain READ canExplain CONSTANT)
public:
    explicit DictionaryCardActions(std::function<void()> onExplain, QObject *parent = nullptr)
        : QObject(parent)
        , m_onExplain(std::move(onExplain))
    { }
    bool canExplain() const { return bool(m_onExplain); }
    Q_INVOKABLE void explain()
    {
        if (m_onExplain)
            m_onExplain();
    }

private:
    std::function<void()> m_onExplain;
};

namespace DictionaryCardSurface {
inline constexpr const char *pageUrl = "qrc:/Merlowave/features/dictionary/DictionaryCardHost.qml";

// The card as a page over the root navigator (popover or sheet, see DictionaryCardHost.qml),
// the window of the root navigator, the fold scope, the shell's current tab and the
// dictionary settings page. `controller` is handed to the page.
DictionaryPresenter::Surface forApp(
    DictionaryController *controller, std::function<QCoro::Task<bool>()> ensureLogin);
} // namespace DictionaryCardSurface
