#include "support/ClientConnectionHarness.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "auth/PasswordStore.h"
#include "auth/VncAuth.h"
#include "platform/DebugLogSettings.h"
#include "platform/Socket.h"
#include "support/Environment.h"
#include "support/LoopbackPair.h"

namespace testsupport {

void ClientConnectionHarness::Registry::RemoveClient(ClientConnection* connection)
{
    // Counted first: once the base has removed it, a waiting harness may destroy this object.
    ++removals;
    ClientRegistry::RemoveClient(connection);
}

ClientConnectionHarness::ClientConnectionHarness(bool force8Bit)
    : ownGrabber(new ScreenGrabber(force8Bit)), ownWatcher(new ChangeWatcher(ownGrabber.get())),
      watcher(ownWatcher.get())
{
    watcher->WatchCursor(&ownCursor);
    watcher->StartLooking();
    EnsureSocketLibrary();
}

ClientConnectionHarness::ClientConnectionHarness(ChangeWatcher* shared, CursorSource* sharedCursor)
    : cursor(sharedCursor), watcher(shared)
{
    EnsureSocketLibrary();
}

ClientConnectionHarness::~ClientConnectionHarness()
{
    if (table) {
        table->RequestStop();
        table->Wait(WaitForever);
    }
    registry.StopAll();
    registry.WaitUntilEmpty(10000);
    table.reset();
}

void ClientConnectionHarness::UseThrottle(AuthThrottle* useThrottle)
{
    throttle = useThrottle;
    if (table) {
        table->RequestStop();
        table->Wait(WaitForever);
        table.reset();
    }
}

void ClientConnectionHarness::UseSecurity(GuessPacer* usePacer, AccessQuestions* useQuestions,
                                          TlsLayer* useTls)
{
    pacer = usePacer;
    questions = useQuestions;
    tls = useTls;
    UseThrottle(throttle);
}

void ClientConnectionHarness::StartTable()
{
    PendingSetup setup;
    setup.options = &options;
    setup.registry = &registry;
    setup.watcher = watcher;
    setup.throttle = throttle;
    setup.pacer = pacer;
    setup.questions = questions;
    setup.tls = tls;
    setup.cursor = cursor;
    setup.rfbPort = 0;
    table.reset(new PendingConnections(setup));
    table->OpenPorts();
    table->Start();
}

bool ClientConnectionHarness::Accept(RfbTestClient* client, bool rfbProtocol)
{
    options.rfbProtocol = rfbProtocol;
    if (!table) {
        StartTable();
    }
    before = table->CurrentTotals();
    removalsBefore = registry.removals;
    return table->RfbPort() != 0 && client->Connect(table->RfbPort());
}

bool ClientConnectionHarness::WaitAdmitted(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        const PendingConnections::Totals now = table->CurrentTotals();
        if (now.admitted != before.admitted || registry.Live() > 0 ||
            registry.removals != removalsBefore) {
            wasAdmitted = true;
            return true;
        }
        if (now.closed != before.closed) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

int ClientConnectionHarness::TablePort()
{
    if (!table) {
        StartTable();
    }
    return table->RfbPort();
}

bool ClientConnectionHarness::AcceptAt(RfbTestClient* client, int port)
{
    options.rfbProtocol = false;
    if (!table) {
        StartTable();
    }
    before = table->CurrentTotals();
    removalsBefore = registry.removals;
    return port != 0 && client->Connect(port);
}

bool ClientConnectionHarness::Connect(RfbTestClient* client, const std::string& password,
                                      const std::function<void(ServerOptions&)>& configure)
{
    if (configure) {
        configure(options);
    }
    if (!Accept(client)) {
        return false;
    }
    const bool viewerReady = client->Handshake(password);
    return WaitAdmitted() && viewerReady;
}

bool ClientConnectionHarness::WithConnection(const std::function<void(ClientConnection&)>& action)
{
    ScopedLock hold(registry.Lock());
    if (registry.Count() == 0) {
        return false;
    }
    action(*registry.At(0));
    return true;
}

bool ClientConnectionHarness::WaitRemoved(int timeoutMs)
{
    if (registry.Live() > 0 || (table && table->CurrentTotals().admitted != before.admitted)) {
        wasAdmitted = true;
    }
    return wasAdmitted && registry.WaitUntilEmpty(static_cast<uint32>(timeoutMs));
}

bool ClientConnectionHarness::Removed()
{
    if (registry.Live() > 0) {
        wasAdmitted = true;
        return false;
    }
    return wasAdmitted || (table && table->CurrentTotals().admitted != before.admitted);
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

namespace {

void StorePassword(const std::string& password, PasswordKind kind)
{
    static PrivateHome home;
    SetEnvironment("VTS_HOME", home.path);
    if (password.empty()) {
        PasswordStore::WriteValue(nullptr, 0, kind);
    } else {
        uint8 obscured[ObscuredPasswordSize];
        ObscurePassword(obscured, password.c_str());
        PasswordStore::WriteValue(obscured, sizeof obscured, kind);
    }
}

}  // namespace

void SetStoredPassword(const std::string& password)
{
    StorePassword(password, FullAccessPassword);
}

void SetStoredViewPassword(const std::string& password)
{
    StorePassword(password, ViewOnlyPassword);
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
