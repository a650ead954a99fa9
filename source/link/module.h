// MODULE: one radio module behind a radio module unit, with its own task on which everything
// about the module happens (link start-up, module-level indications, firmware update, version
// data, decoders, attachment to the data-service manager).
//
// So far this header declares what the version data need of the MODULE; the MODULE object itself
// is not written yet.
#pragma once

#include "core/kra_types.h"
#include "link/module_version.h"

// The MODULE's version object (a child of the MODULE); null for an invalid MODULE or before the
// MODULE made it at its start.
MODULE_VERSION_OBJECT MODULE_hVersion(KRA_OBJECT hModule);
