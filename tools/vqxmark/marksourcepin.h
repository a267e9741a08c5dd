#pragma once
// The source's output pin: offers the file's media type (and takes the
// reconnection type the change filter asks for), and pushes the file in
// samples of bounded size from Active until the file ends or the pin stops.

#include "velooutputpin.h"

#include <atomic>

namespace Velotra::Mark
{

class CVqxMarkSourceFilter;

class CVqxMarkSourcePin final : public CVeloOutputPin
{
public:
    CVqxMarkSourcePin(LPCWSTR objectName, CVqxMarkSourceFilter* filter, HRESULT* phr, LPCWSTR pinName);
    ~CVqxMarkSourcePin() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

private:
    static DWORD WINAPI ThreadProc(void* self);
    void Push();
    void StopThread();

    CVqxMarkSourceFilter* const m_pSource;
    HANDLE m_thread = nullptr;
    std::atomic<bool> m_stop{false};
};

} // namespace Velotra::Mark
