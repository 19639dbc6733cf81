#ifndef VTS_TESTS_SUPPORT_WEBSOCKETWIRE_H
#define VTS_TESTS_SUPPORT_WEBSOCKETWIRE_H

// The client's side of WebSocket for tests, written apart from the server's framing so that
// each checks the other: the upgrade request, masked client frames (also malformed ones on
// purpose) and the decoding of the server's frames.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The opening request for key; protocols is the Sec-WebSocket-Protocol value, none when empty.
std::string WebSocketUpgradeRequest(const std::string& key = "dGhlIHNhbXBsZSBub25jZQ==",
                                    const std::string& protocols = "binary");

struct ClientFrameHeader {
    uint8_t opcode = 2;
    bool fin = true;
    bool masked = true;
    uint8_t reserved = 0;  // RSV1-3 as the bits 0x70 of the first byte
    // 0: the shortest length form; 7, 16 or 64: that form, whatever the length.
    int lengthBits = 0;
    uint8_t mask[4] = {0x37, 0xFA, 0x21, 0x3D};
};

// A client frame's header alone, announcing length bytes of payload that it does not carry.
std::vector<uint8_t> ClientFrameHead(uint64_t length, const ClientFrameHeader& header = ClientFrameHeader());
// One client frame carrying payload.
std::vector<uint8_t> ClientFrame(const std::vector<uint8_t>& payload,
                                 const ClientFrameHeader& header = ClientFrameHeader());
std::vector<uint8_t> ClientFrame(uint8_t opcode, const std::string& payload, bool fin = true);

struct ServerFrame {
    bool fin = false;
    uint8_t opcode = 0;
    int lengthBits = 0;  // the length form used: 7, 16 or 64
    std::vector<uint8_t> payload;
};

// Decodes one server frame from bytes at *at. 1: decoded, *at moved past it; 0: more bytes are
// needed; -1: not a frame a server may send (masked, reserved bits, longer than 2^31).
int ParseServerFrame(const std::vector<uint8_t>& bytes, size_t* at, ServerFrame* frame);

// A close frame's status code; 0 when it has none.
int CloseCode(const ServerFrame& frame);

}  // namespace testsupport

#endif
