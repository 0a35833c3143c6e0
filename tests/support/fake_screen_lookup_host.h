#pragma once

#include "channel_names.h"
#include "method_channel.h"

#include <QHash>
#include <QSet>
#include <QTest>
#include <QVariantMap>

#include <optional>

// The host's end of "merlowave/screen_lookup" for tests: records every call of the library,
// answers each as configured, sends the host's calls and keeps the host's rules the library
// relies on (an inactive "configure" hides a visible panel and sends "dismissed" once,
// "closePanel" hides it without "dismissed").
class FakeScreenLookupHost {
public:
    struct Call {
        QString method;
        QVariant argument;
    };
    QList<Call> calls;
    // A method's reply value; methods not named reply null ("configure" "ok").
    QHash<QString, QVariant> replies;
    // Methods answered with an error.
    QSet<QString> failing;
    // Methods answered with "not implemented" (a host that does not know them).
    QSet<QString> unknown;
    bool panelVisible = false;

    explicit FakeScreenLookupHost(ChannelMessenger *messenger)
        : channel(messenger, ChannelNames::screenLookup, ChannelSide::Host)
    {
        replies.insert(QStringLiteral("configure"), QStringLiteral("ok"));
        replies.insert(QStringLiteral("permissions"), permissionsReply(true, false, true));
        replies.insert(QStringLiteral("health"), healthReply({}, false));
        channel.setMethodCallHandler(
            [this](const QString &method, const QVariant &argument, const MethodReply &reply) {
                calls.append({ method, argument });
                if (unknown.contains(method)) {
                    reply(MethodResult::notImplemented());
                    return;
                }
                if (failing.contains(method)) {
                    reply(MethodResult::error(QStringLiteral("FAILED"), QStringLiteral("host refused")));
                    return;
                }
                if (method == QStringLiteral("configure")
                    && argument.toMap().value(QStringLiteral("active")) != QVariant(true) && panelVisible) {
                    panelVisible = false;
                    send(QStringLiteral("dismissed"));
                } else if (method == QStringLiteral("closePanel")) {
                    panelVisible = false;
                }
                reply(MethodResult::success(replies.value(method)));
            });
    }

    static QVariantMap permissionsReply(bool accessibility, bool screenRecording, bool supported)
    {
        return { { QStringLiteral("accessibility"), accessibility },
            { QStringLiteral("screenRecording"), screenRecording },
            { QStringLiteral("screenRecordingSupported"), supported } };
    }
    static QVariantMap healthReply(const std::optional<QString> &holder, bool systemShortcut)
    {
        return { { QStringLiteral("secureInputHolder"), holder ? QVariant(*holder) : QVariant() },
            { QStringLiteral("secureInputPid"), holder ? QVariant(qint64(4242)) : QVariant() },
            { QStringLiteral("systemShortcut"), systemShortcut } };
    }

    // Sends a host call without waiting for the library's answer.
    void send(const QString &method, const QVariant &argument = {})
    {
        channel.invokeMethod(method, argument);
    }
    // Sends a host call and waits for the library's answer.
    MethodResult call(const QString &method, const QVariant &argument = {})
    {
        std::optional<MethodResult> result;
        channel.invokeMethod(method, argument, [&result](const MethodResult &r) { result = r; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10'000))
            return MethodResult::error(QStringLiteral("TIMEOUT"));
        return *result;
    }
    // The trigger fired over a word: the panel shows, then "lookup".
    MethodResult lookup(const QString &word)
    {
        panelVisible = true;
        return call(QStringLiteral("lookup"), QVariantMap { { QStringLiteral("word"), word } });
    }

    QList<QVariant> arguments(const QString &method) const
    {
        QList<QVariant> out;
        for (const Call &c : calls)
            if (c.method == method)
                out << c.argument;
        return out;
    }
    int count(const QString &method) const { return int(arguments(method).size()); }
    QList<QVariantMap> renders() const
    {
        QList<QVariantMap> out;
        for (const QVariant &v : arguments(QStringLiteral("render")))
            out << v.toMap();
        return out;
    }
    QVariantMap lastRender() const
    {
        const QList<QVariantMap> all = renders();
        return all.isEmpty() ? QVariantMap() : all.last();
    }
    QStringList methods() const
    {
        QStringList out;
        for (const Call &c : calls)
            out << c.method;
        return out;
    }
    void clear() { calls.clear(); }

    MethodChannel channel;
};
