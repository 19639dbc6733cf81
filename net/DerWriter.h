#ifndef VTS_NET_DERWRITER_H
#define VTS_NET_DERWRITER_H

#include "platform/Types.h"

// DER tags the certificate writer needs.
enum {
    DerBoolean = 0x01,
    DerInteger = 0x02,
    DerBitString = 0x03,
    DerOctetString = 0x04,
    DerObjectId = 0x06,
    DerUtf8String = 0x0C,
    DerUtcTime = 0x17,
    DerGeneralizedTime = 0x18,
    DerSequence = 0x30,
    DerSet = 0x31,
    DerContext0 = 0xA0,  // [0] constructed
    DerContext1 = 0xA1,
    DerContext3 = 0xA3
};

// Writes DER into a caller's buffer of fixed size. Constructed values are opened and closed
// around their contents; their lengths are filled in at the close. Running out of room or
// unbalanced closes make the writer failed for good, and every later call does nothing.
class DerWriter {
public:
    DerWriter(uint8* buffer, uint32 capacity);

    void Open(uint8 tag);
    void Close();
    // A primitive value: tag, length, bytes.
    void Primitive(uint8 tag, const uint8* bytes, uint32 size);
    // A non-negative INTEGER from big-endian magnitude bytes (a leading zero added as needed).
    void UnsignedInteger(const uint8* magnitude, uint32 size);
    void SmallInteger(uint8 value);
    // A BIT STRING with no unused bits.
    void BitString(const uint8* bytes, uint32 size);
    // Bytes already in DER (an encoded object identifier body is given with its tag).
    void Raw(const uint8* bytes, uint32 size);

    bool Failed() const { return failed; }
    // The bytes written; only meaningful when every opened value was closed.
    uint32 Size() const { return used; }
    bool Complete() const { return !failed && depth == 0; }

private:
    enum { MaxDepth = 8 };

    bool Room(uint32 size);
    void Header(uint8 tag, uint32 length);

    uint8* buffer;
    uint32 capacity;
    uint32 used;
    uint32 opened[MaxDepth];  // where each open value's contents begin
    uint32 depth;
    bool failed;
};

#endif
