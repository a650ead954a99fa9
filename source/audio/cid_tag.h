// Content identifiers kept in the configuration tree: a tag's STRING value holds an identifier's
// text form. The services that remember markets, favourite teams or a chosen market share these
// helpers, so every stored identifier is written and read back the same way.
#pragma once

#include <cstdint>

#include "core/kra_cid.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "core/kra_types.h"

// The identifier's text form as a new STRING (the caller destroys it); null for an invalid
// identifier or when the text cannot be made.
STRING_OBJECT CID_TAG_hText(CID_OBJECT hCid);

// Stores the text as the STRING value of the child pacName of hParent (made when missing); with
// bCommit a save is requested. FALSE for a null text or when the child or its value cannot be set.
BOOLEAN CID_TAG_bStoreText(TAG_OBJECT hParent, const char* pacName, STRING_OBJECT hText, BOOLEAN bCommit);

// The STRING value of the child pacName of hParent as a new STRING (the caller destroys it); null
// when there is no such child or it holds no STRING value.
STRING_OBJECT CID_TAG_hReadText(TAG_OBJECT hParent, const char* pacName);

// Parses a text form into a library identifier of type eType (CID_INVALID: any type). Null for a
// null or empty text, a malformed form or an identifier of another type (nothing is kept).
CID_OBJECT CID_TAG_hParse(const char* pacText, uint32_t eType);

// The identifier stored in the child pacName of hParent (CID_TAG_hReadText, then CID_TAG_hParse).
CID_OBJECT CID_TAG_hRead(TAG_OBJECT hParent, const char* pacName, uint32_t eType);

// Stores the identifier's text form as the child's value (CID_TAG_hText, then CID_TAG_bStoreText).
BOOLEAN CID_TAG_bStore(TAG_OBJECT hParent, const char* pacName, CID_OBJECT hCid, BOOLEAN bCommit);
