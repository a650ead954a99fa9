// Handles that the data services share with layers still being written: the locations and
// distances that targets and filters use. Each is a library object handle, so these declarations
// agree with the owning modules' own ones. Result lists, their entries and their targets come
// from their own headers.
#pragma once

#include "core/kra_types.h"
#include "data/de.h"
#include "data/dsrl.h"
#include "data/dt.h"

typedef KRA_OBJECT LOCATION_OBJECT; // a location (centre, area, texts) used as a target
typedef KRA_OBJECT LOCID_OBJECT;    // a location identifier (id and type)
typedef KRA_OBJECT DISTANCE_OBJECT; // a distance with its unit
