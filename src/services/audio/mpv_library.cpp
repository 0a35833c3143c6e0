/*
 * Loads libmpv at run time and fills a table of its functions. The first call of get() runs open()
 * and keeps the outcome, so the table is either whole or absent for the rest of the process.
 */
#include "mpv_library.h"

#include "services/logger/log.h"

#include <QLibrary>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

std::optional<MpvLibrary> open()
{
    // Never unloaded: mpv's threads may outlive any one engine.
    static QLibrary library(u"mpv"_s, 2);
    if (!library.load()) {
        Log::error(u"[Audio] cannot open libmpv: "_s + library.errorString());
        return std::nullopt;
    }
    MpvLibrary api;
    bool complete = true;
    // Goes on after a missing symbol so that the log names each one; a single miss still rejects
    // the table, so callers need not check single pointers.
    auto resolve = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.resolve(name));
        if (!fn) {
            Log::error(u"[Audio] libmpv lacks "_s + QString::fromLatin1(name));
            complete = false;
        }
    };
    resolve(api.create, "mpv_create");
    resolve(api.initialize, "mpv_initialize");
    resolve(api.terminateDestroy, "mpv_terminate_destroy");
    resolve(api.setOptionString, "mpv_set_option_string");
    resolve(api.requestLogMessages, "mpv_request_log_messages");
    resolve(api.observeProperty, "mpv_observe_property");
    resolve(api.streamCbAddRo, "mpv_stream_cb_add_ro");
    resolve(api.setWakeupCallback, "mpv_set_wakeup_callback");
    resolve(api.waitEvent, "mpv_wait_event");
    resolve(api.errorString, "mpv_error_string");
    resolve(api.commandAsync, "mpv_command_async");
    resolve(api.setPropertyAsync, "mpv_set_property_async");
    if (!complete)
        return std::nullopt;
    return api;
}

} // namespace

const MpvLibrary *MpvLibrary::get()
{
    // A failed open is kept too: later calls return null without trying or logging again.
    static const std::optional<MpvLibrary> api = open();
    return api ? &*api : nullptr;
}
