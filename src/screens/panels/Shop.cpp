#include "screens/panels/Shop.h"

// Shop has no behaviour: its start step and frame tick are the engine's
// defaults, so it costs nothing per frame.
