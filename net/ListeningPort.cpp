#include "net/ListeningPort.h"

#include "platform/Settings.h"

namespace {

const int32 DefaultPort = 5900;

}  // namespace

int32 ListeningPort()
{
    char setting[16];
    return ListeningPortFrom(GetSetting("VTS_PORT", setting, sizeof(setting)) ? setting : 0);
}

int32 ListeningPortFrom(const char* setting)
{
    if (setting == 0 || setting[0] == '\0') {
        return DefaultPort;
    }
    int32 port = 0;
    for (const char* digit = setting; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') {
            return DefaultPort;
        }
        port = port * 10 + (*digit - '0');
        if (port > 65535) {
            return DefaultPort;
        }
    }
    return port == 0 ? DefaultPort : port;
}
