#include "samplerecorder.h"

HRESULT STDMETHODCALLTYPE CSampleRecorder::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(ISampleGrabberCB))
    {
        *ppv = static_cast<ISampleGrabberCB*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CSampleRecorder::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CSampleRecorder::Release()
{
    const LONG ref = InterlockedDecrement(&m_cRef);
    if (ref == 0)
        delete this;
    return static_cast<ULONG>(ref);
}

HRESULT STDMETHODCALLTYPE CSampleRecorder::SampleCB(double /*time*/, IMediaSample* /*sample*/)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CSampleRecorder::BufferCB(double /*time*/, BYTE* buffer, LONG length)
{
    CAutoLock guard(&m_lock); // recorder lock: the grabber's streaming thread appends
    if (buffer != nullptr && length > 0)
        m_bytes.insert(m_bytes.end(), buffer, buffer + length);
    ++m_buffers;
    return S_OK;
}

std::vector<BYTE> CSampleRecorder::Bytes() const
{
    CAutoLock guard(&m_lock); // recorder lock: the grabber's streaming thread appends
    return m_bytes;
}

size_t CSampleRecorder::BufferCount() const
{
    CAutoLock guard(&m_lock); // recorder lock: the grabber's streaming thread appends
    return m_buffers;
}

void CSampleRecorder::Clear()
{
    CAutoLock guard(&m_lock); // recorder lock: the grabber's streaming thread appends
    m_bytes.clear();
    m_buffers = 0;
}
