#ifndef VTS_PLATFORM_PASSWORDNOTICE_H
#define VTS_PLATFORM_PASSWORDNOTICE_H

// Tells the device platform that the stored password was written: the device provides an
// in-process component for this. Nothing it returns is relied on; a missing component is
// ignored. The host has none. User-interface thread (which has joined COM on the device).
void NotifyPasswordWritten();

#endif
