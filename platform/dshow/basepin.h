#pragma once
// The pin side of the kit: connection with media-type agreement, pin
// information and the overridable connection and state steps.
//
// A pin is its own COM identity (it is never aggregated). Its reference count
// is the filter's by default, so a pin lives as long as its filter; a derived
// pin may override NonDelegatingAddRef/NonDelegatingRelease to count itself.

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include <memory>

#include "critsec.h"
#include "mediatype.h"
#include "reftime.h"
#include "unknown.h"

class CBaseFilter;

// Locks: the pin lock (m_pLock) is the filter lock, shared by the filter's
//   pins. Taken by Connect, ReceiveConnection, Disconnect, ConnectionMediaType
//   and SetSink. Connect holds the connecting pin's lock while the peer's
//   ReceiveConnection takes the peer's: the connecting filter's lock first.
//   ConnectedTo, QueryAccept, EnumMediaTypes, QueryPinInfo, QueryId,
//   EndOfStream and NewSegment take none (streaming threads call them).
// Required: CheckMediaType (S_OK accepts; anything else refuses, and a success
//   code, E_FAIL or E_INVALIDARG becomes VFW_E_TYPE_NOT_ACCEPTED). Runs under
//   the pin lock when connecting, without a lock from QueryAccept (any
//   thread), and on the streaming thread when CBaseInputPin::Receive meets a
//   sample with a new type.
// Optional (pin lock, the connecting application's thread, unless noted):
//   CheckConnect (default: refuses a pin of the same direction; called again
//     for every type tried), SetMediaType (default: copies the type into m_mt;
//     the kit calls it only on connection), CompleteConnect (default S_OK),
//   BreakConnect (default S_OK; called after every failed attempt, even one
//     whose CheckConnect failed, and by Disconnect, whose result it decides:
//     a failure keeps the connection), GetMediaType (default E_UNEXPECTED: no
//     types of our own, only the peer's are tried; also called without a lock
//     by the media-type enumerator), Active/Inactive/Run (defaults S_OK,
//     Inactive clearing m_bRunTimeError; filter lock, from the filter's
//     Pause/Stop/Run for a connected pin), AgreeMediaType/TryMediaTypes/
//     AttemptConnection (the steps below), NonDelegatingAddRef/Release
//     (default: the filter's count).
// On connection, the connecting pin (Connect, pin lock):
//   refuses when connected or, unless CanReconnectWhenActive, when not
//   stopped; AgreeMediaType: a fully specified pmt goes to AttemptConnection
//   alone; otherwise TryMediaTypes over the receiving pin's EnumMediaTypes,
//   then over ours (ours first with m_bTryMyTypesFirst), skipping types that
//   do not match pmt. AttemptConnection per type: CheckConnect,
//   CheckMediaType, m_Connected set, SetMediaType, peer's ReceiveConnection,
//   CompleteConnect (on failure the peer is disconnected); any failure clears
//   m_Connected and calls BreakConnect.
// The receiving pin (ReceiveConnection, its pin lock): the same refusals,
//   CheckConnect, CheckMediaType on its own copy of the type, m_Connected set,
//   SetMediaType, CompleteConnect; a failure clears m_Connected and calls
//   BreakConnect. So the receiving pin completes before the connecting one.
// Disconnect (pin lock): VFW_E_NOT_STOPPED unless stopped, S_FALSE when not
//   connected, else BreakConnect and, when it succeeds, the peer released.
//   Only this side: the graph disconnects each of the two pins.
class CBasePin
    : public CUnknown
    , public IPin
    , public IQualityControl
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
    IPin* GetConnected() const { return m_Connected.Get(); }
    BOOL IsStopped();
    LPWSTR Name() const { return m_pName.get(); }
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
    // SetMediaType, the peer's ReceiveConnection, CompleteConnect; BreakConnect on failure.
    virtual HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    // Tries every type of pEnum that matches pmt (any type when pmt is NULL).
    virtual HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    virtual HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);

    std::unique_ptr<WCHAR[]> m_pName;
    // The connected pin, referenced. Set and cleared under the pin lock
    // (connection, disconnection: stopped, unless CanReconnectWhenActive);
    // streaming code reads it without the lock.
    Microsoft::WRL::ComPtr<IPin> m_Connected;
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    // Set when a stream error stopped the data (streaming thread); cleared by
    // Inactive (filter lock) and by the end of a flush (pin lock).
    bool m_bRunTimeError = false;
    bool m_bCanReconnectWhenActive = false;
    bool m_bTryMyTypesFirst = false;
    CBaseFilter* m_pFilter;              // not referenced: the filter owns the pin
    IQualityControl* m_pQSink = nullptr; // not referenced; written under the pin lock, read without it
    LONG m_TypeVersion = 1;              // interlocked
    CMediaType m_mt;                     // written by SetMediaType (pin lock on connection)
    // The last NewSegment: streaming thread, no lock.
    CRefTime m_tStart;
    CRefTime m_tStop = MAXLONGLONG;
    double m_dRate = 1.0;

private:
    // Whether a connection may start, both ways (pin lock held):
    // VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED unless CanReconnectWhenActive, else S_OK.
    HRESULT CheckConnectable();
};
