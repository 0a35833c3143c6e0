#pragma once

#include <QPointer>
#include <QQmlEngine>

// How an engine gets an area's Screens: the service graph builds it and installs it here, and
// the QML singleton's create() hands that one instance to every engine (C++ owns it, so it
// outlives them). An engine that asks before any was installed (a test that builds no graph)
// gets one over no services, which leaves each of its features out.
template<typename T> class BuiltScreens {
public:
    static void install(T *screens) { slot() = screens; }
    static T *installed() { return slot(); }
    static T *forEngine()
    {
        if (T *screens = slot()) {
            QQmlEngine::setObjectOwnership(screens, QQmlEngine::CppOwnership);
            return screens;
        }
        auto *spare = new T(typename T::Inputs {});
        QQmlEngine::setObjectOwnership(spare, QQmlEngine::JavaScriptOwnership);
        return spare;
    }

private:
    static QPointer<T> &slot()
    {
        static QPointer<T> screens;
        return screens;
    }
};
