#include "features/explain/explain_sheet_flow.h"

#include "services/audio/audio_player_service.h"
#include "services/logger/log.h"

#include <QCoroSignal>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
// Receives the sheet's `finished(var)` so that a coroutine can await it.
class SheetClosed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public Q_SLOTS:
    void take(const QVariant &) { Q_EMIT closed(); }
Q_SIGNALS:
    void closed();
};
} // namespace

namespace ExplainSheetFlow {

QCoro::Task<> show(QPointer<QObject> context, ExplainSubject subject, Deps deps)
{
    if (subject.episodeId.isEmpty())
        co_return;
    if (deps.requireLogin && !co_await deps.requireLogin())
        co_return;
    if (!context)
        co_return;
    QString lang = deps.nativeLang ? deps.nativeLang() : QString();
    if (lang.isEmpty())
        lang = u"zh-Hans"_s;
    auto *controller = new ExplainController(deps.api, deps.notes, std::move(subject), lang);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    QPointer<ExplainController> guard(controller);
    controller->setSheetHooks(deps.hooks);

    QPointer<AudioPlayerService> player = deps.player;
    const bool paused = player && player->playing();
    if (paused)
        co_await player->pause();
    controller->run();
    std::exception_ptr failure;
    try {
        // Two plain awaits: a conditional of two tasks destroys one twice with this compiler.
        if (context && deps.present)
            co_await deps.present(context, controller);
        else if (context)
            co_await presentSheet(context, controller);
    } catch (...) {
        failure = std::current_exception();
    }
    if (guard) {
        guard->dispose();
        guard->deleteLater();
    }
    if (paused && player)
        co_await player->resume();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> presentSheet(QObject *context, ExplainController *controller)
{
    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    auto *item = qobject_cast<QQuickItem *>(context);
    if (!engine || !item)
        throw std::runtime_error("no QML item to show the explanation sheet over");
    // The caller is often a row's action bar, which goes when the row stops lingering: the sheet
    // hangs on the window instead, and lives until it is closed or the window goes.
    QQuickItem *anchor = item->window() ? item->window()->contentItem() : item;
    QQmlComponent component(engine, QUrl(u"qrc:/Merlowave/features/explain/ExplainSheet.qml"_s));
    QObject *sheet = component.beginCreate(engine->rootContext());
    if (!sheet)
        throw std::runtime_error(component.errorString().toStdString());
    sheet->setParent(anchor);
    sheet->setProperty("controller", QVariant::fromValue(controller));
    component.completeCreate();
    QQmlEngine::setObjectOwnership(sheet, QQmlEngine::CppOwnership);
    QPointer<QObject> alive(sheet);
    SheetClosed closed;
    QObject::connect(sheet, SIGNAL(finished(QVariant)), &closed, SLOT(take(QVariant)));
    // Gone with its window without closing: after the destructor, never inside it.
    QObject::connect(
        sheet, &QObject::destroyed, &closed, [&closed] { Q_EMIT closed.closed(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(sheet, "openFrom", Q_ARG(QVariant, QVariant::fromValue(anchor)));
    co_await qCoro(&closed, &SheetClosed::closed);
    if (alive)
        alive->deleteLater();
}

} // namespace ExplainSheetFlow

#include "explain_sheet_flow.moc"
