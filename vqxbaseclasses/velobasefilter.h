#pragma once
// The framework's base filter: ordered input and output pin collections with
// generated names and numeric ids, the filter and streaming locks, property-page
// notifications, the graph walk behind the pin settings, the rules that combine
// those settings across the filter, and the sample-property copy of transforms.

#include <functional>
#include <vector>

#include <windows.h>
#include <ocidl.h>
#include <wrl/client.h>

#include "streams.h"
#include "vqxinterfaces.h"
#include "velopropertypagenotifier.h"

class CVeloInputPin;
class CVeloOutputPin;

// Locks: the filter lock (m_csFilter, recursive) is also the kit's m_pLock and
//   every pin's lock: state changes, the pin collections, connection and
//   disconnection (the kit's pin code takes it), GetPages. The streaming lock
//   (m_csStreaming) is owned here for derived filters; the transform filter
//   takes it around Receive and EndOfStream and in Stop and Pause. When both
//   are held the filter lock is taken first, never the reverse: a step that
//   runs under the streaming lock must not wait for the filter lock.
// Required: GetPinCount (kit); CreateInputPin, CreateOutputPin: construct the
//   pin with FilterLock() as its lock; a pin handed back with a failure is
//   deleted, never released.
// Optional, with the default:
//   GetInputPinName, GetOutputPinName: "Input<n>", "Output<n>".
//   QueryInputsDisabledOnStart: S_FALSE (S_OK: Pause from Stopped disables
//     every input).
//   GetExtraPropertyPageCount, GetExtraPropertyPages: 0, nothing.
//   OnPinDescriptionChanged: the change notification.
//   OnInputStreamEnabledChanged: GetCombinedStreamEnabled onto every output.
//   GetCombinedStreamEnabled: AreAllInputsStreamEnabled.
//   OnOutputDemandChanged: the outputs' maximum onto every input, then the
//     change notification.
//   CheckReceiveConnection: S_OK. FindPinInterfaces: velographwalk.h.
//   CopySampleProperties: velosampleproperties.h. ReservedPredicate: TRUE.
//   AddInputPin, AddOutputPin, Insert*, Remove*, GetInputPin, GetOutputPin,
//   GetPinIndex, AreAllInputsStreamEnabled, Stop, Pause, DeactivatePins: as
//   below.
// Runs under:
//   Add*Pin (with the Get*PinName, Create*Pin and Insert*Pin it calls),
//   Insert*, Remove*, ReleaseInputPins, GetPages (with GetExtraPropertyPage*),
//   Stop, Pause (with QueryInputsDisabledOnStart, the pins' Active or
//   Inactive and the state notification): filter lock, application thread.
//   CheckReceiveConnection: no lock (before the kit's ReceiveConnection takes
//   the pin lock), application thread.
//   On*Changed, GetCombinedStreamEnabled, FindPinInterfaces: whatever the
//   caller holds: the filter lock from Pause and from the kit's connection
//   steps (a pin's SetMediaType, BreakConnect, CompleteConnect), none from an
//   input's PropagateStreamEnabled after ReceiveConnection or from a
//   neighbour's IVqxPin call; application thread.
//   CopySampleProperties: the streaming thread, inside the transform's Receive.
//   GetPin, GetInputPin, GetOutputPin, GetPinIndex, FindPin, QueryPinId and the
//   IVqxNotifyPropertyPage operations: no lock of their own (the transform
//   filter's GetPin takes the filter lock while it creates the pins).
// On a state change:
//   Pause from Stopped: QueryInputsDisabledOnStart (S_OK: SetStreamEnabled
//   FALSE on every input), Active on every connected pin in pin order (the
//   first failure is returned and the filter stays Stopped, nothing sent),
//   state Paused, state notification 0. Pause from Running: state only.
//   Run (kit): Pause through the virtual call when stopped, then Run on every
//   connected pin.
//   Stop: when not stopped, DeactivatePins (Inactive on every connected pin,
//   all of them, the first failure the result; state Stopped); state
//   notification 1 on success, also when the filter was stopped already.
// Notifications are synchronous (SendMessageW) and go out from Stop and Pause
//   with the filter lock held: a page's handler on another thread must not
//   wait for that lock (velopropertypagenotifier.h).
class CVeloBaseFilter
    : public CBaseFilter
    , public CPersistStream
    , public ISpecifyPropertyPages
    , public IVqxNotifyPropertyPage
{
public:
    CVeloBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
    ~CVeloBaseFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBaseFilter
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

    // Required: pin creation, supplied by the concrete filter (filter lock).
    virtual HRESULT CreateInputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloInputPin** ppPin) = 0;
    virtual HRESULT CreateOutputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloOutputPin** ppPin) = 0;

    // Collects every object up- or downstream of start that answers iid.
    virtual HRESULT FindPinInterfaces(PIN_DIRECTION direction, IPin* start, REFIID iid,
                                      std::vector<Microsoft::WRL::ComPtr<IUnknown>>& found);

    virtual HRESULT AddInputPin();
    virtual HRESULT AddOutputPin();
    virtual HRESULT InsertInputPin(CVeloInputPin* pin);
    virtual HRESULT InsertOutputPin(CVeloOutputPin* pin);
    virtual HRESULT RemoveInputPin(CVeloInputPin* pin);
    virtual HRESULT RemoveOutputPin(CVeloOutputPin* pin);
    virtual HRESULT GetInputPinName(int number, BSTR* name);
    virtual HRESULT GetOutputPinName(int number, BSTR* name);
    virtual CVeloInputPin* GetInputPin(int i);
    virtual CVeloOutputPin* GetOutputPin(int i);
    virtual int GetPinIndex(CBasePin* pin);
    virtual BOOL AreAllInputsStreamEnabled();
    virtual HRESULT QueryInputsDisabledOnStart(void* scratch);
    virtual ULONG GetExtraPropertyPageCount();
    virtual void GetExtraPropertyPages(ULONG count, CLSID* pages);
    virtual HRESULT OnPinDescriptionChanged(CBasePin* pin);
    // For a filter that hands its input's stream description to its output:
    // the input's description onto the output (with no input, or none there,
    // the output's SetStreamDescription fails and that is the result), the
    // change notification, adjust on the output when given, then the
    // description passed on downstream. Without an output pin only the
    // notification, S_OK. The first failure ends the steps and is returned.
    HRESULT HandOnStreamDescription(CVeloInputPin* input, CVeloOutputPin* output,
                                    const std::function<HRESULT(CVeloOutputPin& output)>& adjust = nullptr);
    virtual HRESULT OnInputStreamEnabledChanged(CBasePin* pin, BOOL enabled);
    virtual HRESULT OnOutputDemandChanged(CBasePin* pin, ULONG demand);
    virtual HRESULT CopySampleProperties(CVeloInputPin* input, CVeloOutputPin* output, IMediaSample* source,
                                         IMediaSample* destination);
    virtual HRESULT GetCombinedStreamEnabled(BOOL* enabled);
    virtual HRESULT CheckReceiveConnection(CBasePin* pin, IPin* connector, const AM_MEDIA_TYPE* mt);
    virtual BOOL ReservedPredicate();

    // FindPinInterfaces for IVqxPin, typed.
    HRESULT FindVqxPins(PIN_DIRECTION direction, IPin* start, std::vector<Microsoft::WRL::ComPtr<IVqxPin>>& pins);

    // A pin's id: its position in pin order plus 1, as decimal text in task memory.
    HRESULT QueryPinId(CBasePin* pin, LPWSTR* id);

    // Releases every input pin and empties the collection; the counter stays.
    void ReleaseInputPins();

    int InputPinCount() const { return static_cast<int>(m_inputPins.size()); }
    int OutputPinCount() const { return static_cast<int>(m_outputPins.size()); }

    // The filter's two locks; the filter lock is also every pin's lock.
    CCritSec* FilterLock() { return &m_csFilter; }
    CCritSec* StreamingLock() { return &m_csStreaming; }

    // Notifications to the property page's window (sent only when configured);
    // the caller's locks.
    void NotifyState();
    void NotifyConnection(BOOL connected);
    void NotifyChange();

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pPages) override;

    // IVqxNotifyPropertyPage
    STDMETHODIMP SetNotifyWindow(HWND hwnd) override;
    STDMETHODIMP SetStateMessage(UINT message) override;
    STDMETHODIMP SetConnectionMessage(UINT message) override;
    STDMETHODIMP SetChangeMessage(UINT message) override;

protected:
    // Stop's step while the filter runs or pauses, under the filter lock; Stop
    //   sends the state notification after it returns, if it succeeded.
    //   Optional: the default is Inactive on every connected pin in pin order
    //   (all of them; the first failure is the result), then state Stopped. An
    //   override sets the state itself; one that fails before that leaves it.
    virtual HRESULT DeactivatePins();

    // Each entry holds the collection's reference on its pin, which holds no
    // reference on this filter (velopinreference.h).
    // Changed under the filter lock, read without it.
    std::vector<CVeloInputPin*> m_inputPins;   // filter lock
    std::vector<CVeloOutputPin*> m_outputPins; // filter lock
    ULONG m_inputPinCounter = 0;               // filter lock
    ULONG m_outputPinCounter = 0;              // filter lock
    CCritSec m_csFilter;
    CCritSec m_csStreaming;
    CVeloPropertyPageNotifier m_notifier; // no lock

private:
    void ReleaseOutputPins();
};
