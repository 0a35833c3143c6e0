/*
 * Runs one dictionary lookup from sign-in to the end of the session. showDictionaryLookup starts
 * the controller's lookup, then shows the card in a loop that repeats only when the card asks for
 * the settings page and the learner returns to the same tab. Presenter, controller and context can
 * each be destroyed while a step is awaited, so they are tested again after the suspensions. show
 * is the QML entrance, which starts the same coroutine and logs its failure.
 */
#include "features/dictionary/dictionary_presenter.h"

#include "features/dictionary/dictionary_controller.h"
#include "services/logger/log.h"

using namespace Qt::StringLiterals;

DictionaryPresenter::DictionaryPresenter(DictionaryController *controller, Surface surface, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_surface(std::move(surface))
{ }

bool DictionaryPresenter::isMounted(const QPointer<QObject> &context) const
{
    if (!context)
        return false;
    return !m_surface.mounted || m_surface.mounted(context.data());
}

std::optional<DictionaryCardGeometry::Popover> DictionaryPresenter::placementFor(
    std::optional<QPointF> anchor) const
{
    // Without a windowSize callback the size is a default QSizeF, which Qt treats as invalid.
    const QSizeF window = m_surface.windowSize ? m_surface.windowSize() : QSizeF();
    const bool fold = m_surface.foldOpen && m_surface.foldOpen();
    return DictionaryCardGeometry::place(window, anchor, fold);
}

QCoro::Task<> DictionaryPresenter::showDictionaryLookup(
    QObject *contextObject, DictionaryLookupRequest request)
{
    QPointer<QObject> context(contextObject);
    QPointer<DictionaryPresenter> self(this);
    // A local copy, because m_controller cannot be read once the presenter is destroyed; the
    // session can still be ended through it.
    QPointer<DictionaryController> controller = m_controller;
    if (!controller || !m_surface.showCard)
        co_return;
    if (m_surface.ensureLogin) {
        const bool signedIn = co_await m_surface.ensureLogin();
        if (!signedIn || !self || !controller)
            co_return;
    }
    // Signing in may take a while and the page may have gone meanwhile. Leaving here is still free
    // of cleanup, as no lookup has begun.
    if (!isMounted(context))
        co_return;
    co_await controller->beginLookup(request.episodeId, request.sentence, request.word);
    try {
        while (self && isMounted(context)) {
            // Built anew for each showing, so the placement follows a window resized or folded
            // while the settings page was open.
            DictionaryCardShowing showing;
            showing.popover = placementFor(request.anchor);
            showing.allowAddVocab = request.allowAddVocab;
            showing.onExplain = request.onExplain;
            const QString result = co_await m_surface.showCard(showing);
            if (!self || result != QLatin1StringView(dictionaryCardSettingsResult))
                break;
            // The card marked the settings page open; it shows again when the learner comes
            // back to the same tab.
            const std::optional<int> tab
                = m_surface.currentTabNavId ? m_surface.currentTabNavId() : std::nullopt;
            try {
                if (m_surface.openDictionarySettings)
                    co_await m_surface.openDictionarySettings();
            } catch (...) {
                // The open mark has to be cleared on failure too; the outer handler then ends the
                // lookup and passes the exception on.
                if (controller)
                    controller->endSettings();
                throw;
            }
            if (!self || !controller)
                break;
            controller->endSettings();
            const std::optional<int> now
                = m_surface.currentTabNavId ? m_surface.currentTabNavId() : std::nullopt;
            // With tab 2 before and tab 3 after, the lookup ends. Without a currentTabNavId
            // callback both sides are empty and equal, so the card returns.
            if (now != tab)
                break;
        }
    } catch (...) {
        if (controller)
            controller->endLookup();
        throw;
    }
    if (controller)
        controller->endLookup();
}

void DictionaryPresenter::show(QObject *context, const QString &word, const QVariant &anchor,
    bool allowAddVocab, const QString &episodeId)
{
    DictionaryLookupRequest request;
    request.word = word;
    request.allowAddVocab = allowAddVocab;
    if (!episodeId.isEmpty())
        request.episodeId = episodeId;
    // An `undefined` from QML arrives as an invalid QVariant and leaves the anchor unset.
    if (anchor.canConvert<QPointF>() && anchor.isValid() && !anchor.isNull())
        request.anchor = anchor.toPointF();
    // The lambda captures nothing and takes its values as parameters: parameters are moved into
    // the coroutine frame, while captures would die with the temporary lambda at the first
    // suspension.
    [](QPointer<DictionaryPresenter> self, QPointer<QObject> context,
        DictionaryLookupRequest request) -> QCoro::Task<> {
        try {
            if (self)
                co_await self->showDictionaryLookup(context, std::move(request));
        } catch (const std::exception &e) {
            Log::warning(u"[Dict] the lookup card failed: "_s + QString::fromUtf8(e.what()));
        }
    }(this, context, std::move(request));
}
