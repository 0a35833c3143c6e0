/*
 * Gives each engine state its fixed text name; a value outside the enumeration yields an empty
 * string, and without a default case compilers can warn about an unnamed new state.
 */
#include "audio_engine.h"

QString audioEngineStateName(AudioEngineState state)
{
    switch (state) {
    case AudioEngineState::Idle:
        return QStringLiteral("AudioEngineState.idle");
    case AudioEngineState::Loading:
        return QStringLiteral("AudioEngineState.loading");
    case AudioEngineState::Buffering:
        return QStringLiteral("AudioEngineState.buffering");
    case AudioEngineState::Ready:
        return QStringLiteral("AudioEngineState.ready");
    case AudioEngineState::Completed:
        return QStringLiteral("AudioEngineState.completed");
    }
    return {};
}
