/*
 * Gathers the buffers passed to BufferCB into one byte vector, and counts the calls, while another
 * thread may be reading the result. One lock covers the bytes and the count within each call, but
 * Bytes and BufferCount lock separately, so a buffer can arrive between the two. Bytes returns a
 * copy that later callbacks do not change.
 */
#pragma once
// A Sample Grabber callback that keeps every byte it is handed, in order.

#include <windows.h>
#include <qedit.h>

#include "critsec.h"

#include <vector>

class CSampleRecorder : public ISampleGrabberCB
{
public:
    CSampleRecorder() = default;
    virtual ~CSampleRecorder() = default;
    CSampleRecorder(const CSampleRecorder&) = delete;
    CSampleRecorder& operator=(const CSampleRecorder&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double time, BYTE* buffer, LONG length) override;

    std::vector<BYTE> Bytes() const;
    size_t BufferCount() const;
    void Clear();

private:
    // Starts with the creator's reference; Release deletes the object at zero, so it must be
    // created with new.
    LONG m_cRef = 1;
    mutable CCritSec m_lock;
    std::vector<BYTE> m_bytes;
    // Empty buffers count as well, so this can grow while m_bytes does not.
    size_t m_buffers = 0;
};
