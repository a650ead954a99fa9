// Content identifiers kept in the configuration tree (see cid_tag.h).
#include "audio/cid_tag.h"

#include <string>

STRING_OBJECT CID_TAG_hText(CID_OBJECT hCid)
{
    const size_t tSize = CID_tStringSize(hCid);
    if (tSize == 0)
    {
        return nullptr;
    }
    std::string sText(tSize + 1, '\0');
    char* pacCursor = sText.data();
    if (CID_n32ToString(hCid, &pacCursor) < 0)
    {
        return nullptr;
    }
    *pacCursor = '\0';
    return STRING_hCreate(sText.c_str(), 0);
}

BOOLEAN CID_TAG_bStoreText(TAG_OBJECT hParent, const char* pacName, STRING_OBJECT hText, BOOLEAN bCommit)
{
    TAG_OBJECT hTag = nullptr;
    return hText != nullptr && TAG_eGet(pacName, hParent, &hTag, nullptr, TRUE) == KRA_RETURN_CODE_SUCCESS &&
                   hTag != nullptr &&
                   TAG_eSetTagValue(hTag, TAG_TYPE_STRING, hText, 0, bCommit) == KRA_RETURN_CODE_SUCCESS
               ? TRUE
               : FALSE;
}

STRING_OBJECT CID_TAG_hReadText(TAG_OBJECT hParent, const char* pacName)
{
    TAG_OBJECT hTag = nullptr;
    STRING_OBJECT hValue = nullptr;
    if (TAG_eGet(pacName, hParent, &hTag, nullptr, FALSE) != KRA_RETURN_CODE_SUCCESS || hTag == nullptr ||
        TAG_eGetTagValue(hTag, TAG_TYPE_STRING, &hValue, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        if (hValue != nullptr)
        {
            STRING_vDestroy(hValue);
        }
        return nullptr;
    }
    return hValue;
}

CID_OBJECT CID_TAG_hParse(const char* pacText, uint32_t eType)
{
    if (pacText == nullptr || *pacText == '\0')
    {
        return nullptr;
    }
    // The type is checked before the text is read: some types' readers take a fixed number of
    // bytes whatever the text's length, and a league-and-team pair's text holds handles of the
    // process that wrote it, so it is never read from a stored text.
    const uint32_t eNamed = static_cast<uint32_t>(CID_eTypeFromName(pacText));
    if (eNamed == CID_LEAGUE_TEAM_ID || (eType != CID_INVALID && eNamed != eType))
    {
        return nullptr;
    }
    const char* pacCursor = pacText;
    CID_OBJECT hCid = CID_hFromString(&pacCursor);
    if (hCid != nullptr && eType != CID_INVALID && CID_eType(hCid) != eType)
    {
        CID_vRelease(hCid);
        return nullptr;
    }
    return hCid;
}

CID_OBJECT CID_TAG_hRead(TAG_OBJECT hParent, const char* pacName, uint32_t eType)
{
    STRING_OBJECT hText = CID_TAG_hReadText(hParent, pacName);
    if (hText == nullptr)
    {
        return nullptr;
    }
    CID_OBJECT hCid = CID_TAG_hParse(STRING_pacCStr(hText), eType);
    STRING_vDestroy(hText);
    return hCid;
}

BOOLEAN CID_TAG_bStore(TAG_OBJECT hParent, const char* pacName, CID_OBJECT hCid, BOOLEAN bCommit)
{
    STRING_OBJECT hText = CID_TAG_hText(hCid);
    const BOOLEAN bStored = CID_TAG_bStoreText(hParent, pacName, hText, bCommit);
    if (hText != nullptr)
    {
        STRING_vDestroy(hText);
    }
    return bStored;
}
