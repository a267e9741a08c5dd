#include "livefeed.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{
// The queue folder as this process sees it: the Unix path through the drive
// that maps the Unix root.
std::string QueueFolder()
{
    const char* unixPath = std::getenv("VQX_LIVE_QUEUE");
    if (unixPath == nullptr)
        return {};
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}
} // namespace

bool CLiveFeed::Available()
{
    return std::getenv("VQX_LIVE_QUEUE") != nullptr;
}

std::string CLiveFeed::Queue(const void* data, std::size_t size, const char* suffix)
{
    // Names are unique in the process and sort in the order queued.
    static std::atomic<unsigned> next{0};
    char name[64];
    std::snprintf(name, sizeof name, "%08lu-%05u%s", GetCurrentProcessId(), next++, suffix);
    const std::string folder = QueueFolder();
    const std::string temporary = folder + "\\" + name + ".tmp";
    const std::string item = folder + "\\" + name;
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        return {};
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        return {};
    // The feeder takes only whole items: the rename makes one appear at once.
    if (!MoveFileA(temporary.c_str(), item.c_str()))
        return {};
    return item;
}

std::string CLiveFeed::QueueSignal(const std::vector<int16_t>& values)
{
    // The pipe is little-endian, as is this machine.
    return Queue(values.data(), values.size() * sizeof(int16_t), ".raw");
}

std::string CLiveFeed::QueuePause(unsigned milliseconds)
{
    const std::string text = std::to_string(milliseconds);
    return Queue(text.data(), text.size(), ".pause");
}

std::string CLiveFeed::QueueDeviceLoss(DeviceLoss how)
{
    return Queue("", 0, how == DeviceLoss::Unplugged ? ".unplug" : ".endserver");
}

bool CLiveFeed::WaitDone(const std::string& item, unsigned timeoutMs) const
{
    const std::string done = item + ".done";
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES)
    {
        if (item.empty() || GetTickCount64() > deadline)
            return false;
        Sleep(20);
    }
    return true;
}
