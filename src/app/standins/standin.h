#pragma once

// Stand-ins for services whose own work has not landed yet. Each lives in namespace Standin
// and is published under its final name with a `using` alias, so callers already use the
// final name. When the real class lands: delete its alias and stand-in, include the real
// header in app_binding.cpp; no caller changes.

#include <QObject>
#include <QStringList>
#include <utility>

namespace Standin {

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

// A service with no behaviour yet: takes whatever its row hands it.
template<typename Tag> class Inert : public QObject {
public:
    template<typename... Args> explicit Inert(Args &&...) { }
};

} // namespace Standin
