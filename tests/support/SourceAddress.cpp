#include "support/SourceAddress.h"

namespace testsupport {

uint32_t LoopbackSource(int index)
{
    return 0x7F000000u | (static_cast<uint32_t>(index / 250) << 8) |
           static_cast<uint32_t>(index % 250 + 2);
}

}  // namespace testsupport
