#pragma once
// IPersistStream for a kit filter. The stream starts with a version stamp
// (the software version as twelve UTF-16 characters, "%011d "); the derived
// class writes and reads its own data after it through the two hooks.
//
// The derived class supplies the IUnknown and IPersist::GetClassID of its
// object: a filter deriving from CBaseFilter and CPersistStream declares
// GetClassID once (forwarding to CBaseFilter::GetClassID) and DECLARE_IUNKNOWN.

#include <windows.h>
#include <objidl.h>

class CPersistStream : public IPersistStream
{
public:
    // pUnk is the owning object (not held); phr is not written.
    CPersistStream(IUnknown* pUnk, HRESULT* phr);
    virtual ~CPersistStream() = default;
    CPersistStream(const CPersistStream&) = delete;
    CPersistStream& operator=(const CPersistStream&) = delete;

    HRESULT STDMETHODCALLTYPE IsDirty() override;
    HRESULT STDMETHODCALLTYPE Load(IStream* pStm) override;
    HRESULT STDMETHODCALLTYPE Save(IStream* pStm, BOOL fClearDirty) override;
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* pcbSize) override;

    // Size of the version stamp in the stream, in bytes.
    static constexpr int VersionStampSize = 12 * sizeof(WCHAR);

protected:
    // The version written into the stamp; the stamp read back is in mPS_dwFileVersion.
    virtual DWORD GetSoftwareVersion() { return 0; }
    virtual HRESULT WriteToStream(IStream* /*pStream*/) { return S_OK; }
    virtual HRESULT ReadFromStream(IStream* /*pStream*/) { return S_OK; }
    // Bytes WriteToStream writes at most.
    virtual int SizeMax() { return 0; }

    HRESULT SetDirty(BOOL fDirty)
    {
        mPS_fDirty = fDirty;
        return S_OK;
    }

    DWORD mPS_dwFileVersion = 0;
    BOOL mPS_fDirty = FALSE;
};

// Writes n as "%011d " (twelve wide characters, no terminator).
HRESULT WriteInt(IStream* pIStream, int n);

// Reads an optional '-', decimal digits and one terminator (NUL, TAB, LF, CR
// or space), one character at a time; nothing after the terminator is read.
// A malformed or incomplete number, or one beyond int, gives
// VFW_E_INVALID_FILE_FORMAT in hr; a failed read gives its error. Returns 0 on failure.
int ReadInt(IStream* pIStream, HRESULT& hr);
