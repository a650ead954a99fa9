// Handles that the data services share with the core: the locations, location identifiers and
// distances that targets and filters use, and the result lists, their entries and their targets.
// Each comes from its owning module's header, so every service names them alike.
#pragma once

#include "core/distance.h"
#include "core/kra_types.h"
#include "core/location.h"
#include "core/locid.h"
#include "data/de.h"
#include "data/dsrl.h"
#include "data/dt.h"
