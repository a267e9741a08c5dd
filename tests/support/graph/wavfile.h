#pragma once
// A temporary 16-bit mono 44.1 kHz PCM WAV file with pseudo-random values, so
// that lost, repeated or reordered bytes show, or with values of the test's,
// or a file of any layout the test laid out itself.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class CTestWavFile
{
public:
    explicit CTestWavFile(DWORD valueCount);
    explicit CTestWavFile(const std::vector<std::int16_t>& values);
    // The file's bytes as they are; data: those of its data chunk.
    CTestWavFile(const std::vector<BYTE>& fileBytes, std::vector<BYTE> data);
    ~CTestWavFile();
    CTestWavFile(const CTestWavFile&) = delete;
    CTestWavFile& operator=(const CTestWavFile&) = delete;

    // False when the file could not be written.
    bool IsValid() const { return m_valid; }
    const std::wstring& Path() const { return m_path; }
    // The bytes of the data chunk, as a parser should deliver them.
    const std::vector<BYTE>& Data() const { return m_data; }

private:
    void Write(const std::vector<BYTE>& fileBytes);

    std::wstring m_path;
    std::vector<BYTE> m_data;
    bool m_valid = false;
};
