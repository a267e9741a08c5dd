#pragma once
// AM_MEDIA_TYPE with ownership: CMediaType owns its format block and the
// reference on pUnk, and the free helpers manage plain AM_MEDIA_TYPE records
// in COM task memory.

#include <windows.h>
#include <strmif.h>

#include "uniqueresource.h"

class CMediaType : public AM_MEDIA_TYPE
{
public:
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    CMediaType(const AM_MEDIA_TYPE& type, HRESULT* phr = nullptr);
    CMediaType(const CMediaType& type, HRESULT* phr = nullptr);
    ~CMediaType();

    CMediaType& operator=(const CMediaType& type);
    CMediaType& operator=(const AM_MEDIA_TYPE& type);

    // Equal major type, subtype, format type and format block; the other fields are ignored.
    bool operator==(const CMediaType& type) const;
    bool operator!=(const CMediaType& type) const;

    // Deep copies; E_OUTOFMEMORY when the format block cannot be allocated.
    HRESULT Set(const CMediaType& type);
    HRESULT Set(const AM_MEDIA_TYPE& type);

    BOOL IsValid() const;

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* ptype);
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* ptype);
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pformattype);

    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const;
    void SetSampleSize(ULONG size);
    void SetVariableSize();
    void SetTemporalCompression(BOOL bCompressed);

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Replaces the format block with a copy of length bytes at pFormat.
    BOOL SetFormat(BYTE* pFormat, ULONG length);
    void SetFormatLength(ULONG length) { cbFormat = length; }
    // A fresh (or resized) block of length bytes owned by this type; NULL when out of memory.
    BYTE* AllocFormatBuffer(ULONG length);
    BYTE* ReallocFormatBuffer(ULONG length);
    void ResetFormatBuffer();

    void InitMediaType();

    // True when every field that ppartial specifies (non-null GUIDs, a format block) agrees.
    BOOL MatchesPartial(const CMediaType* ppartial) const;
    // True when the major type or the format type is GUID_NULL (the subtype
    // and the format block do not count): such a type only constrains a connection.
    BOOL IsPartiallySpecified() const;
};

// A new AM_MEDIA_TYPE in task memory, deep copied from pSrc; NULL on failure.
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// Frees the format block and pUnk of *pmt, then *pmt itself (task memory). NULL is allowed.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt);
// Deep copy into *pmtTarget, whose previous content is not freed.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
// Frees the format block and pUnk of mt and leaves it without them.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt);

namespace KitOwnership
{
inline void DeleteTaskMediaType(AM_MEDIA_TYPE* pmt)
{
    DeleteMediaType(pmt);
}
} // namespace KitOwnership

// Owns an AM_MEDIA_TYPE in task memory, as an enumerator's Next, a sample's
// GetMediaType or CreateMediaType hand it out.
using UniqueMediaType = Velotra::UniqueResource<AM_MEDIA_TYPE*, &KitOwnership::DeleteTaskMediaType>;
