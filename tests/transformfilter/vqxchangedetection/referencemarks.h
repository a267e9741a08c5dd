#pragma once
// The marks a stream must get, computed value by value, independently of the
// filter's marking code.

#include <cstdint>
#include <vector>

struct ReferenceMarker
{
    std::int32_t last = 0;

    // Marks the whole values of bytes (little-endian, width 1, 2 or 4).
    std::vector<std::uint8_t> Mark(const std::vector<std::uint8_t>& bytes, unsigned width, bool discontinuity)
    {
        std::vector<std::uint8_t> marks;
        const size_t count = bytes.size() / width;
        for (size_t i = 0; i < count; ++i)
        {
            std::uint32_t raw = 0;
            for (unsigned b = 0; b < width; ++b)
                raw |= std::uint32_t(bytes[i * width + b]) << (8 * b);
            std::int32_t value = width == 1   ? std::int32_t(std::int8_t(raw))
                                 : width == 2 ? std::int32_t(std::int16_t(raw))
                                              : std::int32_t(raw);
            if (i == 0 && discontinuity)
                last = value;
            marks.push_back(value != last ? 127 : 128);
            last = value;
        }
        if (discontinuity && count >= 2)
            marks[0] = marks[1];
        return marks;
    }
};
