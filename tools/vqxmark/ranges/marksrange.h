#pragma once
// The ranges of one input's channel, each from a graph of its own, written
// into the marks file they share at their offsets (through handles of their
// own, so that no writer waits on another's file position): the input's
// marks file, or a shard's part file; and their events, a piece per range,
// joined in value order into one events file. Finished once every range
// succeeded, the marks and the events committed together; nothing is left
// behind otherwise.

#include "output/outputfile.h"
#include "output/markswriter.h"
#include "ranges/partfile.h"

#include "critsec.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Velotra::Mark
{

class CVqxRangedMarks
{
public:
    // The marks file of a whole channel (with its events file, when events
    // is not empty), or the part file of the range the header describes.
    // Raises when it cannot be created.
    explicit CVqxRangedMarks(const std::wstring& marks, const std::wstring& events = {});
    CVqxRangedMarks(const std::wstring& marks, const PartHeader& part);

    // The writer of the range that starts at value first of the channel.
    std::unique_ptr<CVqxMarksWriter> RangeWriter(std::uint64_t first) const;
    // The events piece of the range that starts at value first, created on
    // the first call (ranges run on several threads); null when no events
    // file was asked for. Raises when it cannot be created.
    CVqxOutputFile* EventsPiece(std::uint64_t first);
    // Every range succeeded: the events pieces joined into the events file,
    // then marks and events put into place together (a part gets its
    // trailer). Raises on failure, leaving nothing behind.
    void Finish(std::uint64_t samples);
    // The files written once finished.
    const std::wstring& Path() const;
    const std::wstring& EventsPath() const { return m_events; }

private:
    const CVqxOutputFile& File() const;

    std::unique_ptr<CVqxOutputFile> m_whole;
    std::unique_ptr<CVqxPartFile> m_part;
    std::wstring m_events;
    // Pieces lock: ranges add their pieces from their own threads.
    CCritSec m_csPieces;
    std::map<std::uint64_t, std::unique_ptr<CVqxOutputFile>> m_pieces; // by the range's first value
};

} // namespace Velotra::Mark
