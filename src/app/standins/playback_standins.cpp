/*
 * Tracks whether the playback database counts as open, in one process-wide object, with a switch
 * that lets tests make an open fail.
 */
#include "playback_standins.h"

#include "services/logger/log.h"

namespace Standin {
namespace {
bool g_failNextOpen = false;
}

PlaybackDatabase *PlaybackDatabase::instance()
{
    static PlaybackDatabase db;
    return &db;
}

void PlaybackDatabase::failNextOpenForTests(bool fail)
{
    g_failNextOpen = fail;
}

void PlaybackDatabase::open()
{
    // Only a successful open is final: after a failure the next call tries again.
    if (m_attempted && m_open)
        return;
    m_attempted = true;
    if (g_failNextOpen) {
        // Cleared on use, so one armed failure spoils one open.
        g_failNextOpen = false;
        m_open = false;
        Log::warning(QStringLiteral(
            "Playback database open failed; queue runs degraded: unable to open database file"));
        return;
    }
    m_open = true;
}

bool PlaybackDatabase::wipe()
{
    return m_open;
}

} // namespace Standin
