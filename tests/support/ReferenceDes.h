#ifndef VTS_TESTS_SUPPORT_REFERENCEDES_H
#define VTS_TESTS_SUPPORT_REFERENCEDES_H

// A plain, bit-by-bit DES straight from the published tables, independent of the product's
// word-oriented one: the yardstick for the product's DES and for VNC authentication responses.
#include <array>
#include <cstdint>
#include <string>

namespace testsupport {

using DesBytes = std::array<uint8_t, 8>;

// Standard DES (most significant bit of each key byte first).
DesBytes ReferenceDesEncrypt(const DesBytes& key, const DesBytes& block);
DesBytes ReferenceDesDecrypt(const DesBytes& key, const DesBytes& block);

// Each byte with its bit order mirrored, as VNC authentication treats its keys.
DesBytes MirrorBits(const DesBytes& bytes);

// The 16-byte response a viewer sends for challenge under password (first 8 characters).
std::array<uint8_t, 16> ReferenceVncResponse(const std::array<uint8_t, 16>& challenge,
                                             const std::string& password);

DesBytes HexBytes(const char* hex16);

}  // namespace testsupport

#endif
