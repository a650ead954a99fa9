// IMAGE objects: the library's handle for a picture kept as a file (channel logos, album art). The
// module knows no picture format: every image is bound at creation to a per-format interface,
// supplied by the service that makes it, which keeps its own data inside the image, builds the
// file name from a path and answers the image's properties. This module adds reference counting,
// the file-name STRING, the existence check and the application's view of format, file name and
// properties.
//
// An image is a child of its creator's owner and shares that owner's lock; the module locks
// nothing. The reference count is atomic so that holders on other tasks may drop theirs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

// An image (the body of its library object).
typedef KRA_OBJECT IMAGE_OBJECT;

// The null image.
#define IMAGE_INVALID_OBJECT ((IMAGE_OBJECT) nullptr)

// Picture formats.
typedef enum
{
    IMAGE_FORMAT_PNG = 0,    // PNG file
    IMAGE_FORMAT_JPEG = 1,   // JPEG file
    IMAGE_FORMAT_BMP = 2,    // BMP file
    IMAGE_FORMAT_RAW = 3,    // raw pixels
    IMAGE_INVALID_FORMAT = 4 // the answer for an invalid handle
} IMAGE_FORMAT_ENUM;

// Properties as the format interfaces know them.
typedef enum
{
    IMAGE_PROPERTY_INTERNAL_WIDTH = 0,          // width in pixels
    IMAGE_PROPERTY_INTERNAL_HEIGHT = 1,         // height in pixels
    IMAGE_PROPERTY_INTERNAL_BITS_PER_PIXEL = 2, // colour depth
    IMAGE_PROPERTY_INTERNAL_ID = 3,             // the service's image id
    IMAGE_PROPERTY_INTERNAL_VERSION = 4,        // the service's image version
    IMAGE_PROPERTY_INTERNAL_BACKGROUND = 5,     // background record
    IMAGE_PROPERTY_INTERNAL_CAPTION = 6,        // caption STRING
    IMAGE_PROPERTY_INTERNAL_INVALID = 7         // no property
} IMAGE_PROPERTY_INTERNAL_ENUM;

// Properties as the application numbers them (IMAGE_eProperty).
typedef enum
{
    IMAGE_PROPERTY_WIDTH = 0,          // internal width
    IMAGE_PROPERTY_HEIGHT = 1,         // internal height
    IMAGE_PROPERTY_BITS_PER_PIXEL = 2, // internal bits per pixel
    IMAGE_PROPERTY_CAPTION = 3         // internal caption
} IMAGE_PROPERTY_ENUM;

// The highest public property.
inline constexpr uint32_t IMAGE_PROPERTY_MAX = IMAGE_PROPERTY_CAPTION;

// Kinds of property value.
typedef enum
{
    IMAGE_PROPERTY_TYPE_UINT = 0,      // an unsigned 32-bit number
    IMAGE_PROPERTY_TYPE_STRING = 1,    // a STRING handle
    IMAGE_PROPERTY_TYPE_BACKGROUND = 2 // a pointer to a background record
} IMAGE_PROPERTY_TYPE_ENUM;

// The three bytes of a colour (red, green, blue) and of a palette entry.
inline constexpr size_t IMAGE_COLOUR_BYTES = 3;

// Background of an image.
typedef struct
{
    uint8_t un8ColourPresent;    // 1 when the colour below is given
    uint8_t un8Red;              // background colour, red
    uint8_t un8Green;            // background colour, green
    uint8_t un8Blue;             // background colour, blue
    uint8_t un8BitmapPresent;    // 1 when the palette below is given
    uint32_t un32PaletteEntries; // number of palette entries
    const uint8_t* pun8Palette;  // the entries, IMAGE_COLOUR_BYTES each
} IMAGE_BACKGROUND_STRUCT;

// A property value: its kind and the value. The value is a union so that handles and pointers keep
// their full width on any host.
typedef struct
{
    uint32_t eType; // IMAGE_PROPERTY_TYPE_ENUM
    union
    {
        uint32_t un32Value;                          // IMAGE_PROPERTY_TYPE_UINT
        STRING_OBJECT hString;                       // IMAGE_PROPERTY_TYPE_STRING
        const IMAGE_BACKGROUND_STRUCT* psBackground; // IMAGE_PROPERTY_TYPE_BACKGROUND
    } uValue;
} IMAGE_PROPERTY_VALUE_STRUCT;

// A picture format, supplied by the creator of an image. pvData is the format's own area inside
// the image (null when un32DataSize is 0).
typedef struct
{
    uint32_t un32DataSize; // bytes of format data kept inside the image; 0 for none
    // Fills the format data from the creator's argument; required when un32DataSize is not 0.
    BOOLEAN (*bInit)(IMAGE_OBJECT hImage, void* pvData, const void* pvArgument);
    // Optional: checks the image once its file name is built.
    BOOLEAN (*bCheck)(IMAGE_OBJECT hImage, void* pvData);
    // Optional: frees what the format keeps in its data when the image goes.
    void (*vRelease)(IMAGE_OBJECT hImage, void* pvData);
    // Required: the buffer size (terminator included) that the file name of the path needs.
    BOOLEAN (*bFileNameSize)(IMAGE_OBJECT hImage, const char* pacPath, void* pvData, size_t* ptSize);
    // Required: writes the NUL-terminated file name into the buffer of tSize bytes.
    BOOLEAN(*bFileName)
    (IMAGE_OBJECT hImage, const char* pacPath, void* pvData, char* pacBuffer, size_t tSize);
    // Optional: reads an internal property into the value record.
    KRA_RETURN_CODE_ENUM(*eGetProperty)
    (IMAGE_OBJECT hImage, IMAGE_PROPERTY_INTERNAL_ENUM eProperty, void* pvData,
     IMAGE_PROPERTY_VALUE_STRUCT* psValue);
    // Optional: sets an internal property; *pbChanged tells whether anything changed.
    KRA_RETURN_CODE_ENUM(*eSetProperty)
    (IMAGE_OBJECT hImage, IMAGE_PROPERTY_INTERNAL_ENUM eProperty, void* pvData,
     IMAGE_PROPERTY_VALUE_STRUCT sValue, BOOLEAN* pbChanged);
} IMAGE_FORMAT_INTERFACE_STRUCT;

// ---------------------------------------------------------------------------------------------
// Interface table
// ---------------------------------------------------------------------------------------------

// The 5 operations of the IMAGE interface, in slot order.
typedef struct
{
    IMAGE_FORMAT_ENUM (*eFormat)(IMAGE_OBJECT hImage); // 0
    STRING_OBJECT (*hFileName)(IMAGE_OBJECT hImage);   // 1
    KRA_RETURN_CODE_ENUM(*eProperty)
    (IMAGE_OBJECT hImage, uint32_t eProperty,
     IMAGE_PROPERTY_VALUE_STRUCT* psValue); // 2
    KRA_RETURN_CODE_ENUM(*eBackground)
    (IMAGE_OBJECT hImage, uint8_t* pun8ColourPresent, uint8_t* pun8BitmapPresent,
     uint32_t* pun32PaletteEntries,
     uint8_t* pun8Colour);                                                                       // 3
    BOOLEAN (*bBackgroundPalette)(IMAGE_OBJECT hImage, uint8_t* pun8Buffer, size_t tBufferSize); // 4
} IMAGE_INTERFACE_STRUCT;

// The IMAGE interface.
extern const IMAGE_INTERFACE_STRUCT IMAGE;

// 0: the format; IMAGE_INVALID_FORMAT for an invalid handle.
IMAGE_FORMAT_ENUM IMAGE_eFormat(IMAGE_OBJECT hImage);

// 1: the file-name STRING (owned by the image); null for an invalid handle.
STRING_OBJECT IMAGE_hFileName(IMAGE_OBJECT hImage);

// 2: a public property (IMAGE_PROPERTY_ENUM) through the format's get operation.
// 0 (SUCCESS): a number ({0, n}) or a STRING ({1, s}) was stored; also for a value kind other than
//   these three, which leaves the record alone.
// 10 (INVALID_INPUT): null record or a property above IMAGE_PROPERTY_MAX.
// 6 (INVALID_OBJECT): invalid image.
// 12 (NOT_SUPPORTED): the format has no get operation.
// 7 (NOT_AVAILABLE): the value is a background; read it with IMAGE_eBackground.
// Any other code: the format's own error, unchanged.
KRA_RETURN_CODE_ENUM IMAGE_eProperty(IMAGE_OBJECT hImage, uint32_t eProperty,
                                     IMAGE_PROPERTY_VALUE_STRUCT* psValue);

// 3: the background. Stores both flags; the colour (red, green, blue into pun8Colour's three bytes)
// only when present, the entry count only when the bitmap is present.
// 0 (SUCCESS): stored.
// 10 (INVALID_INPUT): an out argument is null.
// 6 (INVALID_OBJECT): invalid image.
// 12 (NOT_SUPPORTED): the format has no get operation.
// 7 (NOT_AVAILABLE): the format answered with something other than a background record.
// Any other code: the format's own error, unchanged.
KRA_RETURN_CODE_ENUM IMAGE_eBackground(IMAGE_OBJECT hImage, uint8_t* pun8ColourPresent,
                                       uint8_t* pun8BitmapPresent, uint32_t* pun32PaletteEntries,
                                       uint8_t* pun8Colour);

// 4: copies the background palette (entries x IMAGE_COLOUR_BYTES bytes) into the caller's buffer of
// tBufferSize bytes. The entry count comes from broadcast data, so a palette larger than the buffer
// is refused, never cut. TRUE: copied. FALSE: null buffer, invalid image, no get operation, failed
// get, no bitmap, no palette bytes behind a non-zero count, or a buffer too small.
BOOLEAN IMAGE_bBackgroundPalette(IMAGE_OBJECT hImage, uint8_t* pun8Buffer, size_t tBufferSize);

// ---------------------------------------------------------------------------------------------
// Operations of the services that make images
// ---------------------------------------------------------------------------------------------

// Flag of IMAGE_hCreate: the file must exist and must not be a directory.
inline constexpr uint8_t IMAGE_FILE_REQUIRED = 1;

// Makes an image under hOwner (sharing its lock) with one reference. The format's init gets
// pvArgument; the file name is built from pacPath; with un8FileRequired exactly
// IMAGE_FILE_REQUIRED the file must exist and be no directory. Null for: a null path or interface,
// an interface without its file-name operations, format data without init, a failed init, size,
// build or check, a file name that is not NUL-terminated inside its buffer, a required file that is
// missing or a directory, or no memory. Nothing is left behind on failure.
IMAGE_OBJECT IMAGE_hCreate(KRA_OBJECT hOwner, const char* pacPath, IMAGE_FORMAT_ENUM eFormat,
                           const IMAGE_FORMAT_INTERFACE_STRUCT* psInterface, const void* pvArgument,
                           uint8_t un8FileRequired);

// Adds one reference; returns the image. Null for an invalid handle or a count that would wrap.
IMAGE_OBJECT IMAGE_hAddReference(IMAGE_OBJECT hImage);

// Drops one reference; the last one releases the image (the format's release, the file name and
// the object). Invalid handles are ignored.
void IMAGE_vDestroy(IMAGE_OBJECT hImage);

// The number of references of a valid image; 0 when invalid.
uint32_t IMAGE_un32References(IMAGE_OBJECT hImage);

// An internal property through the format's get operation.
// 0 or the format's code: its result. 10: a property above IMAGE_PROPERTY_INTERNAL_CAPTION or a
// null record. 6: invalid image. 12: no get operation.
KRA_RETURN_CODE_ENUM IMAGE_eGetInternalProperty(IMAGE_OBJECT hImage, uint32_t eProperty,
                                                IMAGE_PROPERTY_VALUE_STRUCT* psValue);

// Sets an internal property through the format's set operation. *pbChanged (a local one stands in
// for null) is cleared first. 0 or the format's code: its result. 10: a property above
// IMAGE_PROPERTY_INTERNAL_CAPTION. 6: invalid image. 12: no set operation.
KRA_RETURN_CODE_ENUM IMAGE_eSetInternalProperty(IMAGE_OBJECT hImage, uint32_t eProperty,
                                                IMAGE_PROPERTY_VALUE_STRUCT sValue, BOOLEAN* pbChanged);

// The background record's palette pointer; null for an invalid image, no get operation, a failed
// get or a value that is no background.
const uint8_t* IMAGE_pvBackgroundPalette(IMAGE_OBJECT hImage);
