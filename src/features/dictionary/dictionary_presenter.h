#pragma once

#include "features/dictionary/dictionary_card_geometry.h"
#include "models/sentence.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "features/dictionary/dictionary_controller.h"

// What a lookup shows: the word and where it came from.
struct DictionaryLookupRequest {
    std::optional<QString> episodeId;
    std::optional<Sentence> sentence;
    QString word;
    bool allowAddVocab = true;
    std::optional<QPointF> anchor; // window coordinates of the tap
    std::function<void()> onExplain;
};

// One showing of the card: the popover placement (none: the sheet) and what the card needs.
struct DictionaryCardShowing {
    std::optional<DictionaryCardGeometry::Popover> popover;
    bool floating() const { return popover.has_value(); }
    bool allowAddVocab = true;
    std::function<void()> onExplain;
};

// The card's result names: "settings" shows the card again after the dictionary settings
// page; anything else ("", "dismissed", an action of the card) ends the lookup.
inline constexpr const char *dictionaryCardSettingsResult = "settings";

// Opens the dictionary card for a word and runs the lookup session around it: the session
// opens before the card is built and always ends, also when showing the card fails.
class DictionaryPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the app makes the presenter")
public:
    struct Surface {
        std::function<QCoro::Task<bool>()> ensureLogin; // none: always signed in
        std::function<bool(QObject *context)> mounted; // none: a live context is mounted
        std::function<QSizeF()> windowSize;
        std::function<bool()> foldOpen; // none: no fold
        // Shows the card and completes with its result when it closes.
        std::function<QCoro::Task<QString>(DictionaryCardShowing)> showCard;
        std::function<std::optional<int>()> currentTabNavId;
        std::function<QCoro::Task<>()> openDictionarySettings;
    };

    DictionaryPresenter(DictionaryController *controller, Surface surface, QObject *parent = nullptr);

    // Completes when the card closed and the session ended; failures of the card or the
    // settings page end the session and pass on.
    QCoro::Task<> showDictionaryLookup(QObject *context, DictionaryLookupRequest request);

    // From QML: `anchor` is a point in window coordinates or undefined.
    Q_INVOKABLE void show(QObject *context, const QString &word, const QVariant &anchor = {},
        bool allowAddVocab = true, const QString &episodeId = {});

    DictionaryController *controller() const { return m_controller; }
    // The form the card would take now.
    std::optional<DictionaryCardGeometry::Popover> placementFor(std::optional<QPointF> anchor) const;

private:
    bool isMounted(const QPointer<QObject> &context) const;

    QPointer<DictionaryController> m_controller;
    Surface m_surface;
};
