// IPersistStream::Load on what a damaged file hands the filter: the saved
// stamp cut short, followed by junk, mutated byte by byte, random bytes
// (fixed seed), and a stream whose reads fail part way. Every load answers
// as the stamp's grammar says (S_OK or VFW_E_INVALID_FILE_FORMAT, or the
// stream's own error), reads no further than the stamp, and leaves the
// filter saving its stamp and marking a stream exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include <objidl.h>

#include "stresscase.h"
#include "stressgraph.h"
#include "adopt.h"

using Microsoft::WRL::ComPtr;

namespace
{

// What Load must answer for bytes, and how many bytes it may consume:
// UTF-16 characters, an optional '-', decimal digits within the range of a
// 32-bit int, then one of NUL, TAB, LF, CR or space.
struct Expected
{
    HRESULT hr;
    size_t consumed; // bytes read when the answer is S_OK
};

Expected ExpectedLoad(const std::vector<BYTE>& bytes)
{
    size_t pos = 0;
    auto next = [&](wchar_t& ch) {
        if (pos + 2 > bytes.size())
            return false;
        ch = wchar_t(bytes[pos] | (bytes[pos + 1] << 8));
        pos += 2;
        return true;
    };
    const Expected invalid{VFW_E_INVALID_FILE_FORMAT, 0};
    wchar_t ch = 0;
    if (!next(ch))
        return invalid;
    const bool negative = ch == L'-';
    if (negative && !next(ch))
        return invalid;
    std::int64_t magnitude = 0;
    while (ch >= L'0' && ch <= L'9')
    {
        magnitude = magnitude * 10 + (ch - L'0');
        if (magnitude > (negative ? -std::int64_t(INT_MIN) : std::int64_t(INT_MAX)))
            return invalid;
        if (!next(ch))
            return invalid;
    }
    if (ch != L'\0' && ch != L'\t' && ch != L'\n' && ch != L'\r' && ch != L' ')
        return invalid;
    return {S_OK, pos};
}

// A read-only stream over bytes whose reads fail once failAt bytes have
// been read.
class FailingStream final : public IStream
{
public:
    FailingStream(std::vector<BYTE> bytes, size_t failAt, HRESULT failure)
        : m_bytes(std::move(bytes))
        , m_failAt(failAt)
        , m_failure(failure)
    {
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream)
        {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0)
            delete this;
        return refs;
    }
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pcbRead != nullptr)
            *pcbRead = 0;
        if (m_pos + cb > m_failAt)
            return m_failure;
        const ULONG n = ULONG(std::min<size_t>(cb, m_bytes.size() - std::min(m_pos, m_bytes.size())));
        std::memcpy(pv, m_bytes.data() + m_pos, n);
        m_pos += n;
        if (pcbRead != nullptr)
            *pcbRead = n;
        return n == cb ? S_OK : S_FALSE;
    }
    STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

private:
    ~FailingStream() = default;
    LONG m_refs = 1;
    std::vector<BYTE> m_bytes;
    size_t m_pos = 0;
    size_t m_failAt;
    HRESULT m_failure;
};

ComPtr<IStream> MemoryStream(const std::vector<BYTE>& bytes)
{
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)))
        return nullptr;
    ULONG written = 0;
    if (!bytes.empty())
        stream->Write(bytes.data(), ULONG(bytes.size()), &written);
    const LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}

std::vector<BYTE> Saved(IPersistStream* persist)
{
    const ComPtr<IStream> stream = MemoryStream({});
    if (!stream || FAILED(persist->Save(stream.Get(), TRUE)))
        return {};
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(size_t(stat.cbSize.QuadPart));
    const LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    if (!bytes.empty())
        stream->Read(bytes.data(), ULONG(bytes.size()), &read);
    return bytes;
}

// Loads bytes; empty when the answer and the bytes consumed are right and
// the filter still saves its own stamp; otherwise what went wrong.
std::string LoadOnce(IPersistStream* persist, const std::vector<BYTE>& bytes, const std::vector<BYTE>& stamp)
{
    std::ostringstream out;
    const ComPtr<IStream> stream = MemoryStream(bytes);
    const Expected expected = ExpectedLoad(bytes);
    const HRESULT hr = persist->Load(stream.Get());
    if (hr != expected.hr)
        out << "Load answered 0x" << std::hex << hr << ", expected 0x" << expected.hr << std::dec;
    else if (hr == S_OK)
    {
        ULARGE_INTEGER position{};
        const LARGE_INTEGER none{};
        stream->Seek(none, STREAM_SEEK_CUR, &position);
        if (position.QuadPart != expected.consumed)
            out << "Load read " << position.QuadPart << " bytes of a " << expected.consumed << "-byte stamp";
    }
    ULARGE_INTEGER size{};
    if (out.tellp() == 0 && (persist->GetSizeMax(&size) != S_OK || size.QuadPart != stamp.size()))
        out << "GetSizeMax changed after Load";
    if (out.tellp() == 0 && Saved(persist) != stamp)
        out << "the filter saves another stamp after Load";
    return out.str();
}

class PersistStreamStress : public GraphTest
{};

TEST_F(PersistStreamStress, DamagedStreamsGetAClearAnswerAndLeaveTheFilterWorking)
{
    StressCase stress("persisted streams", 60);
    const CMediaType input = MakeSignalType({TestFamily::Audio, kTagB370, 1, 16, kTestRate});
    const Stream stream = MakeStream(2, 77, 40);
    StressChain chain(input, stream.script);
    ASSERT_TRUE(chain.filter);
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(S_OK, chain.filter.As(&persist));
    const std::vector<BYTE> stamp = Saved(persist.Get());
    ASSERT_EQ(24u, stamp.size());

    std::mt19937 random(4242);
    std::vector<std::vector<BYTE>> corpus;
    for (size_t length = 0; length <= stamp.size(); ++length) // cut short, and whole
        corpus.emplace_back(stamp.begin(), stamp.begin() + length);
    for (size_t extra = 1; extra <= 40; ++extra) // followed by junk
    {
        std::vector<BYTE> bytes = stamp;
        for (size_t i = 0; i < extra; ++i)
            bytes.push_back(BYTE(random()));
        corpus.push_back(bytes);
    }
    for (int i = 0; i < 600; ++i) // mutated: one to three bytes changed
    {
        std::vector<BYTE> bytes = stamp;
        for (unsigned n = 1 + random() % 3; n > 0; --n)
        {
            const size_t at = random() % bytes.size();
            switch (random() % 3)
            {
            case 0:
                bytes[at] = BYTE(random());
                break;
            case 1:
                bytes[at] ^= BYTE(1u << (random() % 8));
                break;
            default:
                bytes[at] = BYTE("-0123456789 \t\r\nx"[random() % 16]);
                break;
            }
        }
        corpus.push_back(bytes);
    }
    for (int i = 0; i < 600; ++i) // random, of text characters or any byte
    {
        std::vector<BYTE> bytes(random() % 64);
        const bool text = random() % 2 == 0;
        for (size_t b = 0; b < bytes.size(); ++b)
            bytes[b] = text ? (b % 2 == 1 ? 0 : BYTE("-0123456789 \t\r\n"[random() % 15])) : BYTE(random());
        corpus.push_back(bytes);
    }
    // Digits up to and past the range of a 32-bit int, either sign.
    for (const wchar_t* digits : {L"2147483647 ", L"2147483648 ", L"-2147483648 ", L"-2147483649 ",
                                  L"99999999999999999999 ", L"- ", L" ", L"-"})
    {
        std::vector<BYTE> bytes;
        for (const wchar_t* c = digits; *c != 0; ++c)
        {
            bytes.push_back(BYTE(*c & 0xFF));
            bytes.push_back(BYTE(*c >> 8));
        }
        corpus.push_back(bytes);
    }

    for (const std::vector<BYTE>& bytes : corpus)
    {
        const std::string problem = LoadOnce(persist.Get(), bytes, stamp);
        EXPECT_TRUE(stress.Count(problem.empty())) << problem << " (" << bytes.size() << " bytes)";
    }

    // A stream that fails part way: its own error comes back.
    for (size_t failAt = 0; failAt < stamp.size(); failAt += 2)
    {
        auto* failing = new FailingStream(stamp, failAt, STG_E_READFAULT);
        const HRESULT hr = persist->Load(failing);
        failing->Release();
        EXPECT_TRUE(stress.Count(hr == STG_E_READFAULT && Saved(persist.Get()) == stamp))
            << "read failing at byte " << failAt << ": Load answered 0x" << std::hex << hr;
    }

    // The filter still connects and marks exactly.
    ASSERT_EQ(S_OK, chain.Connect());
    chain.graph.RunToCompletion();
    const std::string marks = CompareMarks(chain.sink->Samples(), stream);
    EXPECT_TRUE(stress.Count(marks.empty())) << "after the loads: " << marks;
    EXPECT_EQ(stress.Tried(), stress.Held());
}

} // namespace
