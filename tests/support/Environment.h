#ifndef VTS_TESTS_SUPPORT_ENVIRONMENT_H
#define VTS_TESTS_SUPPORT_ENVIRONMENT_H

// Reads, sets and removes variables of the test process's own environment, where the product's
// settings reader looks (the Win32 environment block under Wine).
#include <optional>
#include <string>

namespace testsupport {

std::optional<std::string> GetEnvironment(const char* name);
// nullopt removes the variable.
void SetEnvironment(const char* name, const std::optional<std::string>& value);

// Sets a variable for one scope and restores the earlier state afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value)
        : name(name), earlier(GetEnvironment(name))
    {
        SetEnvironment(name, value);
    }
    ~ScopedEnvironment() { SetEnvironment(name.c_str(), earlier); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name;
    std::optional<std::string> earlier;
};

}  // namespace testsupport

#endif
