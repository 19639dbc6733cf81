#include <gtest/gtest.h>

#include "ui/ControlMessages.h"

#include <string>

namespace {

TEST(ControlMessages, ChangedRectRoundTripKeepsSignedValues)
{
    struct Case { int16 l, t, r, b; };
    const Case cases[] = { {0, 0, 99, 49}, {-5, -32768, 32767, -1}, {790, 590, 900, 700} };
    for (const Case& c : cases) {
        uint8 payload[ChangedRectPayloadSize];
        WriteChangedRect(c.l, c.t, c.r, c.b, payload);
        ChangedRect rect = {};
        ASSERT_TRUE(ReadChangedRect(CopyDataChangedRect, payload, sizeof payload, &rect));
        EXPECT_EQ(rect.left, c.l);
        EXPECT_EQ(rect.top, c.t);
        EXPECT_EQ(rect.right, c.r);
        EXPECT_EQ(rect.bottom, c.b);
    }
}

TEST(ControlMessages, ChangedRectWireIsLittleEndian)
{
    const uint8 payload[] = { 0x01, 0x02, 0xFF, 0xFF, 0x00, 0x80, 0x10, 0x00, 0xAA };
    ChangedRect rect = {};
    // A longer block is read from its start.
    ASSERT_TRUE(ReadChangedRect(0x7FFF, payload, sizeof payload, &rect));
    EXPECT_EQ(rect.left, 0x0201);
    EXPECT_EQ(rect.top, -1);
    EXPECT_EQ(rect.right, -32768);
    EXPECT_EQ(rect.bottom, 16);
}

TEST(ControlMessages, OtherDwDataOrShortPayloadIsIgnored)
{
    uint8 payload[ChangedRectPayloadSize];
    WriteChangedRect(1, 2, 3, 4, payload);
    ChangedRect rect = { 7, 7, 7, 7 };
    EXPECT_FALSE(ReadChangedRect(0x7FFE, payload, sizeof payload, &rect));
    EXPECT_FALSE(ReadChangedRect(0, payload, sizeof payload, &rect));
    EXPECT_FALSE(ReadChangedRect(CopyDataChangedRect, payload, 7, &rect));
    EXPECT_FALSE(ReadChangedRect(CopyDataChangedRect, nullptr, 8, &rect));
    EXPECT_EQ(rect.left, 7);
    EXPECT_EQ(rect.bottom, 7);
}

}  // namespace

TEST(ControlMessages, CallViewerTextIsCheckedBeforeUse)
{
    struct CallCase {
        uint32 dwData;
        std::string text;
        bool accepted;
        const char* host;
        uint16 port;
    };
    const CallCase cases[] = {
        {CopyDataCallViewer, "viewer", true, "viewer", 5500},
        {CopyDataCallViewer, "127.0.0.1:5901", true, "127.0.0.1", 5901},
        {CopyDataChangedRect, "viewer", false, "", 0},
        {CopyDataCallViewer, "", false, "", 0},
        {CopyDataCallViewer, std::string("vie\0wer", 7), false, "", 0},
        {CopyDataCallViewer, "viewer:99999", false, "", 0},
        {CopyDataCallViewer, std::string(CallViewerTextMax + 1, 'a'), false, "", 0},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        ViewerAddress address = {};
        bool accepted = ReadCallViewer(c.dwData, reinterpret_cast<const uint8*>(c.text.data()),
                                       static_cast<uint32>(c.text.size()), &address);
        EXPECT_EQ(accepted, c.accepted);
        if (accepted) {
            EXPECT_STREQ(address.host, c.host);
            EXPECT_EQ(address.port, c.port);
        }
    }
}
