// CPersistStream: the version stamp, the derived class's hooks, the dirty
// flag and the size, on real COM memory streams.

#include <gtest/gtest.h>

#include <string>

#include <wrl/client.h>

#include <streams.h>

using Microsoft::WRL::ComPtr;

namespace
{
// A persistable object that writes a few bytes of its own after the stamp.
class CPersistent : public CPersistStream
{
public:
    CPersistent()
        : CPersistStream(nullptr, nullptr)
    {
    }

    // Save writes this number into the stamp, by way of GetSoftwareVersion.
    DWORD m_softwareVersion = 0;
    std::string m_data;     // written by WriteToStream
    std::string m_readBack; // filled by ReadFromStream
    // The size of the object's own data only; GetSizeMax adds the stamp to it.
    int m_sizeMax = 0;

    // Opens up the base class's protected field, where Load leaves the version it read.
    DWORD FileVersion() const { return mPS_dwFileVersion; }
    void MarkDirty() { SetDirty(TRUE); }

    // Refuses every interface, since the tests call the object directly. It lives on the stack, so
    // the reference counts are constants and destroy nothing.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClsid) override
    {
        *pClsid = CLSID_NULL;
        return S_OK;
    }

protected:
    DWORD GetSoftwareVersion() override { return m_softwareVersion; }
    int SizeMax() override { return m_sizeMax; }
    HRESULT WriteToStream(IStream* pStream) override
    {
        return pStream->Write(m_data.data(), static_cast<ULONG>(m_data.size()), nullptr);
    }
    HRESULT ReadFromStream(IStream* pStream) override
    {
        // Asks for up to 16 bytes and keeps only the number actually read, so the four bytes of
        // "tail" compare exactly. Longer data would be cut at 16.
        char buffer[16] = {};
        ULONG read = 0;
        const HRESULT hr = pStream->Read(buffer, sizeof(buffer), &read);
        m_readBack.assign(buffer, read);
        return hr;
    }
};

// Writes the text as raw wide characters without a terminator, then the tail as plain bytes, and
// rewinds so that Load starts at the stamp. The length comes from size(), so an embedded null
// character is written as well.
ComPtr<IStream> StreamWith(const std::wstring& text, const std::string& tail = {})
{
    ComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    stream->Write(text.data(), static_cast<ULONG>(text.size() * sizeof(wchar_t)), nullptr);
    stream->Write(tail.data(), static_cast<ULONG>(tail.size()), nullptr);
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

ULONGLONG Position(IStream* stream)
{
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER position = {};
    // Moving by zero from the current place reports the position without changing it.
    stream->Seek(zero, STREAM_SEEK_CUR, &position);
    return position.QuadPart;
}

// Takes the length from Stat and reads from the start, so it returns everything written wherever
// the stream stood. The position is moved to the end by this.
std::string Contents(IStream* stream)
{
    STATSTG stat = {};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::string bytes(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}

// Low byte first, then a zero byte, so "0" becomes 30 00 in hex. This holds for ASCII text only.
std::string Utf16(const char* ascii)
{
    std::string bytes;
    for (const char* p = ascii; *p != '\0'; ++p)
    {
        bytes += *p;
        bytes += '\0';
    }
    return bytes;
}
} // namespace

TEST(PersistStream, SaveWritesTheVersionStampThenTheObjectsData)
{
    struct Case
    {
        DWORD version;
        const char* stamp;
    };
    // The stamp is eleven characters and a space. The version is written as a signed number, so
    // the DWORD made from -3 appears as "-0000000003 ", with the sign taking one of the eleven
    // places.
    for (const Case& c :
         {Case{0, "00000000000 "}, Case{42, "00000000042 "}, Case{static_cast<DWORD>(-3), "-0000000003 "}})
    {
        SCOPED_TRACE(c.stamp);
        CPersistent object;
        object.m_softwareVersion = c.version;
        object.m_data = "xyz";
        ComPtr<IStream> stream;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        ASSERT_EQ(object.Save(stream.Get(), TRUE), S_OK);
        EXPECT_EQ(Contents(stream.Get()), Utf16(c.stamp) + "xyz");
    }
}

TEST(PersistStream, DirtyFlagFollowsSaveAndSizeCountsTheStamp)
{
    CPersistent object;
    ComPtr<IStream> stream = StreamWith(L"");
    EXPECT_EQ(object.IsDirty(), S_FALSE);
    object.MarkDirty();
    EXPECT_EQ(object.IsDirty(), S_OK);
    ASSERT_EQ(object.Save(stream.Get(), TRUE), S_OK);
    EXPECT_EQ(object.IsDirty(), S_FALSE);
    // The second argument decides the flag both ways: the object was clean before this call, and
    // saving with FALSE leaves it dirty.
    ASSERT_EQ(object.Save(stream.Get(), FALSE), S_OK);
    EXPECT_EQ(object.IsDirty(), S_OK);

    ULARGE_INTEGER size = {};
    ASSERT_EQ(object.GetSizeMax(&size), S_OK);
    // Twelve stamp characters of two bytes each make 24; the ten bytes of the object's own data
    // below make it 34.
    EXPECT_EQ(size.QuadPart, 24u);
    object.m_sizeMax = 10;
    ASSERT_EQ(object.GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 34u);

    EXPECT_EQ(object.GetSizeMax(nullptr), E_POINTER);
    EXPECT_EQ(object.Save(nullptr, TRUE), E_POINTER);
    EXPECT_EQ(object.Load(nullptr), E_POINTER);
}

TEST(PersistStream, LoadReadsTheStampUpToItsTerminatorOnly)
{
    struct Case
    {
        std::wstring text;
        HRESULT expected;
        DWORD version;
        ULONGLONG consumed; // characters read by the stamp
    };
    // A number ends at a space, null, tab, carriage return or line feed. "1x" fails at its second
    // character. "2147483648" fails at the tenth digit, where the value passes the signed 32-bit
    // maximum, while "-2147483648" just fits. The twenty nines also stop at the tenth digit. "12"
    // fails because the stream ends before a terminator.
    const Case cases[] = {
        {L"00000000000 ", S_OK, 0, 12},
        {L"12 ", S_OK, 12, 3},
        {L"-3 ", S_OK, static_cast<DWORD>(-3), 3},
        {std::wstring(L"7\0", 2), S_OK, 7, 2},
        {L"5\t", S_OK, 5, 2},
        {L"5\r", S_OK, 5, 2},
        {L"5\n", S_OK, 5, 2},
        {L"-2147483648 ", S_OK, 0x80000000u, 12},
        {L"1x", VFW_E_INVALID_FILE_FORMAT, 0, 2},
        {L"2147483648 ", VFW_E_INVALID_FILE_FORMAT, 0, 10},
        {L"99999999999999999999 ", VFW_E_INVALID_FILE_FORMAT, 0, 10},
        {L"12", VFW_E_INVALID_FILE_FORMAT, 0, 2},
        {L"", VFW_E_INVALID_FILE_FORMAT, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.text));
        CPersistent object;
        // Only the good stamps get a tail, to show that reading stops right behind the terminator
        // and leaves the rest to ReadFromStream.
        ComPtr<IStream> stream = StreamWith(c.text, c.expected == S_OK ? "tail" : "");
        EXPECT_EQ(object.Load(stream.Get()), c.expected);
        EXPECT_EQ(object.FileVersion(), c.version);
        if (c.expected == S_OK)
        {
            EXPECT_EQ(object.m_readBack, "tail") << "the object's data follows the stamp";
        }
        else
        {
            // The table counts wide characters and the stream counts bytes: 2 characters of "1x"
            // are position 4.
            EXPECT_EQ(Position(stream.Get()), c.consumed * sizeof(wchar_t)) << "nothing read after the failure";
        }
    }
}

TEST(PersistStream, LoadReportsAFailedRead)
{
    // A stream that can only be written to.
    ComPtr<IStorage> storage;
    // Without a name the storage goes into a temporary file, which STGM_DELETEONRELEASE removes
    // with the last reference.
    ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE, 0,
                               &storage),
              S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(L"s", STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream), S_OK);
    CPersistent object;
    const HRESULT hr = object.Load(stream.Get());
    // Any failure code will do, since the code comes from the storage implementation. The version
    // has to stay 0.
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(object.FileVersion(), 0u);
}
