#pragma once

// Interim: the service graph includes this header by its old path until the wiring by area
// includes app/screens/start_screens.h itself.
#include "app/screens/start_screens.h"
