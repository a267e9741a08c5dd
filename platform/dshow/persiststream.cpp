/*
 * Saves and loads an object's state as a fixed-width version number in text, followed by whatever
 * the derived class writes. Save and Load go in the same order, stamp first and then the hook, so
 * ReadFromStream starts right behind the stamp's terminator. WriteInt and ReadInt hold the number
 * format, and the hooks can use them for integers of their own.
 */
#include "persiststream.h"

#include <climits>
#include <cstdio>

#include <vfwmsgs.h>

CPersistStream::CPersistStream(IUnknown* /*pUnk*/, HRESULT* /*phr*/) {}

HRESULT STDMETHODCALLTYPE CPersistStream::IsDirty()
{
    return mPS_fDirty ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CPersistStream::Load(IStream* pStm)
{
    if (pStm == nullptr)
        return E_POINTER;
    HRESULT hr = S_OK;
    const int version = ReadInt(pStm, hr);
    // Stored before the hook runs, so ReadFromStream can branch on it; a failed read leaves 0, not
    // the version of an earlier load.
    mPS_dwFileVersion = SUCCEEDED(hr) ? static_cast<DWORD>(version) : 0;
    if (FAILED(hr))
        return hr;
    return ReadFromStream(pStm);
}

HRESULT STDMETHODCALLTYPE CPersistStream::Save(IStream* pStm, BOOL fClearDirty)
{
    if (pStm == nullptr)
        return E_POINTER;
    HRESULT hr = WriteInt(pStm, static_cast<int>(GetSoftwareVersion()));
    if (FAILED(hr))
        return hr;
    hr = WriteToStream(pStm);
    if (FAILED(hr))
        return hr;
    // Reached only when both writes succeeded, so a failed save leaves the flag as it was.
    mPS_fDirty = !fClearDirty;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPersistStream::GetSizeMax(ULARGE_INTEGER* pcbSize)
{
    if (pcbSize == nullptr)
        return E_POINTER;
    pcbSize->QuadPart = static_cast<ULONGLONG>(VersionStampSize) + static_cast<ULONGLONG>(SizeMax());
    return S_OK;
}

HRESULT WriteInt(IStream* pIStream, int n)
{
    if (pIStream == nullptr)
        return E_POINTER;
    // Room for "-2147483648 " and the terminator that _snwprintf adds.
    WCHAR text[13] = {};
    // The width of 11 includes the sign: 5 gives "00000000005 " and -5 gives "-0000000005 ", both
    // 12 characters.
    if (_snwprintf(text, 13, L"%011d ", n) != 12)
        return E_UNEXPECTED;
    ULONG written = 0;
    const HRESULT hr = pIStream->Write(text, 12 * sizeof(WCHAR), &written);
    if (FAILED(hr))
        return hr;
    return written == 12 * sizeof(WCHAR) ? S_OK : STG_E_MEDIUMFULL;
}

int ReadInt(IStream* pIStream, HRESULT& hr)
{
    hr = S_OK;
    if (pIStream == nullptr)
    {
        hr = E_POINTER;
        return 0;
    }

    auto next = [&](WCHAR& ch) -> bool {
        ULONG read = 0;
        ch = 0;
        const HRESULT readHr = pIStream->Read(&ch, sizeof(ch), &read);
        if (FAILED(readHr))
        {
            hr = readHr;
            return false;
        }
        if (read != sizeof(ch))
        {
            // The stream ended before the number was complete.
            hr = VFW_E_INVALID_FILE_FORMAT;
            return false;
        }
        return true;
    };

    WCHAR ch = 0;
    if (!next(ch))
        return 0;
    const bool negative = ch == L'-';
    if (negative && !next(ch))
        return 0;

    // Accumulate as a negative number: its range holds INT_MIN.
    long long value = 0;
    while (ch >= L'0' && ch <= L'9')
    {
        value = value * 10 - (ch - L'0');
        // Checked after each digit, long before value itself could overflow. 2147483648 is
        // accepted behind a minus sign and refused without one.
        if (value < INT_MIN || (!negative && -value > INT_MAX))
        {
            hr = VFW_E_INVALID_FILE_FORMAT;
            return 0;
        }
        if (!next(ch))
            return 0;
    }
    if (ch != L'\0' && ch != L'\t' && ch != L'\n' && ch != L'\r' && ch != L' ')
    {
        hr = VFW_E_INVALID_FILE_FORMAT;
        return 0;
    }
    return static_cast<int>(negative ? value : -value);
}
