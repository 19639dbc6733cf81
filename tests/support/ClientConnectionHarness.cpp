#include "support/ClientConnectionHarness.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "auth/PasswordStore.h"
#include "auth/VncAuth.h"
#include "platform/DebugLogSettings.h"
#include "platform/Socket.h"
#include "support/Environment.h"
#include "support/LoopbackPair.h"

namespace testsupport {

ClientConnectionHarness::ClientConnectionHarness(bool force8Bit)
    : ownGrabber(new ScreenGrabber(force8Bit)), ownWatcher(new ChangeWatcher(ownGrabber.get())),
      watcher(ownWatcher.get())
{
    watcher->StartLooking();
    EnsureSocketLibrary();
    listener.Listen(0);
}

ClientConnectionHarness::ClientConnectionHarness(ChangeWatcher* shared) : watcher(shared)
{
    EnsureSocketLibrary();
    listener.Listen(0);
}

ClientConnectionHarness::~ClientConnectionHarness()
{
    if (handshake.valid()) {
        handshake.wait();
    }
    bool wait = false;
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (connection != nullptr && started) {
            connection->running.Set(false);
            wait = true;
        }
    }
    if (wait) {
        WaitRemoved(5000);
    }
    Discard();
}

ClientConnection* ClientConnectionHarness::Accept(RfbTestClient* client, bool createBuffer)
{
    if (listener.LocalPort() == 0 || !client->Connect(listener.LocalPort())) {
        return nullptr;
    }
    TcpSocket* accepted = listener.Accept();
    if (accepted == nullptr) {
        return nullptr;
    }
    connection = new ClientConnection(accepted, watcher, this);
    if (createBuffer && !connection->CreateBuffer()) {
        Discard();
        return nullptr;
    }
    return connection;
}

void ClientConnectionHarness::BeginHandshake(bool rfbProtocol)
{
    ClientConnection* c = connection;
    handshake = std::async(std::launch::async, [c, rfbProtocol] { return c->Handshake(rfbProtocol); });
}

bool ClientConnectionHarness::EndHandshake()
{
    return handshake.valid() && handshake.get();
}

void ClientConnectionHarness::Start()
{
    std::lock_guard<std::mutex> hold(mutex);
    started = true;
    connection->Start();
}

bool ClientConnectionHarness::Connect(RfbTestClient* client, const std::string& password,
                                      const std::function<void(ClientConnection&)>& configure)
{
    if (Accept(client) == nullptr) {
        return false;
    }
    if (configure) {
        configure(*connection);
    }
    BeginHandshake();
    bool viewerReady = client->Handshake(password);
    if (!EndHandshake() || !viewerReady) {
        return false;
    }
    Start();
    return true;
}

void ClientConnectionHarness::Discard()
{
    std::lock_guard<std::mutex> hold(mutex);
    if (connection != nullptr && !started) {
        delete connection;
        connection = nullptr;
    }
}

bool ClientConnectionHarness::WithConnection(const std::function<void(ClientConnection&)>& action)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (connection == nullptr) {
        return false;
    }
    action(*connection);
    return true;
}

bool ClientConnectionHarness::WaitRemoved(int timeoutMs)
{
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return removed; });
}

bool ClientConnectionHarness::Removed()
{
    std::lock_guard<std::mutex> hold(mutex);
    return removed;
}

void ClientConnectionHarness::RemoveClient(ClientConnection* c)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (c == connection) {
        delete connection;
        connection = nullptr;
        removed = true;
    }
    changed.notify_all();
}

namespace {

std::string UniqueTempPath(const std::string& stem)
{
    static int serial = 0;
    return (std::filesystem::temp_directory_path() /
            (stem + "-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
             std::to_string(++serial)))
        .string();
}

// A store folder of this test process alone, removed when the process ends.
struct PrivateHome {
    PrivateHome() : path(UniqueTempPath("vts-connection-home"))
    {
        std::filesystem::create_directories(path);
    }
    ~PrivateHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

}  // namespace

void SetStoredPassword(const std::string& password)
{
    static PrivateHome home;
    SetEnvironment("VTS_HOME", home.path);
    if (password.empty()) {
        PasswordStore::WriteValue(nullptr, 0);
    } else {
        uint8 obscured[ObscuredPasswordSize];
        ObscurePassword(obscured, password.c_str());
        PasswordStore::WriteValue(obscured, sizeof obscured);
    }
}

CapturedLog::CapturedLog()
    : path(UniqueTempPath("vts-connection-log")),
      earlierLog(GetEnvironment("VTS_LOG")),
      earlierLevel(GetEnvironment("VTS_LOG_LEVEL"))
{
    SetEnvironment("VTS_LOG", path);
    SetEnvironment("VTS_LOG_LEVEL", std::string("9"));
    DebugLogReadSettings();
}

CapturedLog::~CapturedLog()
{
    SetEnvironment("VTS_LOG", earlierLog);
    SetEnvironment("VTS_LOG_LEVEL", earlierLevel);
    DebugLogReadSettings();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::string CapturedLog::Text() const
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace testsupport
