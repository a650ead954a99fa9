// The OS abstraction layer's truth value. Everything else uses the fixed-width types of <cstdint>.
#pragma once

// ---------------------------------------------------------------------------------------------
// Truth value
// ---------------------------------------------------------------------------------------------

typedef bool BOOLEAN; // a truth value: TRUE or FALSE

#ifndef TRUE
#define TRUE true
#endif
#ifndef FALSE
#define FALSE false
#endif
