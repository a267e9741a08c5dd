#pragma once
// COM on the calling thread.

namespace Velotra::COM
{

// Whether COM is initialised on the calling thread. Probes with CoInitialize
// and undoes the probe, so an existing apartment stays as it was.
bool IsInitialized();

} // namespace Velotra::COM
