#include "vqxsignaladapter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>

#include <mmreg.h>
#include <wrl/client.h>

#include "diagnostics/comerror.h"
#include "mediatypepolicy.h"
#include "velomediatype.h"
#include "velotransforminputpin.h"
#include "velotransformoutputpin.h"
#include "vqxinterfaces.h"

using Microsoft::WRL::ComPtr;

namespace
{

constexpr wchar_t kFilterName[] = L"Velotra Signal Adapter";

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

HRESULT CVqxSignalAdapter::OnPinDescriptionChanged(CBasePin* /*pin*/)
{
    return HandOnStreamDescription(m_pInput, m_pOutput);
}

HRESULT CVqxSignalAdapter::CheckInputType(const CMediaType* mtIn)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        VELO_CHECK_POINTER(mtIn);
        using namespace Velotra::MediaTypePolicy;
        return CheckType(PinSide::Input, *mtIn);
    });
}

HRESULT CVqxSignalAdapter::CheckOutputType(const CMediaType* mtOut)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        VELO_CHECK_POINTER(mtOut);
        if (m_pInput == nullptr || !m_pInput->IsConnected())
            return S_FALSE;
        return DescribesSameBytes(*mtOut, m_pInput->CurrentMediaType()) ? S_OK : S_FALSE;
    });
}

HRESULT CVqxSignalAdapter::GetMediaType(int position, CMediaType* pMediaType)
{
    if (pMediaType == nullptr)
        return E_POINTER;
    if (m_pInput == nullptr || !m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(m_pInput->CurrentMediaType());
}

HRESULT CVqxSignalAdapter::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    // Runs under the streaming lock, held by the input pin around Receive.
    BYTE* input = nullptr;
    HRESULT hr = pIn->GetPointer(&input);
    if (FAILED(hr))
        return VELO_RETURN_HR(hr);
    BYTE* output = nullptr;
    hr = pOut->GetPointer(&output);
    if (FAILED(hr))
        return VELO_RETURN_HR(hr);

    // Never read past the input buffer nor write past the output buffer,
    // whatever length the sample claims; a sample without a buffer holds nothing.
    const long length = pIn->GetActualDataLength();
    if (length < 0)
        return VELO_RETURN_HR(E_INVALIDARG);
    if (length > (input != nullptr ? pIn->GetSize() : 0))
        return VELO_RETURN_HR(VFW_E_BUFFER_OVERFLOW);
    // Whole blocks only: a stray part of one after the last is dropped, as
    // the change detection would ignore it, so nothing downstream reads a cut value.
    const long block = static_cast<long>(std::max<ULONG>(GetBlockSizes().input, 1));
    const long whole = length / block * block;
    if (whole > (output != nullptr ? pOut->GetSize() : 0))
        return VELO_RETURN_HR(VFW_E_BUFFER_OVERFLOW);
    if (whole > 0)
        std::memcpy(output, input, static_cast<size_t>(whole));
    hr = pOut->SetActualDataLength(whole);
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
        VELO_THROW_IF_FAILED(mtOut->Set(*mtIn));
        return S_OK;
    });
}

HRESULT CVqxSignalAdapter::CompleteConnect(PIN_DIRECTION direction, IPin* /*pReceivePin*/)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        // An output connection was checked against the input already.
        if (direction != PINDIR_INPUT || m_pOutput == nullptr || !m_pOutput->IsConnected())
            return S_OK;
        const CMediaType& in = m_pInput->CurrentMediaType();
        if (DescribesSameBytes(m_pOutput->CurrentMediaType(), in))
            return S_OK;
        return m_pOutput->RequestReconnect(&in);
    });
}
