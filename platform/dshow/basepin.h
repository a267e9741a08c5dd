#pragma once
// The pin side of the kit: connection with media-type agreement, pin
// information and the overridable connection and state steps.
//
// A pin is its own COM identity (it is never aggregated). Its reference count
// is the filter's by default, so a pin lives as long as its filter; a derived
// pin may override NonDelegatingAddRef/NonDelegatingRelease to count itself.

#include <windows.h>
#include <strmif.h>

#include "critsec.h"
#include "mediatype.h"
#include "reftime.h"
#include "unknown.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl
{
public:
    // pLock is the pin's object lock, normally the filter's lock.
    CBasePin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
             PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN

    // IPin and IQualityControl; IUnknown from CUnknown.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // By default the filter's count: the pin lives as long as the filter.
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // IPin
    // Agrees a media type with pReceivePin: pmt when it is fully specified,
    // otherwise the types of both pins that match pmt (the receiving pin's
    // first unless m_bTryMyTypesFirst). A failure leaves both pins unconnected.
    HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    // VFW_E_NOT_STOPPED unless stopped, S_FALSE when not connected.
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pPin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) override;
    // The pin's name, in task memory.
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* Id) override;
    // S_OK or S_FALSE: CheckMediaType, with failures as refusals.
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    // Records the segment for CurrentStartTime, CurrentStopTime and CurrentRate.
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IQualityControl
    // E_NOTIMPL: a pin that takes quality messages overrides it (an input pin does).
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* pSender, Quality q) override;
    // The sink is not referenced.
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* piqc) override;

    // Overridable connection steps.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Stores a copy as the connection's media type.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // Refuses a pin of the same direction (VFW_E_INVALID_DIRECTION).
    virtual HRESULT CheckConnect(IPin* pPin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // The types this pin proposes, from position 0; E_UNEXPECTED by default.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
    virtual LONG GetMediaTypeVersion();
    void IncrementTypeVersion();

    // State steps, called by the filter for connected pins.
    virtual HRESULT Active();
    // Clears the run-time error mark.
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME tStart);

    BOOL IsConnected() const { return m_Connected != nullptr; }
    IPin* GetConnected() const { return m_Connected; }
    BOOL IsStopped();
    LPWSTR Name() const { return m_pName; }
    CMediaType& CurrentMediaType() { return m_mt; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_dRate; }
    BOOL CanReconnectWhenActive() const { return m_bCanReconnectWhenActive; }
    void SetReconnectWhenActive(bool bCanReconnect) { m_bCanReconnectWhenActive = bCanReconnect; }

    // Breaks the connection without the state check of Disconnect.
    HRESULT DisconnectInternal();

protected:
    // One attempt with one media type: CheckConnect, CheckMediaType,
    // SetMediaType, the peer's ReceiveConnection, CompleteConnect.
    virtual HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    // Tries every type of pEnum that matches pmt (any type when pmt is NULL).
    virtual HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    virtual HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);

    WCHAR* m_pName = nullptr;
    IPin* m_Connected = nullptr;
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    // Set when a stream error stopped the data; cleared by Inactive and by the end of a flush.
    bool m_bRunTimeError = false;
    bool m_bCanReconnectWhenActive = false;
    bool m_bTryMyTypesFirst = false;
    CBaseFilter* m_pFilter;
    IQualityControl* m_pQSink = nullptr;
    LONG m_TypeVersion = 1;
    CMediaType m_mt;
    CRefTime m_tStart;
    CRefTime m_tStop = MAXLONGLONG;
    double m_dRate = 1.0;
};
