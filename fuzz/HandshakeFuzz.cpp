// A real ClientConnection's handshake over loopback, the input as the viewer's side: its version
// text, the response to the challenge when a password is stored (the input's bytes, or the
// right answer), ClientInit and whatever follows. Every read the handshake makes is satisfied:
// the socket layer waits out its whole time limit (5 s, 1.5 s) for a peer that has closed,
// so a short input is completed with zero bytes instead. What the server sends is checked
// byte by byte against the protocol.
//
// Input: flags, the stored value to use, then the viewer's bytes. The stored values live in
// folders of their own, written once (the store syncs every write to disk), and VTS_HOME
// picks one per input. With the "split" flag the viewer writes each message in two pieces
// while the handshake runs on a helper thread; each split costs the server a 5 ms pause.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "auth/PasswordStore.h"
#include "auth/VncAuth.h"
#include "platform/Store.h"
#include "rfb/ClientConnection.h"
#include "rfb/ClientOwner.h"
#include "screen/ChangeWatcher.h"
#include "screen/ScreenGrabber.h"
#include "support/ReferenceDes.h"

using namespace fuzzsupport;

namespace {

enum {
    FlagRfbProtocol = 1,
    FlagRightResponse = 4,
    FlagSplit = 8,
    FlagForce8Bit = 16,
    FlagNoBuffer = 32
};

// What the store holds in each folder: nothing, passwords of 1 to 8 characters (one longer,
// which only counts up to 8; one of 8-bit characters), values of odd sizes that no password
// dialog writes, and values that are there but cannot be used, which keep every viewer out.
struct StoredValue {
    const char* password;  // null: raw bytes instead
    uint8_t raw[16];
    uint32_t rawSize;
    uint32_t rawType;
};

const StoredValue StoredValues[] = {
    {"", {}, 0, StoreTypeBinary},
    {"a", {}, 0, StoreTypeBinary},
    {"secret12", {}, 0, StoreTypeBinary},
    {"longer than eight", {}, 0, StoreTypeBinary},
    {"\xff\x80\x01z", {}, 0, StoreTypeBinary},
    {nullptr, {1, 2, 3}, 3, StoreTypeBinary},
    {nullptr, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}, 16, StoreTypeBinary},
    {nullptr, {'s', 'e', 'c', 'r', 'e', 't', 0, 0}, 8, StoreTypeString},
};
const size_t StoredValueCount = sizeof StoredValues / sizeof StoredValues[0];

// Read timeout on the viewer's side: far longer than any correct answer takes.
const int32 ViewerWaitMs = 5000;

// The listener's role: a handshake that fails is discarded, one that succeeds is not started
// here, so nothing is ever handed back.
class NoOwner : public ClientOwner {
public:
    virtual void RemoveClient(ClientConnection*) { FUZZ_CHECK(false, "unexpected RemoveClient"); }
};

struct Fixture {
    Fixture() : grabber16(false), grabber8(true), watcher16(&grabber16), watcher8(&grabber8)
    {
        for (size_t i = 0; i < StoredValueCount; ++i) {
            homes.push_back(PrivateHome() + "/store" + std::to_string(i));
            std::filesystem::create_directories(homes.back());
            testsupport::SetEnvironment("VTS_HOME", homes.back());
            const StoredValue& v = StoredValues[i];
            if (v.password == nullptr && v.rawType != StoreTypeBinary) {
                StoreKey key;
                StoreDisposition disposition;
                FUZZ_CHECK(key.Create(L"SOFTWARE\\Tessaro\\VTS", StoreAllAccess, &disposition) &&
                               key.SetValue(L"pwd", v.rawType, v.raw, v.rawSize),
                           "cannot store value %zu", i);
            } else if (v.password == nullptr) {
                PasswordStore::WriteValue(v.raw, v.rawSize);
            } else if (v.password[0] == '\0') {
                PasswordStore::WriteValue(nullptr, 0);
            } else {
                uint8 obscured[ObscuredPasswordSize];
                ObscurePassword(obscured, v.password);
                PasswordStore::WriteValue(obscured, sizeof obscured);
            }
            // What a viewer must answer with: the password as the server reads it back.
            char plain[9];
            const char* refusal = nullptr;
            PasswordStore::ReadPassword(plain, sizeof plain, &refusal);
            passwords.push_back(plain);
            refused.push_back(refusal != nullptr);
        }
    }
    ScreenGrabber grabber16;
    ScreenGrabber grabber8;
    // The handshake never looks at the screen: the watchers' threads are not started.
    ChangeWatcher watcher16;
    ChangeWatcher watcher8;
    LoopbackListener listener;
    NoOwner owner;
    std::vector<std::string> homes;
    std::vector<std::string> passwords;
    std::vector<bool> refused;  // viewers are closed after the version exchange
};

Fixture* TheFixture()
{
    static Fixture* fixture = new Fixture();
    return fixture;
}

std::vector<uint8_t> ExpectedServerInit(const ScreenGrabber& grabber)
{
    ServerInitHeader header;
    grabber.GetServerInit(&header);
    std::vector<uint8_t> wire(28);
    wire[0] = static_cast<uint8_t>(grabber.Width() >> 8);
    wire[1] = static_cast<uint8_t>(grabber.Width());
    wire[2] = static_cast<uint8_t>(grabber.Height() >> 8);
    wire[3] = static_cast<uint8_t>(grabber.Height());
    WritePixelFormat(header.format, &wire[4]);
    wire[23] = 4;
    std::memcpy(&wire[24], "ZYRK", 4);
    return wire;
}

// Writes bytes whole, or in two pieces split where the input says.
void Send(SocketHandle viewer, const std::vector<uint8_t>& bytes, bool split, InputReader* in)
{
    const size_t first = split && bytes.size() > 1 ? 1 + in->Below(bytes.size() - 1) : bytes.size();
    SendRaw(viewer, bytes.data(), first);
    SendRaw(viewer, bytes.data() + first, bytes.size() - first);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpHostEnvironment();
    TheFixture();
    InstallAllocationCounter();
    return 0;
}

namespace {

void RunHandshake(const uint8_t* data, size_t size)
{
    Fixture* f = TheFixture();
    InputReader in(data, size);
    const uint8_t flags = in.U8();
    const bool rfbProtocol = flags & FlagRfbProtocol;
    const bool split = flags & FlagSplit;
    const size_t store = in.Below(StoredValueCount);
    testsupport::SetEnvironment("VTS_HOME", f->homes[store]);
    const std::string& password = f->passwords[store];
    const bool refused = f->refused[store];
    const bool authenticate = !password.empty();
    const bool rightResponse = authenticate && (flags & FlagRightResponse);
    const bool threaded = split || rightResponse;

    // The viewer's bytes, completed to what the handshake reads.
    std::vector<uint8_t> version = in.Bytes(12);
    version.resize(12);
    std::vector<uint8_t> response;
    if (authenticate && !rightResponse) {
        response = in.Bytes(16);
        response.resize(16);
    }
    std::vector<uint8_t> rest = in.Bytes(1 + in.Below(64));
    if (rest.empty()) {
        rest.push_back(0);
    }

    ScreenGrabber& grabber = (flags & FlagForce8Bit) ? f->grabber8 : f->grabber16;
    ChangeWatcher& watcher = (flags & FlagForce8Bit) ? f->watcher8 : f->watcher16;
    SocketHandle viewer;
    TcpSocket* serverSide;
    FUZZ_CHECK(f->listener.Connect(&viewer, &serverSide), "no loopback connection (errno %d)",
               errno);
    ClientConnection* connection = new ClientConnection(serverSide, &watcher, &f->owner);
    const bool haveBuffer = !(flags & FlagNoBuffer) && connection->CreateBuffer();

    bool accepted = false;
    std::thread handshake;
    if (threaded) {
        handshake = std::thread([&] { accepted = connection->Handshake(rfbProtocol); });
        Send(viewer, version, split, &in);
    } else {
        std::vector<uint8_t> all = version;
        all.insert(all.end(), response.begin(), response.end());
        all.insert(all.end(), rest.begin(), rest.end());
        SendRaw(viewer, all.data(), all.size());
        accepted = connection->Handshake(rfbProtocol);
    }

    // What the viewer must see, in order.
    bool expectAccepted = haveBuffer && !refused;
    uint8_t greeting[12] = {};
    if (haveBuffer) {
        FUZZ_CHECK(ReceiveRaw(viewer, greeting, 12, ViewerWaitMs), "no version text");
        const char* expected = rfbProtocol ? "RFB 003.003\n" : "VTP 001.001\n";
        FUZZ_CHECK(std::memcmp(greeting, expected, 12) == 0, "version text \"%.12s\"", greeting);
    }
    if (haveBuffer && !refused) {
        uint8_t security[4];
        FUZZ_CHECK(ReceiveRaw(viewer, security, 4, ViewerWaitMs), "no security type");
        FUZZ_CHECK(BigEndian32(security) == (authenticate ? 2u : 1u), "security type %u",
                   BigEndian32(security));
        if (authenticate) {
            std::array<uint8_t, 16> challenge;
            FUZZ_CHECK(ReceiveRaw(viewer, challenge.data(), 16, ViewerWaitMs), "no challenge");
            const std::array<uint8_t, 16> right =
                testsupport::ReferenceVncResponse(challenge, password);
            if (rightResponse) {
                response.assign(right.begin(), right.end());
            }
            if (threaded) {
                Send(viewer, response, split, &in);
                Send(viewer, rest, split, &in);
            }
            const bool match = std::memcmp(response.data(), right.data(), 16) == 0;
            uint8_t result[4];
            FUZZ_CHECK(ReceiveRaw(viewer, result, 4, ViewerWaitMs), "no security result");
            FUZZ_CHECK(BigEndian32(result) == (match ? 0u : 1u), "security result %u for a %s "
                       "response", BigEndian32(result), match ? "right" : "wrong");
            expectAccepted = match;
        } else if (threaded) {
            Send(viewer, rest, split, &in);
        }
    }
    if (expectAccepted) {
        const std::vector<uint8_t> want = ExpectedServerInit(grabber);
        uint8_t init[28];
        FUZZ_CHECK(ReceiveRaw(viewer, init, 28, ViewerWaitMs), "no ServerInit");
        FUZZ_CHECK(std::memcmp(init, want.data(), 28) == 0, "ServerInit differs");
    }
    if (handshake.joinable()) {
        handshake.join();
    }
    FUZZ_CHECK(accepted == expectAccepted, "handshake result %d, expected %d", accepted,
               expectAccepted);

    // Nothing more may come before the connection closes: the listener discards it (or, after
    // a good handshake, would start it; here it is discarded as well).
    delete connection;
    std::vector<uint8_t> trailing;
    FUZZ_CHECK(DrainUntilClosed(viewer, &trailing, ViewerWaitMs), "connection not closed");
    FUZZ_CHECK(trailing.empty(), "%zu unexpected bytes after the handshake", trailing.size());
    SocketClose(viewer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const long heldBefore = OutstandingAllocations().load();
    RunHandshake(data, size);
    // The connection's thread, cancelled by the delete, lets go of its record on its own time.
    SettleAllocations(heldBefore, 50);
    return 0;
}
