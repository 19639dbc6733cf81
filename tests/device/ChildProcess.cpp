#include "ChildProcess.h"

#include <vector>

namespace devicetest {

namespace {

// The test's environment block with extra entries added or replaced, sorted as Windows wants.
std::vector<wchar_t> EnvironmentBlock(const std::map<std::wstring, std::wstring>& extra)
{
    std::map<std::wstring, std::wstring> entries;
    wchar_t* current = GetEnvironmentStringsW();
    for (const wchar_t* p = current; *p != L'\0'; p += wcslen(p) + 1) {
        std::wstring entry(p);
        size_t equals = entry.find(L'=', 1);
        if (equals != std::wstring::npos)
            entries[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    FreeEnvironmentStringsW(current);
    for (const auto& [name, value] : extra)
        entries[name] = value;
    std::vector<wchar_t> block;
    for (const auto& [name, value] : entries) {
        std::wstring entry = name + L"=" + value;
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

}  // namespace

std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

std::wstring HostPath(const std::string& unixPath)
{
    std::wstring path = L"Z:" + Widen(unixPath);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

ChildProcess::ChildProcess(const std::wstring& commandLine,
                           const std::map<std::wstring, std::wstring>& environment,
                           const std::wstring& currentDirectory, const std::string& input)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outputWrite = nullptr;
    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    if (!CreatePipe(&outputRead, &outputWrite, &inherit, 0) ||
        !CreatePipe(&inputRead, &inputWrite, &inherit, 0))
        return;
    SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = outputWrite;
    startup.hStdError = outputWrite;
    PROCESS_INFORMATION info{};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    std::vector<wchar_t> block = EnvironmentBlock(environment);
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       block.data(), currentDirectory.empty() ? nullptr : currentDirectory.c_str(),
                       &startup, &info)) {
        process = info.hProcess;
        pid = info.dwProcessId;
        CloseHandle(info.hThread);
    }
    CloseHandle(outputWrite);
    CloseHandle(inputRead);
    DWORD written = 0;
    if (!input.empty())
        WriteFile(inputWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    CloseHandle(inputWrite);
    reader = std::thread([this] { Collect(); });
}

ChildProcess::~ChildProcess()
{
    Kill();
    stopping = true;
    if (reader.joinable())
        reader.join();
    if (outputRead != nullptr)
        CloseHandle(outputRead);
    if (process != nullptr)
        CloseHandle(process);
}

void ChildProcess::Collect()
{
    // Polled rather than blocking: a program the child started may hold the write end on,
    // and the destructor must be able to stop the reader all the same.
    char block[4096];
    while (!stopping) {
        DWORD available = 0;
        if (!PeekNamedPipe(outputRead, nullptr, 0, nullptr, &available, nullptr))
            return;  // every writer has gone
        if (available == 0) {
            Sleep(10);
            continue;
        }
        DWORD n = 0;
        if (!ReadFile(outputRead, block, sizeof block, &n, nullptr) || n == 0)
            return;
        std::lock_guard<std::mutex> hold(lock);
        output.append(block, n);
    }
}

bool ChildProcess::Running() const
{
    return process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    if (process == nullptr || WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

void ChildProcess::Kill()
{
    if (Running()) {
        TerminateProcess(process, 255);
        WaitForSingleObject(process, 5000);
    }
}

std::string ChildProcess::Output() const
{
    std::lock_guard<std::mutex> hold(lock);
    return output;
}

ChildResult RunChild(const std::wstring& commandLine,
                     const std::map<std::wstring, std::wstring>& environment,
                     const std::string& input, std::chrono::milliseconds timeout,
                     const std::wstring& currentDirectory)
{
    ChildProcess child(commandLine, environment, currentDirectory, input);
    ChildResult result;
    result.exitCode = child.Wait(timeout);
    child.Kill();
    // The reader polls; let it take what the child wrote last.
    Sleep(60);
    result.output = child.Output();
    return result;
}

bool StartHostProgram(const std::wstring& commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return false;
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    if (info.hThread != nullptr) CloseHandle(info.hThread);
    return true;
}

}  // namespace devicetest
