#include "platform/PasswordNotice.h"

#include <windows.h>
#include <objbase.h>

namespace {

// The device platform's component and the interface it is asked for.
const CLSID PasswordComponentClass = {
    0xF2AEEF88, 0x3563, 0x4E37, {0x86, 0xF0, 0xBB, 0x94, 0xEB, 0x7C, 0x69, 0x1F}};
const IID PasswordComponentInterface = {
    0xF7045CED, 0x7D5B, 0x40E6, {0x82, 0x08, 0xA9, 0x3A, 0x67, 0x68, 0xFF, 0x0C}};

// Only the first method after IUnknown's is called, without arguments.
struct PasswordComponent : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE PasswordWritten() = 0;
};

} // namespace

void NotifyPasswordWritten()
{
    PasswordComponent* component = 0;
    HRESULT result = CoCreateInstance(PasswordComponentClass, NULL, CLSCTX_INPROC_SERVER,
                                      PasswordComponentInterface,
                                      reinterpret_cast<void**>(&component));
    if (FAILED(result) || component == 0)
        return;
    component->PasswordWritten();
    component->Release();
}
