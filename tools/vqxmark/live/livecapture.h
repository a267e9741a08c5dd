#pragma once
// vqxmark's live commands: --list-devices prints the capture endpoints;
// --capture runs "Velotra Audio Capture" (16-bit PCM, which the engine
// converts to) -> Sample Grabber (the values, for the events and the plot)
// -> signal adapter (the first channel) -> change detection -> Sample
// Grabber (the marks' arrival, for the latency) -> the tool's sink, on the
// device's clock, until the duration or Ctrl+C. The marks go into their file
// as they arrive, the events (--events -: standard output) once per device
// period; at the stop the plot and events files are committed and the
// summary says seconds, values, changes, lost values and the latency from a
// value's capture (its device time) to its mark at the sink.

#include "live/liveoptions.h"

namespace Velotra::Mark
{
// The process's exit code.
int RunLiveCommand(const LiveOptions& options);
} // namespace Velotra::Mark
