#include "vqxsignaladapter.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <optional>

#include <mmreg.h>
#include <wrl/client.h>

#include "diagnostics/comerror.h"
#include "signaladaptation.h"
#include "velomediatype.h"
#include "velosamplebuffers.h"
#include "velotransforminputpin.h"
#include "velotransformoutputpin.h"

using Microsoft::WRL::ComPtr;
using Velotra::SignalAdaptation::Adapt;
using Velotra::SignalAdaptation::Adaptation;

namespace
{

constexpr wchar_t kFilterName[] = L"Velotra Signal Adapter";
// The persisted layout's version: 0 had no settings, 1 adds the channel.
constexpr DWORD kLayoutVersion = 1;

// Where a family keeps its average bytes per second inside the format block.
struct AverageField
{
    size_t offset;
    size_t size;
};

static_assert(offsetof(WAVEFORMATEX, nAvgBytesPerSec) == offsetof(VQXSIGNALFORMAT, nAvgBytesPerSec));

// The field of the families the input takes; none for any other type. A
// type of one of these families has a block that holds the field.
std::optional<AverageField> AverageFieldOf(const AM_MEDIA_TYPE& mt)
{
    switch (Velotra::MediaType::GetFamily(mt))
    {
    case Velotra::MediaType::Family::Audio:
    case Velotra::MediaType::Family::Signal:
        return AverageField{offsetof(VQXSIGNALFORMAT, nAvgBytesPerSec), sizeof(DWORD)};
    case Velotra::MediaType::Family::Signal2:
        return AverageField{offsetof(VQXSIGNALFORMAT2, dAvgBytesPerSec), sizeof(double)};
    default:
        return std::nullopt;
    }
}

// Whether candidate describes the same bytes as reference: the two types are
// equal once the candidate carries the reference's average bytes per second.
bool DescribesSameBytes(const CMediaType& candidate, const CMediaType& reference)
{
    const std::optional<AverageField> field = AverageFieldOf(reference);
    if (!field || Velotra::MediaType::GetFamily(candidate) != Velotra::MediaType::GetFamily(reference))
        return false;
    CMediaType aligned;
    VELO_THROW_IF_FAILED(aligned.Set(candidate));
    std::memcpy(aligned.pbFormat + field->offset, reference.pbFormat + field->offset, field->size);
    return aligned == reference;
}

// The framework's samples carry two scales, 1.0 on samples without them.
void CopyScales(IMediaSample* source, IMediaSample* destination)
{
    ComPtr<IVqxMediaSample> to;
    if (FAILED(destination->QueryInterface(IID_PPV_ARGS(&to))))
        return;
    double scale1 = 1.0;
    double scale2 = 1.0;
    ComPtr<IVqxMediaSample> from;
    if (SUCCEEDED(source->QueryInterface(IID_PPV_ARGS(&from))))
    {
        (void)from->GetScale1(&scale1);
        (void)from->GetScale2(&scale2);
    }
    (void)to->SetScale1(scale1);
    (void)to->SetScale2(scale2);
}

} // namespace

CUnknown* WINAPI CVqxSignalAdapter::CreateInstance(LPUNKNOWN pUnk, HRESULT* /*phr*/)
{
    return new (std::nothrow) CVqxSignalAdapter(pUnk);
}

CVqxSignalAdapter::CVqxSignalAdapter(LPUNKNOWN pUnk)
    : CVeloTransformFilter(kFilterName, pUnk, CLSID_VqxSignalAdapter)
{
}

CVqxSignalAdapter::~CVqxSignalAdapter() = default;

STDMETHODIMP CVqxSignalAdapter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IVqxSignalAdapter)
        return GetInterface(static_cast<IVqxSignalAdapter*>(this), ppv);
    return CVeloTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CVqxSignalAdapter::GetChannel(ULONG* pChannel)
{
    if (pChannel == nullptr)
        return E_POINTER;
    *pChannel = m_channel.load();
    return S_OK;
}

STDMETHODIMP CVqxSignalAdapter::SetChannel(ULONG channel)
{
    bool changed = false;
    const HRESULT hr = ApplyChannel(channel, changed);
    // After the filter lock is released: a page's handler may call back in.
    if (changed)
        NotifyChange();
    return hr;
}

HRESULT CVqxSignalAdapter::ApplyChannel(ULONG channel, bool& changed)
{
    changed = false;
    if (channel < Velotra::SignalAdaptation::kFirstChannel || channel > Velotra::SignalAdaptation::kLastChannel)
        return E_INVALIDARG;
    // Filter lock: the state and the input's connection stay as checked
    // while the channel and the mapping change.
    CAutoLock lock(&m_csFilter);
    if (channel == m_channel.load())
        return S_OK;
    if (m_State != State_Stopped)
        return VFW_E_WRONG_STATE;
    if (m_pInput != nullptr && m_pInput->IsConnected())
    {
        const Adaptation adaptation = Adapt(m_pInput->CurrentMediaType(), channel);
        if (!adaptation.accepted)
            return E_INVALIDARG;
        m_layout = adaptation.layout;
    }
    m_channel.store(channel);
    SetDirty(TRUE);
    changed = true;
    return S_OK;
}

DWORD CVqxSignalAdapter::GetSoftwareVersion()
{
    return kLayoutVersion;
}

HRESULT CVqxSignalAdapter::WriteToStream(IStream* pStream)
{
    return WriteInt(pStream, static_cast<int>(m_channel.load()));
}

HRESULT CVqxSignalAdapter::ReadFromStream(IStream* pStream)
{
    ULONG channel = Velotra::SignalAdaptation::kFirstChannel;
    if (mPS_dwFileVersion == kLayoutVersion)
    {
        HRESULT hr = S_OK;
        const int read = ReadInt(pStream, hr);
        if (FAILED(hr))
            return hr;
        if (read < static_cast<int>(Velotra::SignalAdaptation::kFirstChannel) ||
            read > static_cast<int>(Velotra::SignalAdaptation::kLastChannel))
            return VFW_E_INVALID_FILE_FORMAT;
        channel = static_cast<ULONG>(read);
    }
    else if (mPS_dwFileVersion != 0)
    {
        // A later layout may hold anything: nothing of it is taken.
        return VFW_E_INVALID_FILE_FORMAT;
    }
    return SetChannel(channel);
}

int CVqxSignalAdapter::SizeMax()
{
    // The channel, written as the stamp is.
    return VersionStampSize;
}

HRESULT CVqxSignalAdapter::OnPinDescriptionChanged(CBasePin* /*pin*/)
{
    return HandOnStreamDescription(m_pInput, m_pOutput);
}

HRESULT CVqxSignalAdapter::CheckInputType(const CMediaType* mtIn)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        VELO_CHECK_POINTER(mtIn);
        const Adaptation adaptation = Adapt(*mtIn, m_channel.load());
        if (adaptation.accepted)
            return S_OK;
        // The refusal in words, for the application whose connection failed.
        Velotra::CVeloException refusal = Velotra::CVeloException::FromText(adaptation.refusal);
        refusal.SetSource(Velotra::CVeloException::FormatLocation(VELO_HERE));
        (void)Velotra::ToHRESULT(refusal);
        return S_FALSE;
    });
}

HRESULT CVqxSignalAdapter::CheckOutputType(const CMediaType* mtOut)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        VELO_CHECK_POINTER(mtOut);
        if (m_pInput == nullptr || !m_pInput->IsConnected())
            return S_FALSE;
        const Adaptation adaptation = Adapt(m_pInput->CurrentMediaType(), m_channel.load());
        return adaptation.accepted && DescribesSameBytes(*mtOut, adaptation.output) ? S_OK : S_FALSE;
    });
}

HRESULT CVqxSignalAdapter::GetMediaType(int position, CMediaType* pMediaType)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        if (pMediaType == nullptr)
            return E_POINTER;
        if (m_pInput == nullptr || !m_pInput->IsConnected())
            return VFW_E_NOT_CONNECTED;
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        const Adaptation adaptation = Adapt(m_pInput->CurrentMediaType(), m_channel.load());
        if (!adaptation.accepted)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return pMediaType->Set(adaptation.output);
    });
}

HRESULT CVqxSignalAdapter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        VELO_CHECK_POINTER(pmt);
        if (direction != PINDIR_INPUT)
            return S_OK;
        const Adaptation adaptation = Adapt(*pmt, m_channel.load());
        if (!adaptation.accepted)
            return VFW_E_TYPE_NOT_ACCEPTED;
        m_layout = adaptation.layout;
        return S_OK;
    });
}

CVqxSignalAdapter::BlockSizes CVqxSignalAdapter::GetBlockSizes()
{
    return {m_layout.frameBytes, m_layout.outputBytes};
}

HRESULT CVqxSignalAdapter::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    // Runs under the streaming lock, held by the input pin around Receive.
    Velotra::SampleBuffers::Buffers buffers;
    HRESULT hr = Velotra::SampleBuffers::Open(VELO_HERE, pIn, pOut, buffers);
    if (FAILED(hr))
        return hr;

    // Whole frames only: a stray part of one after the last is dropped, as
    // the change detection would ignore it, so nothing downstream reads a cut
    // value; never written past the output buffer.
    const Velotra::SignalMapping::Layout& layout = m_layout;
    const size_t frames = buffers.input.size() / layout.frameBytes;
    const size_t produced = frames * layout.outputBytes;
    if (produced > buffers.output.size())
        return VELO_RETURN_HR(VFW_E_BUFFER_OVERFLOW);
    Velotra::SignalMapping::MapFrames(layout, buffers.input.data(), frames, buffers.output.data());
    hr = pOut->SetActualDataLength(static_cast<long>(produced));
    if (FAILED(hr))
        return VELO_RETURN_HR(hr);

    CopyScales(pIn, pOut);
    return S_OK;
}

HRESULT CVqxSignalAdapter::GetOutputTypeFor(const CMediaType* mtIn, CMediaType* mtOut)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        VELO_CHECK_POINTER(mtIn);
        VELO_CHECK_POINTER(mtOut);
        // The input pin has refused a type the adapter does not map.
        const Adaptation adaptation = Adapt(*mtIn, m_channel.load());
        if (!adaptation.accepted)
            return VFW_E_TYPE_NOT_ACCEPTED;
        VELO_THROW_IF_FAILED(mtOut->Set(adaptation.output));
        return S_OK;
    });
}

HRESULT CVqxSignalAdapter::CompleteConnect(PIN_DIRECTION direction, IPin* /*pReceivePin*/)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        // An output connection was checked against the input already.
        if (direction != PINDIR_INPUT || m_pOutput == nullptr || !m_pOutput->IsConnected())
            return S_OK;
        const Adaptation adaptation = Adapt(m_pInput->CurrentMediaType(), m_channel.load());
        if (adaptation.accepted && DescribesSameBytes(m_pOutput->CurrentMediaType(), adaptation.output))
            return S_OK;
        return m_pOutput->RequestReconnect(&adaptation.output);
    });
}
