/*
 * Copies each input sample to the output with every byte inverted, while its options inject
 * failures, a reconnect or a marked stream description. The connection overrides hold both pins to
 * the same signal families, and the output side proposes whatever type the input pin currently
 * has. Options are read at each call, so a change made through Options() counts from the next call
 * on.
 */
#include "testtransformfilter.h"

#include <wrl/client.h>

#include "velomediatype.h"
#include "velotransforminputpin.h"
#include "velotransformoutputpin.h"

using Microsoft::WRL::ComPtr;

CTestTransformFilter::CTestTransformFilter(TestTransformOptions options)
    : CVeloTransformFilter(L"Test transform", nullptr, CLSID_VqxTestTransform)
    , m_options(options)
{
    // This is the creator's reference. Without it, a balanced AddRef and Release by someone else
    // would bring the count back to zero and end the object early.
    NonDelegatingAddRef();
}

HRESULT CTestTransformFilter::CreateOutputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloOutputPin** ppPin)
{
    const HRESULT hr = CVeloTransformFilter::CreateOutputPin(objectName, pinName, number, ppPin);
    // The counter moves only when the base class succeeded, since && stops before the increment.
    // With failingOutputPins = 2, the first two pins (0 and 1) fail and the third succeeds.
    if (SUCCEEDED(hr) && m_outputPinCreations++ < m_options.failingOutputPins)
        return E_OUTOFMEMORY; // the constructed pin comes back with the failure
    return hr;
}

HRESULT CTestTransformFilter::OnPinDescriptionChanged(CBasePin* pin)
{
    CVeloTransformFilter::OnPinDescriptionChanged(pin);
    if (!m_options.passDescription || m_pInput == nullptr || m_pOutput == nullptr)
        return S_OK;
    ComPtr<IVqxStreamDescription> description;
    m_pInput->GetStreamDescription(&description);
    HRESULT hr = m_pOutput->SetStreamDescription(description.Get());
    if (FAILED(hr))
        return hr;
    // The mark is set after the copy and before propagation, so that the description sent on
    // carries it.
    m_pOutput->SetInteger1(m_options.descriptionMark);
    return m_pOutput->PropagateStreamDescription();
}

HRESULT CTestTransformFilter::CheckInputType(const CMediaType* mtIn)
{
    return Velotra::MediaType::GetFamily(*mtIn) != Velotra::MediaType::Family::None ? S_OK : S_FALSE;
}

HRESULT CTestTransformFilter::CheckOutputType(const CMediaType* mtOut)
{
    return CheckInputType(mtOut);
}

HRESULT CTestTransformFilter::GetMediaType(int position, CMediaType* pMediaType)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(m_pInput->CurrentMediaType());
}

HRESULT CTestTransformFilter::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    // The increment returns the new count, so subtracting 1 gives a zero-based index: with
    // failingTransform = 2 the third call fails. The failing call is counted too.
    if (InterlockedIncrement(&m_transforms) - 1 == m_options.failingTransform)
    {
        if (m_options.beforeFailing)
            m_options.beforeFailing();
        return E_UNEXPECTED;
    }
    BYTE* in = nullptr;
    BYTE* out = nullptr;
    HRESULT hr = pIn->GetPointer(&in);
    if (FAILED(hr))
        return hr;
    hr = pOut->GetPointer(&out);
    if (FAILED(hr))
        return hr;
    const LONG length = pIn->GetActualDataLength();
    // The capacity is checked before the first byte is written, so a sample that is too long
    // leaves the output buffer untouched.
    if (length > pOut->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    for (LONG i = 0; i < length; ++i)
        out[i] = static_cast<BYTE>(~in[i]);
    return pOut->SetActualDataLength(length);
}

HRESULT CTestTransformFilter::StartStreaming()
{
    ++m_startStreaming;
    return S_OK;
}

HRESULT CTestTransformFilter::StopStreaming()
{
    ++m_stopStreaming;
    return S_OK;
}

HRESULT CTestTransformFilter::CompleteConnect(PIN_DIRECTION direction, IPin* /*pReceivePin*/)
{
    // Asking the other pin to reconnect from here re-enters connection code:
    // the graph may reconnect before the request returns.
    if (direction == PINDIR_OUTPUT && m_options.reconnectInputOnOutputConnect)
        return m_pInput->RequestReconnect(&m_pInput->CurrentMediaType());
    return S_OK;
}

ULONG CTestTransformFilter::OutputBytesFor(ULONG inputBytes)
{
    // Whole-number division drops the remainder: with bytesPerSample = 2, 7 input bytes give 3,
    // and InputBytesFor(3) gives 6. bytesPerSample must not be 0.
    return inputBytes / m_options.bytesPerSample;
}

ULONG CTestTransformFilter::InputBytesFor(ULONG outputBytes)
{
    return outputBytes * m_options.bytesPerSample;
}
