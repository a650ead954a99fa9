// Decoder entry points of a build without decoder objects: no handle is a decoder, so nothing is
// told and every call reports that.

#include "audio/decoder.h"

BOOLEAN DECODER_bModuleReady(KRA_OBJECT /*hDecoder*/, KRA_OBJECT /*hModule*/, KRA_OBJECT /*hModuleContext*/)
{
    return FALSE;
}

BOOLEAN DECODER_bPostRelease(KRA_OBJECT /*hDecoder*/, uint32_t /*un32Requester*/)
{
    return FALSE;
}

BOOLEAN DECODER_bModuleDetached(KRA_OBJECT /*hDecoder*/)
{
    return FALSE;
}

const char* DECODER_pacName(KRA_OBJECT /*hDecoder*/)
{
    return nullptr;
}
