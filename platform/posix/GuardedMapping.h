#ifndef VTS_PLATFORM_POSIX_GUARDEDMAPPING_H
#define VTS_PLATFORM_POSIX_GUARDEDMAPPING_H

#include "platform/Types.h"

// A read-only mapping of an open file, read the way a display driver reads its frame buffer:
// without a system call per row. The file may shrink under the mapping at any time (another
// process rewrites it with truncation); reading a page past the new end would raise SIGBUS, so
// every copy checks the file's size first and runs under a guard that turns a fault in the race
// between that check and the copy into a failed copy. Used by one thread at a time.
class GuardedMapping {
public:
    GuardedMapping();
    ~GuardedMapping();

    // Maps length bytes of fd (which stays the caller's); any earlier mapping is dropped.
    bool Map(int fd, long length);
    void Unmap();
    bool Mapped() const { return base != 0; }

    // The file's size now (from fstat of the mapped file), or -1.
    long FileSize() const;
    // Copies size bytes at offset into out; what lies past fileSize (or past the mapping) is
    // zero. False when the file shrank during the copy (out is then undefined).
    bool Copy(long offset, long size, long fileSize, uint8* out) const;
    // Brings kept (size bytes) up to what Copy would give, writing it only where it differs,
    // so that an unchanged area is read once and nothing is written; *changed is set when
    // anything differed (and left alone otherwise). False as for Copy (kept then holds part of
    // the new bytes, and *changed is set).
    bool Refresh(long offset, long size, long fileSize, uint8* kept, bool* changed) const;

private:
    // Of size bytes at offset, how many lie inside both the mapping and a file of fileSize.
    long PresentBytes(long offset, long size, long fileSize) const;
    GuardedMapping(const GuardedMapping&);
    GuardedMapping& operator=(const GuardedMapping&);

    int fd;
    uint8* base;
    long length;
};

#endif
