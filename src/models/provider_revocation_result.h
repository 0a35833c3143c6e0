#pragma once

#include <QJsonObject>
#include <QStringList>

// Which sign-in providers' authorization the user must still remove by hand after an unlink
// or an account deletion.
struct ProviderRevocationResult {
    bool appleManualRevokeRequired = false;
    bool googleManualRevokeRequired = false;

    QStringList providers() const
    {
        QStringList out;
        if (appleManualRevokeRequired)
            out << QStringLiteral("Apple");
        if (googleManualRevokeRequired)
            out << QStringLiteral("Google");
        return out;
    }
    static ProviderRevocationResult fromJson(const QJsonObject &json)
    {
        const auto isTrue = [&](const char *key) {
            const QJsonValue v = json.value(QLatin1StringView(key));
            return v.isBool() && v.toBool();
        };
        return { isTrue("apple_manual_revoke_required"), isTrue("google_manual_revoke_required") };
    }
};
