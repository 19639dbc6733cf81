#ifndef VTS_PLATFORM_TYPES_H
#define VTS_PLATFORM_TYPES_H

// Fixed-width integers for product code, which is C++03 and may not rely on <cstdint>.

typedef signed char int8;
typedef unsigned char uint8;
typedef signed short int16;
typedef unsigned short uint16;
typedef signed int int32;
typedef unsigned int uint32;

#if defined(_MSC_VER)
typedef __int64 int64;
typedef unsigned __int64 uint64;
#else
// C++03 has no long long; g++ ignores __extension__ here, so silence the pedantic check
// for these two lines only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wlong-long"
typedef long long int64;
typedef unsigned long long uint64;
#pragma GCC diagnostic pop
#endif

typedef char StaticCheckInt16[sizeof(int16) == 2 ? 1 : -1];
typedef char StaticCheckInt32[sizeof(int32) == 4 ? 1 : -1];
typedef char StaticCheckInt64[sizeof(int64) == 8 ? 1 : -1];

#endif
