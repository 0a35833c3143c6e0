/*
 * Gives each caller the same static clock, which none may delete.
 */
#include "clock.h"

Clock *Clock::system()
{
    static SystemClock clock;
    return &clock;
}
