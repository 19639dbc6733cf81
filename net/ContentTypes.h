#ifndef VTS_NET_CONTENTTYPES_H
#define VTS_NET_CONTENTTYPES_H

// The Content-Type of a served file by its name's extension (any case); files of another
// kind go out as application/octet-stream. Browsers load noVNC's scripts as modules, which
// they refuse under any type that is not JavaScript's.
const char* ContentTypeOf(const char* path);

#endif
