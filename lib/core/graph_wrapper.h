// Public header of the routing core: the network model and the route searches.
#pragma once

#include "duration.h"
#include "edge.h"
#include "graph.h"
#include "martins.h"
#include "path.h"
