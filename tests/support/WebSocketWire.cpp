#include "support/WebSocketWire.h"

namespace testsupport {

std::string WebSocketUpgradeRequest(const std::string& key, const std::string& protocols)
{
    std::string request = "GET / HTTP/1.1\r\n"
                          "Host: 127.0.0.1\r\n"
                          "Upgrade: websocket\r\n"
                          "Connection: Upgrade\r\n"
                          "Sec-WebSocket-Key: " + key + "\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
    if (!protocols.empty()) {
        request += "Sec-WebSocket-Protocol: " + protocols + "\r\n";
    }
    return request + "\r\n";
}

std::vector<uint8_t> ClientFrameHead(uint64_t length, const ClientFrameHeader& header)
{
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>((header.fin ? 0x80 : 0) | (header.reserved & 0x70) |
                                       (header.opcode & 0x0F)));
    int bits = header.lengthBits;
    if (bits == 0) {
        bits = length < 126 ? 7 : (length <= 0xFFFF ? 16 : 64);
    }
    const uint8_t maskBit = header.masked ? 0x80 : 0;
    if (bits == 7) {
        out.push_back(static_cast<uint8_t>(maskBit | length));
    } else if (bits == 16) {
        out.push_back(maskBit | 126);
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length));
    } else {
        out.push_back(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.push_back(static_cast<uint8_t>(length >> shift));
        }
    }
    if (header.masked) {
        out.insert(out.end(), header.mask, header.mask + 4);
    }
    return out;
}

std::vector<uint8_t> ClientFrame(const std::vector<uint8_t>& payload, const ClientFrameHeader& header)
{
    std::vector<uint8_t> out = ClientFrameHead(payload.size(), header);
    out.reserve(out.size() + payload.size());
    for (size_t i = 0; i < payload.size(); ++i) {
        out.push_back(header.masked ? static_cast<uint8_t>(payload[i] ^ header.mask[i % 4])
                                  : payload[i]);
    }
    return out;
}

std::vector<uint8_t> ClientFrame(uint8_t opcode, const std::string& payload, bool fin)
{
    ClientFrameHeader header;
    header.opcode = opcode;
    header.fin = fin;
    return ClientFrame(std::vector<uint8_t>(payload.begin(), payload.end()), header);
}

int ParseServerFrame(const std::vector<uint8_t>& bytes, size_t* at, ServerFrame* frame)
{
    const size_t left = bytes.size() - *at;
    if (left < 2) {
        return 0;
    }
    const uint8_t* p = bytes.data() + *at;
    if ((p[0] & 0x70) != 0 || (p[1] & 0x80) != 0) {
        return -1;
    }
    uint64_t length = p[1] & 0x7F;
    size_t header = 2;
    frame->lengthBits = 7;
    if (length == 126) {
        header = 4;
        frame->lengthBits = 16;
    } else if (length == 127) {
        header = 10;
        frame->lengthBits = 64;
    }
    if (left < header) {
        return 0;
    }
    if (header == 4) {
        length = (uint64_t(p[2]) << 8) | p[3];
    } else if (header == 10) {
        length = 0;
        for (int i = 0; i < 8; ++i) {
            length = (length << 8) | p[2 + i];
        }
    }
    if (length > 0x7FFFFFFF) {
        return -1;
    }
    if (left - header < length) {
        return 0;
    }
    frame->fin = (p[0] & 0x80) != 0;
    frame->opcode = p[0] & 0x0F;
    frame->payload.assign(p + header, p + header + length);
    *at += header + static_cast<size_t>(length);
    return 1;
}

int CloseCode(const ServerFrame& frame)
{
    return frame.payload.size() >= 2 ? (frame.payload[0] << 8) | frame.payload[1] : 0;
}

}  // namespace testsupport
