#include "support/Environment.h"

#include <stdlib.h>

namespace testsupport {

std::optional<std::string> GetEnvironment(const char* name)
{
    const char* value = getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

void SetEnvironment(const char* name, const std::optional<std::string>& value)
{
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace testsupport
