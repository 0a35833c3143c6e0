#pragma once

#include "features/show/show_detail_controller.h"

// The catalog screens' wiring: what their controllers get from the service graph.
namespace CatalogScreens {
// From the registered services; the missing ones stay empty (the controller copes).
ShowDetailServices showDetailServices();
// A controller for the show of `routeArguments` (ShowDetailController::readShowId; "" when
// none), owned by `owner`, its show load started.
ShowDetailController *createShowDetail(const QVariant &routeArguments, QObject *owner);
} // namespace CatalogScreens
