#include "testfiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace VqxMarkTest
{
namespace
{

void Put(std::vector<std::uint8_t>& out, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) { Put(out, &v, 2); }
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) { Put(out, &v, 4); }

void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

} // namespace

ScratchFolder::ScratchFolder()
{
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    m_path = std::wstring(temp) + L"vqxmark-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(counter++);
    RemoveTree(m_path);
    if (!CreateDirectoryW(m_path.c_str(), nullptr))
        ADD_FAILURE() << "cannot create the scratch folder";
    if (!m_path.empty() && m_path.back() == L'\\')
        m_path.pop_back();
}

ScratchFolder::~ScratchFolder()
{
    RemoveTree(m_path);
}

std::vector<std::uint8_t> WavBytes(const WavLayout& layout, const std::vector<std::uint8_t>& data)
{
    const std::uint16_t align = layout.blockAlign != 0 ? layout.blockAlign
                                                       : static_cast<std::uint16_t>(layout.channels * layout.bits / 8);
    std::vector<std::uint8_t> fmt;
    Put16(fmt, layout.extensible ? 0xFFFE : layout.tag);
    Put16(fmt, layout.channels);
    Put32(fmt, layout.rate);
    Put32(fmt, layout.rateBytes != 0 ? layout.rateBytes : layout.rate * align);
    Put16(fmt, align);
    Put16(fmt, layout.bits);
    if (layout.extensible)
    {
        // cbSize, valid bits, channel mask, then the sub-format {tag-0000-0010-8000-00AA00389B71}.
        Put16(fmt, 22);
        Put16(fmt, layout.validBits != 0 ? layout.validBits : layout.bits);
        Put32(fmt, layout.channels == 1 ? 0x4 : 0x3);
        Put32(fmt, layout.tag);
        Put16(fmt, 0);
        Put16(fmt, 0x0010);
        const std::uint8_t tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        Put(fmt, tail, sizeof tail);
    }
    fmt.resize(layout.extensible && layout.fmtSize == 16 ? fmt.size() : layout.fmtSize, 0);

    std::vector<std::uint8_t> body;
    Put(body, "WAVE", 4);
    auto chunk = [&](const char* id, const std::vector<std::uint8_t>& content, std::int64_t declared) {
        Put(body, id, 4);
        Put32(body, static_cast<std::uint32_t>(declared >= 0 ? declared : content.size()));
        Put(body, content.data(), content.size());
        if (content.size() % 2 != 0)
            body.push_back(0);
    };
    if (layout.listChunk)
        chunk("LIST", std::vector<std::uint8_t>{'I', 'N', 'F', 'O', 'x'}, -1);
    if (layout.dataBeforeFormat)
    {
        chunk("data", data, layout.declaredData);
        chunk("fmt ", fmt, -1);
    }
    else
    {
        chunk("fmt ", fmt, -1);
        chunk("data", data, layout.declaredData);
    }
    std::vector<std::uint8_t> file;
    Put(file, "RIFF", 4);
    Put32(file, static_cast<std::uint32_t>(body.size()));
    Put(file, body.data(), body.size());
    return file;
}

void WriteBytes(const std::wstring& path, const std::vector<std::uint8_t>& bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    const BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(ok);
}

std::vector<std::uint8_t> ReadBytes(const std::wstring& path)
{
    std::vector<std::uint8_t> bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    if (!bytes.empty())
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

std::vector<std::uint8_t> ValueBytes(const std::vector<std::int32_t>& values, unsigned bytesPerValue)
{
    std::vector<std::uint8_t> bytes;
    for (const std::int32_t v : values)
        for (unsigned b = 0; b < bytesPerValue; ++b)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
    return bytes;
}

} // namespace VqxMarkTest
