// Handles that the data services share with the layers below them: the locations, location ids
// and distances that targets and filters use, and the result lists, their entries and their
// targets, each from its owner's header.
#pragma once

#include "core/distance.h"
#include "core/kra_types.h"
#include "core/location.h"
#include "core/locid.h"
#include "data/de.h"
#include "data/dsrl.h"
#include "data/dt.h"
