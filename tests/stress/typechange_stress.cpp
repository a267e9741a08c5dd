// Every accepted type carried by a sample in a stream of full-size
// buffers, from every accepted connection type: no value is ever lost.
// Either the carrying sample and the ones after it are marked at the new
// width, every mark delivered however the output splits them, and the
// output's connection type follows; or the change is refused at the sample
// that carries it and the stream goes on at the width it had.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>

#include "referencemarks.h"
#include "stresscase.h"
#include "stressgraph.h"

namespace
{

constexpr size_t kBufferBytes = 8192;

std::vector<BYTE> FullBuffer(unsigned width, std::mt19937& random)
{
    std::vector<std::int64_t> values;
    std::int64_t value = 0;
    for (size_t i = 0; i < kBufferBytes / width; ++i)
    {
        if (random() % 3 == 0)
            value = std::int64_t(random() % 7) - 3;
        values.push_back(value);
    }
    return PackValues(values, width);
}

// Whether the output's type is the mark type that follows from input.
bool IsMarkTypeFor(const CMediaType& output, const CMediaType& input)
{
    const SignalFields in = ReadSignalFields(input);
    const SignalFields out = ReadSignalFields(output);
    return output.majortype == input.majortype && output.formattype == input.formattype && out.bits == 8 &&
           out.rate == in.rate && out.channels == in.channels;
}

class TypeChangeStress : public GraphTest
{};

TEST_F(TypeChangeStress, AcceptedTypeChangesOnFullSizeSamplesLoseNoValue)
{
    std::vector<AcceptedType> targets = kAcceptedTypes;
    targets.push_back({"audio 0xB370 16-bit at another rate", {TestFamily::Audio, kTagB370, 1, 16, kTestRate / 2}});
    targets.push_back({"signal 8-bit at another rate", {TestFamily::Signal, kTagB380, 1, 8, kTestRate / 2}});
    StressCase stress("accepted type changes on full-size samples", 120);
    std::mt19937 random(99);
    for (const AcceptedType& from : kAcceptedTypes)
    {
        for (const AcceptedType& to : targets)
        {
            const CMediaType connection = MakeSignalType(from.fields);
            CMediaType change = MakeSignalType(to.fields);
            const unsigned fromWidth = from.fields.bits / 8;
            const unsigned toWidth = to.fields.bits / 8;
            TestSourceOptions options;
            options.endOfStream = false;
            options.bufferSize = LONG(kBufferBytes);
            options.alsoAccept.push_back(ReconnectionType(change));
            StressChain chain(connection, {}, options);
            ASSERT_TRUE(chain.filter);
            ASSERT_EQ(S_OK, chain.Connect());
            ASSERT_TRUE(SUCCEEDED(chain.graph.control->Run()));
            CTestSourcePin* const pin = chain.source->Pin();

            ReferenceMarker reference;
            std::vector<BYTE> expected;
            auto expect = [&](const std::vector<BYTE>& bytes, unsigned width, bool discontinuity) {
                const std::vector<BYTE> marks = reference.Mark(bytes, width, discontinuity);
                expected.insert(expected.end(), marks.begin(), marks.end());
            };
            std::ostringstream problem;
            const std::vector<BYTE> first = FullBuffer(fromWidth, random);
            if (DeliverSample(pin, first, true) != S_OK)
                problem << "the first sample failed; ";
            expect(first, fromWidth, true);

            const std::vector<BYTE> carrying = FullBuffer(toWidth, random);
            const HRESULT carried = DeliverSample(pin, carrying, false, &change);
            unsigned width = fromWidth;
            if (carried == S_OK)
            {
                width = toWidth;
                expect(carrying, toWidth, false);
                if (!IsMarkTypeFor(ConnectionType(chain.filterOut.Get()), change))
                    problem << "the output's type did not follow the change; ";
            }
            else
            {
                // A streaming error holds the input until the graph stops.
                chain.graph.control->Stop();
                chain.graph.control->Run();
            }
            for (int i = 0; i < 2; ++i)
            {
                const std::vector<BYTE> after = FullBuffer(width, random);
                const HRESULT hr = DeliverSample(pin, after, i == 0);
                if (hr != S_OK)
                    problem << "a sample after the change failed with 0x" << std::hex << hr << std::dec << "; ";
                expect(after, width, i == 0);
            }

            std::vector<BYTE> received;
            for (const ReceivedSample& sample : chain.sink->Samples())
                received.insert(received.end(), sample.data.begin(), sample.data.end());
            if (received.size() != expected.size())
                problem << received.size() << " marks for " << expected.size() << " values; ";
            else if (received != expected)
                problem << "wrong marks; ";
            chain.graph.control->Stop();
            const std::string message = problem.str();
            EXPECT_TRUE(stress.Count(message.empty()))
                << from.name << " changed to " << to.name << " (carrying sample 0x" << std::hex << carried
                << "): " << message;
        }
    }
    EXPECT_EQ(stress.Tried(), stress.Held());
}

} // namespace
