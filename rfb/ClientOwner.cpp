#include "rfb/ClientOwner.h"

#include "rfb/ClientConnection.h"

bool ClientOwner::HoldOff(ClientConnection*)
{
    return true;
}

bool ClientOwner::AdmitClient(ClientConnection*)
{
    return true;
}

void ClientOwner::DiscardClient(ClientConnection* connection)
{
    delete connection;
}
