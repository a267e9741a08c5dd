// Samples a foreign upstream hands the input pin with their buffers on
// guarded pages: every size, actual lengths that fit, that lie past the
// buffer or are negative, and a NULL buffer reported as success. A sample
// whose length fits is marked exactly (or refused whole when its marks
// exceed the output's buffers); any other gets a failure and nothing is
// delivered; nothing is read past a buffer.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>

#include "fakesample.h"
#include "guardedblock.h"
#include "referencemarks.h"
#include "stresscase.h"
#include "stressgraph.h"

using Microsoft::WRL::ComPtr;

namespace
{

constexpr LONG kInputBuffer = 64; // what the source's allocator grants; the output's is this over the width

// A fake sample whose buffer ends right before an inaccessible page.
class GuardedSample : public FakeSample
{
public:
    GuardedSample(const std::vector<BYTE>& bytes, bool nullBuffer)
        : FakeSample(0)
        , m_block(bytes)
        , m_nullBuffer(nullBuffer)
    {
        actualLength = LONG(bytes.size());
        discontinuity = true;
    }
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override
    {
        if (ppBuffer == nullptr)
            return E_POINTER;
        *ppBuffer = m_nullBuffer ? nullptr : m_block.Data();
        return S_OK;
    }
    STDMETHODIMP_(long) GetSize() override { return LONG(m_block.Size()); }

private:
    GuardedBlock m_block;
    bool m_nullBuffer;
};

class ForeignSampleStress : public GraphTest
{};

TEST_F(ForeignSampleStress, LyingLengthsAndGuardedBuffersGetMarksOrAFailureNeverAnOverRead)
{
    StressCase stress("foreign samples with lying lengths", 60);
    std::mt19937 random(1618);
    for (const AcceptedType& type : {kAcceptedTypes[1], kAcceptedTypes[2], kAcceptedTypes[3]})
    {
        SCOPED_TRACE(type.name);
        const unsigned width = type.fields.bits / 8;
        TestSourceOptions options;
        options.endOfStream = false;
        options.bufferSize = kInputBuffer;
        StressChain chain(MakeSignalType(type.fields), {}, options);
        ASSERT_TRUE(chain.filter);
        ASSERT_EQ(S_OK, chain.Connect());
        ASSERT_TRUE(SUCCEEDED(chain.graph.control->Run()));
        ComPtr<IMemInputPin> input;
        ASSERT_EQ(S_OK, chain.filterIn.As(&input));

        for (const LONG size : {0L, 1L, 3L, 4L, 5L, 8L, 63L, 64L, 65L, 4096L})
        {
            std::vector<BYTE> bytes(static_cast<size_t>(size));
            for (BYTE& b : bytes)
                b = BYTE(random() % 3); // few values, so that marks of both kinds occur
            for (const LONG length : {0L, size - 1, size, size + 1, -1L, LONG(LONG_MAX)})
            {
                for (const bool nullBuffer : {false, true})
                {
                    if (length < 0 && size != 4)
                        continue; // one size is enough for the negative and the huge
                    GuardedSample sample(bytes, nullBuffer);
                    sample.actualLength = length;
                    chain.sink->ClearRecords();
                    const HRESULT hr = input->Receive(&sample);

                    std::vector<BYTE> received;
                    for (const ReceivedSample& r : chain.sink->Samples())
                        received.insert(received.end(), r.data.begin(), r.data.end());
                    const bool fits = length >= 0 && length <= size && !(nullBuffer && length > 0);
                    std::ostringstream problem;
                    if (!fits && (SUCCEEDED(hr) || !received.empty()))
                        problem << "taken (0x" << std::hex << hr << std::dec << ", " << received.size() << " marks)";
                    else if (fits && hr == S_OK)
                    {
                        std::vector<BYTE> values(bytes.begin(), bytes.begin() + length);
                        if (received != ReferenceMarker{}.Mark(values, width, true))
                            problem << "wrong marks";
                    }
                    else if (fits &&
                             !(FAILED(hr) && length / LONG(width) > kInputBuffer / LONG(width) && received.empty()))
                        problem << "refused (0x" << std::hex << hr << ") although its marks fit";
                    if (FAILED(hr))
                    {
                        // A streaming error holds the input until the graph stops.
                        chain.graph.control->Stop();
                        chain.graph.control->Run();
                    }
                    if (sample.References() != 0)
                        problem << "; a reference to the sample is kept";
                    const std::string message = problem.str();
                    EXPECT_TRUE(stress.Count(message.empty()))
                        << size << "-byte buffer" << (nullBuffer ? " (NULL)" : "") << ", length " << length << ": "
                        << message;
                }
            }
        }
        EXPECT_EQ(S_OK, chain.graph.control->Stop());
    }
    EXPECT_EQ(stress.Tried(), stress.Held());
}

} // namespace
