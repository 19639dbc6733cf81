// Without -n the device names its desktop after HKEY_LOCAL_MACHINE\Ident\Name, and keeps the
// fixed name where there is none.
#include <gtest/gtest.h>

#include <windows.h>

#include "rfb/DesktopName.h"
#include "server/ServerOptions.h"

namespace {

void SetIdentName(const wchar_t* value)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Ident", 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0),
              ERROR_SUCCESS);
    if (value != 0) {
        const DWORD bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t));
        EXPECT_EQ(RegSetValueExW(key, L"Name", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(value), bytes),
                  ERROR_SUCCESS);
    } else {
        RegDeleteValueW(key, L"Name");
    }
    RegCloseKey(key);
}

}  // namespace

TEST(DesktopName, WithoutOptionTheDevicesIdentName)
{
    char name[DesktopNameMax + 1];
    SetIdentName(L"Panel-17 \x00E4\x20AC");
    ChooseDesktopName("", name, sizeof name);
    EXPECT_STREQ(name, "Panel-17 \xE4?");
    ChooseDesktopName("Hall", name, sizeof name);
    EXPECT_STREQ(name, "Hall");

    SetIdentName(0);
    ChooseDesktopName("", name, sizeof name);
    EXPECT_STREQ(name, "ZYRK");
}
