#include "net/ForwardingStream.h"

void ForwardingStream::PeerText(char out[16]) const
{
    const AddressText address = inner->PeerAddressText();
    int32 i = 0;
    for (; i < 15 && address.text[i] != L'\0'; ++i) {
        out[i] = static_cast<char>(address.text[i]);
    }
    out[i] = '\0';
}

void ForwardingStream::DestroyInner()
{
    delete inner;
    inner = 0;
}
