#include "server/RunServer.h"

#include "server/Server.h"

bool RunServer(ServerOptions* options, ServerFrontEnd* frontEnd)
{
    Server server(options);
    frontEnd->Attach(&server);
    server.Start();
    frontEnd->Run();
    server.RequestStop();
    frontEnd->Detach();
    return server.Shutdown();
}
