#pragma once

// Stand-ins for services whose own work has not landed yet. Each lives in namespace Standin
// and is published under its final name with a `using` alias, so callers already use the
// final name, and each has the constructor of the class that will replace it (what its row in
// the service graph hands it, then the parent). When the real class lands: delete its alias
// and stand-in, include the real header in app_binding.cpp; no caller changes.

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

// Functions the rows hand to services.
using CurrentUserIdFn = std::function<std::optional<QString>()>;
using FlagFn = std::function<bool()>;

namespace Standin {

// A stand-in that only needs to exist: the parent is all it keeps.
class Placeholder : public QObject {
public:
    explicit Placeholder(QObject *parent)
        : QObject(parent)
    { }
};

// What stand-ins were asked to do, in order (tests read it).
class CallLog {
public:
    static void record(const QString &call) { calls() << call; }
    static QStringList &calls()
    {
        static QStringList c;
        return c;
    }
    static void clear() { calls().clear(); }
};

} // namespace Standin
