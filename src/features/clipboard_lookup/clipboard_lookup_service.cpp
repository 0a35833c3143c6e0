/*
 * Reads the clipboard when the application becomes active and, for a new text that normalizes to a
 * word, shows a timed hint whose tap asks for a lookup. The service holds the order of the checks;
 * clipboard, pane, notices and translation are reached through Operations, which
 * defaultOperations() ties to the app. m_lastSeen carries over between checks and stops an
 * unchanged clipboard from being offered again.
 */
#include "features/clipboard_lookup/clipboard_lookup_service.h"

#include "services/dict/dictionary_settings_service.h"
#include "services/logger/log.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "utils/detail_query.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace Qt::StringLiterals;

ClipboardLookupService::ClipboardLookupService(
    DictionarySettingsService *settings, Operations operations, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_ops(std::move(operations))
{ }

void ClipboardLookupService::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        check();
}

void ClipboardLookupService::check()
{
    if (!m_settings || !m_settings->clipboardLookup() || !m_ops.readClipboard)
        return;
    std::optional<QString> text;
    try {
        text = m_ops.readClipboard();
    } catch (const std::exception &e) {
        // m_lastSeen is untouched on a failed read, so the next activation tries again.
        Log::warning(u"[Dict] Read clipboard failed: "_s + QString::fromUtf8(e.what()));
        return;
    }
    // Just the latest text is kept: when checks see A, then B, then A again, A is considered a
    // second time.
    if (!text || text == m_lastSeen)
        return;
    // Remembered whether or not it can be looked up, so one clipboard text is considered once.
    m_lastSeen = text;
    const DetailQuery query = normalizeDetailQuery(*text);
    // With no pane the text is still used up: m_lastSeen is set above, so the next activation does
    // not offer it.
    QPointer<QObject> context = m_ops.paneContext ? m_ops.paneContext() : nullptr;
    if (query.status != DetailQueryStatus::Ok || !context || (m_ops.lookupOpen && m_ops.lookupOpen()))
        return;
    if (!m_ops.showNotice)
        return;
    const QString word = query.word;
    const QString message = m_ops.hintText ? m_ops.hintText(word) : word;
    // The tap can come seconds later, when the service or the pane may be gone, so both are held
    // by guarded pointers.
    QPointer<ClipboardLookupService> self(this);
    m_ops.showNotice(context, message, hintMs, [self, context, word] {
        if (self && context && self->m_ops.openLookup)
            self->m_ops.openLookup(context, word);
    });
}

void ClipboardLookupService::watchApplicationState()
{
    // The cast fails in a process without a GUI application; then nothing is watched.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
            &ClipboardLookupService::didChangeAppLifecycleState);
}

ClipboardLookupService::Operations ClipboardLookupService::defaultOperations()
{
    Operations ops;
    ops.readClipboard = []() -> std::optional<QString> {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        const QMimeData *data = app ? QGuiApplication::clipboard()->mimeData() : nullptr;
        if (!data || !data->hasText())
            return std::nullopt;
        return data->text();
    };
    ops.paneContext = []() -> QObject * { return AppNav::shellPaneContext(); };
    ops.lookupOpen = [] { return false; };
    ops.openLookup = [](QObject *, const QString &word) {
        Log::info(u"[Dict] clipboard lookup offered word="_s + word + u"; the card is not there yet"_s);
    };
    ops.showNotice
        = [](QObject *context, const QString &message, int durationMs, std::function<void()> onTap) {
              NoticeQueue *queue = NoticeQueue::instance();
              if (!queue)
                  return;
              // One hint at a time: a newer one replaces the older's tap handler.
              static QMetaObject::Connection tapHandler;
              // Numbers the hints, so a tap on an earlier notice carries a different tag and is
              // ignored.
              static int serial = 0;
              QObject::disconnect(tapHandler);
              const QString tag = u"clipboardLookup:"_s + QString::number(++serial);
              // The tap arrives as the tag passed to show() and is matched as text; the first
              // hint's is "clipboardLookup:1". The queue is the context object, so the connection
              // ends with it.
              tapHandler = QObject::connect(
                  queue, &NoticeQueue::tapped, queue, [queue, tag, onTap](const QVariant &action) {
                      if (action.toString() != tag)
                          return;
                      // Disconnected first, so one hint runs `onTap` at most once.
                      QObject::disconnect(tapHandler);
                      queue->closeAll();
                      onTap();
                  });
              queue->show(context, message,
                  { { u"duration"_s, durationMs }, { u"onTap"_s, tag }, { u"closePrevious"_s, true } });
          };
    ops.hintText = [](const QString &word) {
        return translateWith(u"clipboardLookup.hint"_s, { { u"word"_s, word } });
    };
    return ops;
}
