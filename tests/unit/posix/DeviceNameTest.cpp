// Without -n the host build names its desktop after the host.
#include <gtest/gtest.h>

#include <unistd.h>

#include "rfb/DesktopName.h"
#include "server/ServerOptions.h"

TEST(DesktopName, WithoutOptionTheHostName)
{
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    char name[DesktopNameMax + 1];
    ChooseDesktopName("", name, sizeof name);
    EXPECT_STREQ(name, host);
    ChooseDesktopName(0, name, sizeof name);
    EXPECT_STREQ(name, host);
}
