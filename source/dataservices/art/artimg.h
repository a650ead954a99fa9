// The per-format interface of art IMAGEs: what the IMAGE module keeps for an art image (id,
// version, image type, file size, background and caption), how the art file names are built
// from the art directory, and the art-specific image properties.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_image.h"
#include "core/kra_string.h"
#include "core/kra_types.h"

// Image types of art images.
inline constexpr uint32_t ARTIMG_TYPE_PRIMARY = 0;   // a channel's primary image
inline constexpr uint32_t ARTIMG_TYPE_SECONDARY = 1; // a channel's secondary image
inline constexpr uint32_t ARTIMG_TYPE_CATEGORY = 2;  // a category image (and type-10 images)
inline constexpr uint32_t ARTIMG_TYPE_ALBUM = 3;     // album art

// Bytes a channel file name adds to the directory ("I%05uT%02u.png" and the NUL).
inline constexpr size_t ARTIMG_CHANNEL_NAME_EXTRA = 15;
// Bytes an album file name adds to the directory ("A%04uV%03u.jpg", its widest values, the NUL).
inline constexpr size_t ARTIMG_ALBUM_NAME_EXTRA = 19;

// The format data of an art IMAGE (copied into the IMAGE at creation).
typedef struct
{
    uint16_t un16ImageId;                // image id
    uint16_t un16ImageVersion;           // image version
    uint32_t un32ImageType;              // ARTIMG_TYPE_*
    uint32_t un32FileSize;               // bytes of the file (read from the file)
    IMAGE_BACKGROUND_STRUCT sBackground; // colour and line bitmap (bytes owned by the service's cache)
    STRING_OBJECT hCaption;              // caption (owned by the image) or null
} ART_IMAGE_DATA_STRUCT;

// 1: copies the whole record from pvSource; TRUE (FALSE for a null argument).
BOOLEAN ARTIMG_bCopyData(IMAGE_OBJECT hImage, void* pvDestination, const void* pvSource);
// 2: stores the size of the image's file; FALSE when the name or the file is missing.
BOOLEAN ARTIMG_bFileSize(IMAGE_OBJECT hImage, void* pvData);
// 3: destroys the caption, if any.
void ARTIMG_vRelease(IMAGE_OBJECT hImage, void* pvData);
// 4: the buffer length of the file name in the directory; 0 and FALSE when no name can be made.
BOOLEAN ARTIMG_bFileNameLength(IMAGE_OBJECT hImage, const char* pacDirectory, void* pvData, size_t* ptLength);
// 5: the file name; FALSE for a missing argument, an image type or format without name, or a
// buffer too small.
BOOLEAN ARTIMG_bFileName(IMAGE_OBJECT hImage, const char* pacDirectory, void* pvData, char* pacBuffer,
                         size_t tLength);
// 6: id (3) {0, id}, version (4) {0, version}, background (5) {2, the background record}, caption
// (6) {1, caption}. 0 (SUCCESS); 10 (INVALID_INPUT) for null data or output; 12 (NOT_SUPPORTED) for
// other properties. The output is left alone on an error.
KRA_RETURN_CODE_ENUM ARTIMG_eGetProperty(IMAGE_OBJECT hImage, IMAGE_PROPERTY_INTERNAL_ENUM eProperty,
                                         void* pvData, IMAGE_PROPERTY_VALUE_STRUCT* psValue);
// 7: id (3) and version (4) store a 16-bit value, caption (6) takes over the STRING (the old one
// is destroyed); *pbChanged tells whether the value or the file size (read again) differ.
// 0 (SUCCESS); 10 (INVALID_INPUT) for null data; 12 (NOT_SUPPORTED) for other properties.
KRA_RETURN_CODE_ENUM ARTIMG_eSetProperty(IMAGE_OBJECT hImage, IMAGE_PROPERTY_INTERNAL_ENUM eProperty,
                                         void* pvData, IMAGE_PROPERTY_VALUE_STRUCT sValue,
                                         BOOLEAN* pbChanged);

// The interface art IMAGEs are made with.
extern const IMAGE_FORMAT_INTERFACE_STRUCT ARTIMG;
