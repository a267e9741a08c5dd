#include "vqxchangedetection.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include <wrl/client.h>

#include "changemarking.h"
#include "diagnostics/comerror.h"
#include "mediatypepolicy.h"
#include "velomediatype.h"
#include "velosamplebuffers.h"
#include "velotransforminputpin.h"
#include "velotransformoutputpin.h"
#include "vqxinterfaces.h"

using Microsoft::WRL::ComPtr;

namespace
{

constexpr wchar_t kFilterName[] = L"Velotra ChangeDetection";

// The scale of an 8-bit mark, given to every output sample and description.
constexpr double kMarkScale = VQX_MARK_SCALE;

// Why an output connection fails when upstream cannot take the type the two
// connections need to agree on, and the way out.
constexpr wchar_t kUpstreamRefusesReconnection[] =
    L"The upstream filter does not accept the input type that matches the output: the output's type with the "
    L"input's format tag, bits per sample and block alignment. Connect a source that keeps its own output type "
    L"through the Velotra Signal Adapter.";

constexpr WORD kTagAudioSignal = VQX_FORMAT_TAG_AUDIOSIGNAL;
constexpr WORD kTagSignal = VQX_FORMAT_TAG_SIGNAL;

// The kernels keep their marks free of the platform headers; applications read
// them from the framework's header.
static_assert(Velotra::ChangeMarking::kMarkChanged == VQX_MARK_CHANGED);
static_assert(Velotra::ChangeMarking::kMarkUnchanged == VQX_MARK_UNCHANGED);

// The families whose format fields the filter reads and rewrites.
bool IsMarkableFamily(const AM_MEDIA_TYPE& mt)
{
    switch (Velotra::MediaType::GetFamily(mt))
    {
    case Velotra::MediaType::Family::Audio:
    case Velotra::MediaType::Family::Signal2:
    case Velotra::MediaType::Family::Signal:
        return true;
    default:
        return false;
    }
}

// The type of the marks of values of type mt: its family at 8 bits per
// sample; false for a type outside the markable families.
bool RewriteToMarks(AM_MEDIA_TYPE& mt)
{
    switch (Velotra::MediaType::GetFamily(mt))
    {
    case Velotra::MediaType::Family::Signal:
        Velotra::MediaType::SetFormat(kTagSignal, mt);
        return true;
    case Velotra::MediaType::Family::Audio:
    case Velotra::MediaType::Family::Signal2:
        Velotra::MediaType::SetFormat(kTagAudioSignal, mt);
        return true;
    default:
        return false;
    }
}

// A copy of base carrying the format tag, bits per sample and block alignment of fields.
CMediaType WithValueLayoutOf(const CMediaType& base, const CMediaType& fields)
{
    CMediaType copy;
    VELO_THROW_IF_FAILED(copy.Set(base));
    Velotra::MediaType::SetFormatTag(Velotra::MediaType::GetFormatTag(fields), copy);
    Velotra::MediaType::SetBitsPerSample(Velotra::MediaType::GetBitsPerSample(fields), copy);
    Velotra::MediaType::SetBlockAlign(Velotra::MediaType::GetBlockAlign(fields), copy);
    return copy;
}

// What the other pin must take so that it agrees with the pin just
// connected in everything but its own value layout; nothing when it agrees.
std::optional<CMediaType> ReconnectionType(const CMediaType& connected, const CMediaType& other)
{
    if (WithValueLayoutOf(other, connected) == connected)
        return std::nullopt;
    return WithValueLayoutOf(connected, other);
}

} // namespace

CUnknown* WINAPI CVqxChangeDetection::CreateInstance(LPUNKNOWN pUnk, HRESULT* /*phr*/)
{
    return new (std::nothrow) CVqxChangeDetection(pUnk);
}

CVqxChangeDetection::CVqxChangeDetection(LPUNKNOWN pUnk)
    : CVeloTransformFilter(kFilterName, pUnk, CLSID_VqxChangeDetection)
{
}

CVqxChangeDetection::~CVqxChangeDetection() = default;

HRESULT CVqxChangeDetection::OnPinDescriptionChanged(CBasePin* /*pin*/)
{
    return HandOnStreamDescription(m_pInput, m_pOutput, [](CVeloOutputPin& output) -> HRESULT {
        // The marks are 8-bit values at 1/128; the operations' own results do not matter.
        (void)output.SetScale1(kMarkScale);
        (void)output.SetScale2(kMarkScale);
        (void)output.SetInteger2(0);

        ComPtr<IUnknown> extension1;
        HRESULT hr = output.GetDescriptionExtension1(&extension1);
        if (FAILED(hr))
            return hr;
        (void)static_cast<IVqxDescriptionExtension1*>(extension1.Get())->SetEntry(0, 1);
        extension1.Reset();

        ComPtr<IUnknown> extension2;
        hr = output.GetDescriptionExtension2(&extension2);
        if (FAILED(hr))
            return hr;
        auto* const ext2 = static_cast<IVqxDescriptionExtension2*>(extension2.Get());
        (void)ext2->CopyParts(VQX_EXTENSION2_ALL, ext2);
        return S_OK;
    });
}

HRESULT CVqxChangeDetection::CheckInputType(const CMediaType* mtIn)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        VELO_CHECK_POINTER(mtIn);
        using namespace Velotra::MediaTypePolicy;
        return CheckType(PinSide::Input, *mtIn);
    });
}

HRESULT CVqxChangeDetection::CheckOutputType(const CMediaType* mtOut)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        VELO_CHECK_POINTER(mtOut);
        using namespace Velotra::MediaTypePolicy;
        return CheckType(PinSide::Output, *mtOut);
    });
}

HRESULT CVqxChangeDetection::GetMediaType(int position, CMediaType* pMediaType)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        VELO_CHECK_POINTER(pMediaType);
        if (m_pInput == nullptr || !m_pInput->IsConnected())
            return VFW_E_NOT_CONNECTED;
        // ConnectionMediaType copies over the target without freeing what it held.
        FreeMediaType(*pMediaType);
        const HRESULT hr = m_pInput->ConnectionMediaType(pMediaType);
        if (FAILED(hr))
            return hr;
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        return RewriteToMarks(*pMediaType) ? S_OK : E_FAIL;
    });
}

HRESULT CVqxChangeDetection::GetOutputTypeFor(const CMediaType* mtIn, CMediaType* mtOut)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        VELO_CHECK_POINTER(mtIn);
        VELO_CHECK_POINTER(mtOut);
        VELO_THROW_IF_FAILED(mtOut->Set(*mtIn));
        return RewriteToMarks(*mtOut) ? S_OK : S_FALSE;
    });
}

HRESULT CVqxChangeDetection::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        VELO_CHECK_POINTER(pmt);
        if (!IsMarkableFamily(*pmt))
            return S_OK;
        const WORD bits = Velotra::MediaType::GetBitsPerSample(*pmt);
        if (direction == PINDIR_INPUT)
            m_bytesPerSample = static_cast<USHORT>(bits >> 3);
        return S_OK;
    });
}

HRESULT CVqxChangeDetection::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    // Runs under the streaming lock, held by the input pin around Receive.
    Velotra::SampleBuffers::Buffers buffers;
    const HRESULT hr = Velotra::SampleBuffers::Open(VELO_HERE, pIn, pOut, buffers);
    if (FAILED(hr))
        return hr;

    const bool discontinuity = pIn->IsDiscontinuity() == S_OK;
    const auto marked = Velotra::ChangeMarking::MarkChanges(buffers.input, m_bytesPerSample, discontinuity, m_lastValue,
                                                            buffers.output);
    switch (marked.status)
    {
    case Velotra::ChangeMarking::MarkStatus::Marked:
        break;
    case Velotra::ChangeMarking::MarkStatus::OutputTooSmall:
        // Never write past the output buffer: the sample is not delivered.
        return VELO_RETURN_HR(VFW_E_BUFFER_OVERFLOW);
    case Velotra::ChangeMarking::MarkStatus::UnsupportedWidth:
        return VELO_RETURN_HR(E_UNEXPECTED);
    }
    m_lastValue = marked.lastValue;
    if (discontinuity && marked.count == 1)
        buffers.output[0] =
            FirstMarkOfSplitDiscontinuity(buffers.input.data(), BytesAfterPiece(pIn), buffers.output[0]);
    (void)pOut->SetActualDataLength(static_cast<long>(marked.count));

    // Samples of other allocators carry no scale; the marks are delivered anyway.
    ComPtr<IVqxMediaSample> holder;
    if (IVqxMediaSample* scaled = FrameworkSample(pOut, holder))
    {
        (void)scaled->SetScale1(kMarkScale);
        (void)scaled->SetScale2(kMarkScale);
    }
    return S_OK;
}

// A discontinuity's first mark is that of its second value, also when a
// split leaves the first value alone in its piece: marked from the value
// that follows in the sample. A sample of one value keeps its own mark.
BYTE CVqxChangeDetection::FirstMarkOfSplitDiscontinuity(const BYTE* first, std::span<const BYTE> after, BYTE mark)
{
    const size_t width = m_bytesPerSample;
    if (after.size() < width)
        return mark;
    std::uint8_t pair[8] = {};
    std::memcpy(pair, first, width);
    std::memcpy(pair + width, after.data(), width);
    std::uint8_t marks[2] = {};
    const auto marked = Velotra::ChangeMarking::MarkChanges(std::span<const std::uint8_t>(pair, 2 * width),
                                                            m_bytesPerSample, true, m_lastValue, marks);
    return marked.status == Velotra::ChangeMarking::MarkStatus::Marked ? marks[0] : mark;
}

HRESULT CVqxChangeDetection::CompleteConnect(PIN_DIRECTION direction, IPin* /*pReceivePin*/)
{
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        if (m_pInput == nullptr || m_pOutput == nullptr || !IsMarkableFamily(m_pInput->CurrentMediaType()))
            return S_OK;
        // The side just connected wins; the other side keeps only its value layout.
        switch (direction)
        {
        case PINDIR_INPUT:
        {
            if (!m_pOutput->IsConnected())
                return S_OK;
            const auto type = ReconnectionType(m_pInput->CurrentMediaType(), m_pOutput->CurrentMediaType());
            return type ? m_pOutput->RequestReconnect(&*type) : S_OK;
        }
        case PINDIR_OUTPUT:
        {
            if (!m_pInput->IsConnected())
                return S_OK;
            const auto type = ReconnectionType(m_pOutput->CurrentMediaType(), m_pInput->CurrentMediaType());
            if (!type)
                return S_OK;
            // A graph manager carries out a reconnection by breaking the input
            // link first: an upstream pin that refuses the type would leave it
            // broken, so it is asked before, and a refusal fails only this
            // connection.
            if (m_pInput->GetConnected()->QueryAccept(&*type) != S_OK)
                VELO_THROW(kUpstreamRefusesReconnection);
            return m_pInput->RequestReconnect(&*type);
        }
        }
        return S_OK;
    });
}

// One output byte per input value.
ULONG CVqxChangeDetection::OutputBytesFor(ULONG inputBytes)
{
    return inputBytes / m_bytesPerSample;
}

ULONG CVqxChangeDetection::InputBytesFor(ULONG outputBytes)
{
    return outputBytes * m_bytesPerSample;
}

CVqxChangeDetection::BlockSizes CVqxChangeDetection::GetBlockSizes()
{
    return {m_bytesPerSample, 1};
}
