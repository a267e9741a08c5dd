#pragma once
// The test's side of the live-audio feeder (live-audio, feeder.py): signals
// and pauses queued for the pipe source, in order, each marked done once the
// feeder has written it. Outside live-audio there is no feeder.

#include <cstdint>
#include <string>
#include <vector>

class CLiveFeed
{
public:
    // True when the test runs under live-audio (VQX_LIVE_QUEUE is set).
    static bool Available();

    // Queues 16-bit values for the pipe; answers the item's name.
    std::string QueueSignal(const std::vector<int16_t>& values);
    // Queues a stretch of milliseconds in which the feeder writes nothing.
    std::string QueuePause(unsigned milliseconds);
    // How the capture device goes away: its source unloaded (with no other
    // source the server could move the capture to), or the server ended.
    enum class DeviceLoss
    {
        Unplugged,
        ServerEnds
    };
    // Queues the device's going; the feeder ends after it.
    std::string QueueDeviceLoss(DeviceLoss how);
    // Waits (at most timeoutMs) until the feeder has finished the item.
    bool WaitDone(const std::string& item, unsigned timeoutMs) const;

private:
    std::string Queue(const void* data, std::size_t size, const char* suffix);
};
