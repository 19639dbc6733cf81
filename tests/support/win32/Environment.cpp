#include "support/Environment.h"

#include <windows.h>

namespace testsupport {

std::optional<std::string> GetEnvironment(const char* name)
{
    char value[4096];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    if (length == 0 || length >= sizeof(value)) {
        return std::nullopt;
    }
    return std::string(value, length);
}

void SetEnvironment(const char* name, const std::optional<std::string>& value)
{
    SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
}

}  // namespace testsupport
