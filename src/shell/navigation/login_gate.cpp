/*
 * Suspends the caller until the sign-in page's route completes, then judges by its answer and by
 * the hook asked anew.
 */
#include "shell/navigation/login_gate.h"

#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"

#include <QCoroFuture>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace LoginGate {

QCoro::Task<bool> requireLogin(Hooks hooks)
{
    const auto signedIn = [&hooks] { return hooks.signedIn && hooks.signedIn(); };
    if (signedIn())
        co_return true;
    QPointer<NavRoute> route = hooks.openLogin ? hooks.openLogin() : AppNav::pushModal(u"/login"_s);
    QVariant answer;
    if (route) {
        QFuture<QVariant> result = route->resultFuture();
        answer = co_await result;
    }
    // A page closed without a result leaves an invalid QVariant, so the hook decides.
    co_return (answer.typeId() == QMetaType::Bool && answer.toBool()) || signedIn();
}

} // namespace LoginGate
