// Radio glue between the hardware-facing objects (module unit, MODULE) and the serial link:
// powers the module up and down through "srh:", starts and stops the link's start-up state
// machine, handles the module-level indications and streams a firmware file into the module.
//
// Only the entry points that the module unit, the MODULE and the version data call are declared
// here so far; their definitions belong to the radio glue's own source, which is not written yet.
#pragma once

#include <cstdint>

#include "core/kra_types.h"
#include "osal/osal.h"

// Reads the 64-byte header of an open firmware file (continuing short reads), rewinds the file to
// offset 0 and returns the 24-bit little-endian values at bytes 40, 44, 48 and 60.
// 0: done. 9: no buffer. 41: a short header, a read or rewind failure, or a null argument.
KRA_RETURN_CODE_ENUM RADIO_eFirmwareFileHeaderRead(OSAL_FILE_OBJECT hFile, uint32_t* pun32Version40,
                                                   uint32_t* pun32Lowest44, uint32_t* pun32Highest48,
                                                   uint32_t* pun32TypeId60);
