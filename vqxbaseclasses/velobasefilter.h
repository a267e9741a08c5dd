#pragma once
// The framework's base filter: ordered input and output pin collections with
// generated names and numeric ids, the filter and streaming locks, property-page
// notifications, the graph walk behind the pin settings, the rules that combine
// those settings across the filter, and the sample-property copy of transforms.

#include <vector>

#include <windows.h>
#include <ocidl.h>
#include <wrl/client.h>

#include "streams.h"
#include "vqxinterfaces.h"

class CVeloInputPin;
class CVeloOutputPin;

class CVeloBaseFilter : public CBaseFilter,
                        public CPersistStream,
                        public ISpecifyPropertyPages,
                        public IVqxNotifyPropertyPage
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

    // Pin creation, supplied by the concrete filter.
    virtual HRESULT CreateInputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloInputPin** ppPin) = 0;
    virtual HRESULT CreateOutputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloOutputPin** ppPin) = 0;

    // Collects every object up- or downstream of start that answers iid (see .cpp).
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
    virtual HRESULT OnInputStreamEnabledChanged(CBasePin* pin, BOOL enabled);
    virtual HRESULT OnOutputDemandChanged(CBasePin* pin, ULONG demand);
    virtual HRESULT CopySampleProperties(CVeloInputPin* input, CVeloOutputPin* output,
                                         IMediaSample* source, IMediaSample* destination);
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

    // Notifications to the property page's window (sent only when configured).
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
    // Sets the kit's state directly, for derived filters that skip the base steps.
    void SetState(FILTER_STATE state) { m_State = state; }

    // Each entry holds the collection's reference on its pin, which holds no
    // reference on this filter (velopinreference.h).
    std::vector<CVeloInputPin*> m_inputPins;
    std::vector<CVeloOutputPin*> m_outputPins;
    ULONG m_inputPinCounter = 0;
    ULONG m_outputPinCounter = 0;
    CCritSec m_csFilter;
    CCritSec m_csStreaming;
    HWND m_hwndNotify = nullptr;
    UINT m_msgState = 0;
    UINT m_msgConnection = 0;
    UINT m_msgChange = 0;

private:
    void Send(UINT message, LPARAM lParam) const;
    void ReleaseOutputPins();
};
