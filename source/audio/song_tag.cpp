// Song tags: the value of a song-tag identifier.
#include "audio/song_tag.h"

KRA_RETURN_CODE_ENUM SONG_TAG_eValue(CID_OBJECT hCid, uint32_t* pun32Value)
{
    if ((pun32Value == nullptr) || (CID_eType(hCid) != CID_SONG_TAG_ID))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    uint32_t un32Value = 0;
    // The call must report exactly 4 bytes, the size of the value. Reading into a local first
    // leaves the caller's output untouched when it reports anything else.
    if (CID_n32GetValue(hCid, &un32Value) != static_cast<int32_t>(sizeof(un32Value)))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    *pun32Value = un32Value;
    return KRA_RETURN_CODE_SUCCESS;
}

void SONG_TAG_vFillCdoServices(CDO_SERVICES_STRUCT* psServices)
{
    psServices->eSongTagValue = SONG_TAG_eValue;
}
