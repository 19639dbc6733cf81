#ifndef VTS_FUZZ_ADMISSIONSERVER_H
#define VTS_FUZZ_ADMISSIONSERVER_H

// A server without a listening port, for the targets that play a viewer: the real pending table
// (handshake and admission) with its registry and a change watcher over the host's virtual
// screen. Each viewer comes in as the server end of a loopback connection handed over with
// Serve; admitted connections run their message loops on their own threads and leave through
// the registry, as in the server.
#include <memory>

#include "FuzzSupport.h"
#include "screen/ChangeWatcher.h"
#include "screen/ScreenGrabber.h"
#include "server/ClientRegistry.h"
#include "server/PendingConnections.h"
#include "server/ServerOptions.h"
#include "support/PassThroughTls.h"

namespace fuzzsupport {

class AdmissionServer {
public:
    explicit AdmissionServer(bool force8Bit) : grabber(force8Bit), watcher(&grabber)
    {
        watcher.StartLooking();
        PendingSetup setup;
        setup.options = &options;
        setup.registry = &registry;
        setup.watcher = &watcher;
        setup.tls = &tls;
        setup.rfbPort = -1;
        table.reset(new PendingConnections(setup));
        FUZZ_CHECK(table->OpenPorts(), "the pending table cannot start");
        table->Start();
    }

    ScreenGrabber& Grabber() { return grabber; }
    // Read by the table at each admission (rfbProtocol when a stream is placed): change them
    // only while nothing is pending or admitted.
    ServerOptions& Options() { return options; }

    // A new viewer: *viewer is its end of a loopback connection whose other end the table now
    // serves.
    void Connect(LoopbackListener* listener, SocketHandle* viewer)
    {
        TcpSocket* serverSide;
        FUZZ_CHECK(listener->Connect(viewer, &serverSide), "no loopback connection (errno %d)",
                   errno);
        before = table->CurrentTotals();
        FUZZ_CHECK(table->Serve(serverSide), "the pending table refused a stream");
    }

    // Once the viewer has seen its connection close: nothing is left pending, the connection
    // (if admitted) has left the registry within timeoutMs, and the table placed the viewer
    // once and either admitted or closed it. Whether it was admitted.
    bool Settle(int timeoutMs)
    {
        FUZZ_CHECK(registry.WaitUntilEmpty(static_cast<uint32>(timeoutMs)),
                   "the connection did not leave the registry");
        FUZZ_CHECK(table->PendingCount() == 0, "%u connections still pending",
                   table->PendingCount());
        const PendingConnections::Totals after = table->CurrentTotals();
        const uint32 admitted = after.admitted - before.admitted;
        const uint32 closed = after.closed - before.closed;
        FUZZ_CHECK(after.placed - before.placed == 1 && admitted + closed == 1,
                   "placed %u, admitted %u, closed %u", after.placed - before.placed, admitted,
                   closed);
        return admitted == 1;
    }

private:
    ScreenGrabber grabber;
    ChangeWatcher watcher;  // declared after the grabber it looks at
    ServerOptions options;
    // VeNCrypt's TLS step, with the viewer's bytes passed through after its "hello".
    testsupport::PassThroughTlsLayer tls;
    ClientRegistry registry;
    std::unique_ptr<PendingConnections> table;
    PendingConnections::Totals before{};
};

}  // namespace fuzzsupport

#endif
