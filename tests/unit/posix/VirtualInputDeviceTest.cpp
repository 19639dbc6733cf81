#include "input/KeyInjector.h"
#include "input/PointerInjector.h"
#include "platform/Input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<std::string> Lines;

// Points VTS_INPUT_LOG at a fresh file for one test and puts the old value back after.
class VirtualInputDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("VTS_INPUT_LOG");
        hadOld = old != nullptr;
        if (hadOld) {
            oldValue = old;
        }
        char name[] = "/tmp/vts-input-log-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        unlink(name);
        path = name;
        setenv("VTS_INPUT_LOG", path.c_str(), 1);
    }

    void TearDown() override
    {
        if (hadOld) {
            setenv("VTS_INPUT_LOG", oldValue.c_str(), 1);
        } else {
            unsetenv("VTS_INPUT_LOG");
        }
        unlink(path.c_str());
    }

    Lines Read() const
    {
        Lines lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    static bool Down(int32 vk) { return (InputGetKeyState(vk) & InputKeyStateDown) != 0; }

    std::string path;
    bool hadOld = false;
    std::string oldValue;
};

}

TEST_F(VirtualInputDeviceTest, LogsEachEventAsOneLine)
{
    InputKeybdEvent(0x41, static_cast<uint8>(InputMapVirtualKey(0x41, InputMapVirtualKeyToScanCode)), 0, 0);
    EXPECT_TRUE(Down(0x41));
    InputKeybdEvent(0x41, 0x1e, InputKeyEventKeyUp, 0);
    EXPECT_FALSE(Down(0x41));
    InputMouseEvent(0x8001, 32767, 32767, 0, 0);
    InputKeybdEvent(0xA0, 0x2a, 0, 0);
    InputKeybdEvent(0xA0, 0x2a, InputKeyEventKeyUp, 0);
    InputMouseEvent(0x8014, 0, 65535, 0, 0);
    EXPECT_EQ((Lines{"key vk=0x41 scan=0x1e down", "key vk=0x41 scan=0x1e up",
                     "mouse flags=0x8001 x=32767 y=32767", "key vk=0xa0 scan=0x2a down",
                     "key vk=0xa0 scan=0x2a up", "mouse flags=0x8014 x=0 y=65535"}),
              Read());

    // The log holds what viewers typed: its owner's alone.
    struct stat info;
    ASSERT_EQ(0, stat(path.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u);
}

// What viewers type never lands in a file reached through a link or in another user's file,
// and a name that is no plain file does not hold up the event.
TEST_F(VirtualInputDeviceTest, LinksAndFilesOfOthersAreNotWritten)
{
    const std::string target = path + ".target";
    struct Case {
        const char* name;
        bool targetExists;
        std::function<int()> make;
        bool needsRoot;  // gives the file away to another user
    };
    const Case cases[] = {
        {"link to a file", true, [&] { return symlink(target.c_str(), path.c_str()); }, false},
        {"link to nothing yet", false, [&] { return symlink(target.c_str(), path.c_str()); },
         false},
        {"file of another user", false, [&] {
             std::ofstream(path) << "";
             return chown(path.c_str(), 65534, 65534);
         }, true},
        {"fifo", false, [&] { return mkfifo(path.c_str(), 0600); }, false},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            skipped += std::string(" \"") + c.name + "\"";
            continue;
        }
        unlink(path.c_str());
        unlink(target.c_str());
        if (c.targetExists) {
            std::ofstream(target) << "";
        }
        ASSERT_EQ(0, c.make());
        InputKeybdEvent(0x41, 0x1e, 0, 0);
        InputKeybdEvent(0x41, 0x1e, InputKeyEventKeyUp, 0);
        struct stat info;
        EXPECT_EQ(c.targetExists, stat(target.c_str(), &info) == 0 && info.st_size == 0);
        ASSERT_EQ(0, lstat(path.c_str(), &info));
        EXPECT_FALSE(S_ISREG(info.st_mode) && info.st_size > 0);
    }
    unlink(target.c_str());
    if (!skipped.empty())
        GTEST_SKIP() << "needs root to give a file to another user:" << skipped;
}

TEST_F(VirtualInputDeviceTest, NothingIsWrittenWithoutTheVariable)
{
    unsetenv("VTS_INPUT_LOG");
    InputKeybdEvent(0x42, 0x30, 0, 0);
    InputKeybdEvent(0x42, 0x30, InputKeyEventKeyUp, 0);
    EXPECT_NE(0, access(path.c_str(), F_OK));
}

TEST_F(VirtualInputDeviceTest, GenericAndSidedModifiersShareState)
{
    InputKeybdEvent(0xA1, 0x36, 0, 0);  // right shift
    EXPECT_TRUE(Down(0x10));
    EXPECT_FALSE(Down(0xA0));
    InputKeybdEvent(0x10, 0x36, InputKeyEventKeyUp, 0);  // generic shift with the right key's code
    EXPECT_FALSE(Down(0x10));

    InputKeybdEvent(0x10, 0x2a, 0, 0);
    EXPECT_TRUE(Down(0xA0));
    InputKeybdEvent(0xA0, 0x2a, InputKeyEventKeyUp, 0);
    EXPECT_FALSE(Down(0x10));

    InputKeybdEvent(0x11, 0x1d, 0, 0);
    EXPECT_TRUE(Down(0xA2));
    EXPECT_TRUE(Down(0x11));
    InputKeybdEvent(0x11, 0x1d, InputKeyEventKeyUp, 0);
    EXPECT_FALSE(Down(0x11));
    EXPECT_FALSE(Down(0x12));
    EXPECT_FALSE(Down(-1));
    EXPECT_FALSE(Down(0x100));
}

TEST_F(VirtualInputDeviceTest, ScanCodesAreThePcSet)
{
    struct Case {
        uint32 vk;
        uint32 scan;
    } cases[] = {
        {0x08, 0x0e}, {0x0D, 0x1c}, {0x10, 0x2a}, {0x11, 0x1d}, {0x12, 0x38}, {0x1B, 0x01},
        {0x20, 0x39}, {0x25, 0x4b}, {0x2E, 0x53}, {0x30, 0x0b}, {0x31, 0x02}, {0x41, 0x1e},
        {0x51, 0x10}, {0x5A, 0x2c}, {0x60, 0x52}, {0x70, 0x3b}, {0x79, 0x44}, {0x7B, 0x58},
        {0xA1, 0x36}, {0xA5, 0x38}, {0xBA, 0x27}, {0xC0, 0x29}, {0xDE, 0x28}, {0xFF, 0x00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.scan, InputMapVirtualKey(c.vk, InputMapVirtualKeyToScanCode)) << std::hex << c.vk;
    }
    EXPECT_EQ(0u, InputMapVirtualKey(0x41, 1));
}

TEST_F(VirtualInputDeviceTest, InjectorsReachTheDevice)
{
    KeyInjector keys;
    PointerInjector pointer;
    keys.KeyEvent(0x41, true);  // "A": Shift around the key
    pointer.PointerEvent(PointerInjector::ScaleToAbsolute(400, 800),
                         PointerInjector::ScaleToAbsolute(240, 480), 1);
    keys.ReleaseAll();
    pointer.ReleaseButtons();
    EXPECT_FALSE(Down(0x41));
    EXPECT_FALSE(Down(0x10));
    EXPECT_EQ((Lines{"char U+0041", "key vk=0x10 scan=0x2a down", "key vk=0x41 scan=0x1e down",
                     "key vk=0x10 scan=0x2a up", "mouse flags=0x8003 x=32808 y=32836",
                     "key vk=0x41 scan=0x1e up", "mouse flags=0x8004 x=32808 y=32836"}),
              Read());
}
