// Buffered favourites of a decoder.
#include "audio/audio_api.h"

BOOLEAN BUFFERED_FAVORITES_bUsesPresetBand(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until buffered favourites land: there are none.
    return FALSE;
}

void BUFFERED_FAVORITES_vEventHandler(DECODER_OBJECT /*hDecoder*/, BUFFERED_FAVORITES_OBJECT /*hFavorites*/,
                                      const void* /*pvPayload*/)
{
    // Least behaviour until buffered favourites land: there are none.
}
