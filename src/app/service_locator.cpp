/*
 * Creates the process-wide locator on first use, whatever the static initialisation order.
 */
#include "service_locator.h"

ServiceLocator &ServiceLocator::instance()
{
    static ServiceLocator locator;
    return locator;
}
