#include "ui/VersionInfo.h"

#include <gtest/gtest.h>

#include <string>

// The test program carries no version resource: Read fails and the numbers stay as they were.
TEST(VersionResource, ModuleWithoutResource)
{
    VersionInfo info;
    EXPECT_FALSE(info.Read());
    EXPECT_EQ(std::wstring(info.Format()), L"0.0.0");

    VersionResource resource;
    EXPECT_FALSE(resource.Load(0));
    EXPECT_EQ(resource.TranslationCount(), 0u);
    EXPECT_EQ(resource.FileVersion(0), nullptr);
}
