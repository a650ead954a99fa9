// Categories of a decoder's line-up.
#include "audio/audio_api.h"

void CATEGORY_vUpdateArt(CATEGORY_OBJECT /*hCategory*/, BOOLEAN /*bUpdate*/)
{
    // Least behaviour until the line-up lands: there are no categories.
}
