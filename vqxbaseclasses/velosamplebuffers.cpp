/*
 * Turns two samples into bounded spans for a transform. The spans are assigned only after every
 * check has passed, so a failure leaves the caller's buffers unchanged.
 */
#include "velosamplebuffers.h"

#include <algorithm>
#include <cstddef>

#include <vfwmsgs.h>

#include "diagnostics/comerror.h"

namespace Velotra::SampleBuffers
{
HRESULT Open(const CodeLocation& where, IMediaSample* in, IMediaSample* out, Buffers& buffers)
{
    BYTE* input = nullptr;
    HRESULT hr = in->GetPointer(&input);
    if (FAILED(hr))
        return ReturnHResult(where, hr);
    BYTE* output = nullptr;
    hr = out->GetPointer(&output);
    if (FAILED(hr))
        return ReturnHResult(where, hr);

    // Never read past the input buffer, whatever length the sample claims.
    const long length = in->GetActualDataLength();
    if (length < 0)
        return ReturnHResult(where, E_INVALIDARG);
    // With a null pointer the limit is 0: length 10 fails, length 0 gives an empty span.
    if (length > (input != nullptr ? in->GetSize() : 0))
        return ReturnHResult(where, VFW_E_BUFFER_OVERFLOW);
    // A negative size becomes 0, since the cast to size_t below would make it huge.
    const long room = output != nullptr ? std::max(out->GetSize(), 0L) : 0;

    buffers.input = std::span<const BYTE>(input, static_cast<std::size_t>(length));
    buffers.output = std::span<BYTE>(output, static_cast<std::size_t>(room));
    return S_OK;
}
} // namespace Velotra::SampleBuffers
