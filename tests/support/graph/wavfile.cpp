/*
 * Builds a WAV image in memory, writes it to a temporary file and deletes that file on
 * destruction. The generated and the given values share one constructor that lays out the header;
 * a ready-made image goes straight to Write. The data chunk's bytes stay in m_data for comparison
 * with what a parser delivers.
 */
#include "wavfile.h"

#include <cstring>
#include <utility>

namespace
{
void Append(std::vector<BYTE>& out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const BYTE*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

void AppendU32(std::vector<BYTE>& out, DWORD value)
{
    // Copies the value in host byte order, which on Windows is little-endian, as RIFF requires.
    Append(out, &value, sizeof value);
}

void AppendU16(std::vector<BYTE>& out, WORD value)
{
    Append(out, &value, sizeof value);
}

// A linear congruential sequence: every value differs from its neighbours.
std::vector<std::int16_t> PseudoRandomValues(DWORD count)
{
    std::vector<std::int16_t> values;
    values.reserve(count);
    DWORD state = 12345;
    for (DWORD i = 0; i < count; ++i)
    {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run. The
        // upper half is used because the low bits repeat after short periods; the first value is
        // -11300.
        state = state * 1103515245u + 12345u;
        values.push_back(static_cast<std::int16_t>(state >> 16));
    }
    return values;
}
} // namespace

CTestWavFile::CTestWavFile(DWORD valueCount)
    : CTestWavFile(PseudoRandomValues(valueCount))
{
}

CTestWavFile::CTestWavFile(const std::vector<BYTE>& fileBytes, std::vector<BYTE> data)
    : m_data(std::move(data))
{
    Write(fileBytes);
}

CTestWavFile::CTestWavFile(const std::vector<std::int16_t>& values)
{
    m_data.reserve(values.size() * 2);
    for (const std::int16_t value : values)
        AppendU16(m_data, static_cast<WORD>(value));

    const WORD channels = 1;
    const DWORD rate = 44100;
    const WORD bits = 16;
    std::vector<BYTE> file_bytes;
    Append(file_bytes, "RIFF", 4);
    // Counts everything after this size field: "WAVE", the fmt chunk's header and body, the data
    // chunk's header and the data. For 100 values that is 36 + 200 = 236, in a file of 244 bytes.
    AppendU32(file_bytes, static_cast<DWORD>(4 + 8 + 16 + 8 + m_data.size()));
    Append(file_bytes, "WAVE", 4);
    Append(file_bytes, "fmt ", 4);
    AppendU32(file_bytes, 16);
    AppendU16(file_bytes, 1); // PCM
    AppendU16(file_bytes, channels);
    AppendU32(file_bytes, rate);
    // Bytes per second: 44100 * 1 * 16 / 8 = 88200. The block size after it is 2.
    AppendU32(file_bytes, rate * channels * bits / 8);
    AppendU16(file_bytes, static_cast<WORD>(channels * bits / 8));
    AppendU16(file_bytes, bits);
    Append(file_bytes, "data", 4);
    AppendU32(file_bytes, static_cast<DWORD>(m_data.size()));
    file_bytes.insert(file_bytes.end(), m_data.begin(), m_data.end());
    Write(file_bytes);
}

void CTestWavFile::Write(const std::vector<BYTE>& file_bytes)
{
    WCHAR folder[MAX_PATH];
    WCHAR file[MAX_PATH];
    if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"vqx", 0, file) == 0)
        return;
    // GetTempFileNameW with 0 has already created the file, so the path is stored before writing
    // and the destructor deletes it even if the write fails.
    m_path = file;

    HANDLE handle =
        CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    const BOOL ok = WriteFile(handle, file_bytes.data(), static_cast<DWORD>(file_bytes.size()), &written, nullptr);
    // The handle was opened without sharing, so it must be closed before a reader can open the
    // file.
    CloseHandle(handle);
    m_valid = ok && written == file_bytes.size();
}

CTestWavFile::~CTestWavFile()
{
    if (!m_path.empty())
        DeleteFileW(m_path.c_str());
}
