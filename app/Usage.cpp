#include "app/Usage.h"

#include "platform/BoundedFormat.h"
#include "platform/MessageBox.h"
#include "ui/VersionInfo.h"

// -8 and -l work but are not listed, and -h is listed although it is merely not an option.
const wchar_t UsageText[] =
    L"\nusage:\nvtswce.exe [options]\n\toptions:\n\t-h\tprint this help.\n"
    L"\t-I\tinstall to \\windows and start\n\t-i\tignore client input\n"
    L"\t-k\tignore client keyboard\n\t-d=n\tdisconnect after n seconds\n"
    L"\t-v\tuse vnc rfb protocol\n\t-m=n\tsupport max. connection\n"
    L"\t-x\tdrop oldest connection if max. exceeded\n"
    L"\t-c=host[:port]\tconnect to a listening viewer, retry until stopped\n"
    L"\t-id=n\tidentify as n to a repeater\n"
    L"\t-w=n\talso serve browsers (WebSocket) on port n\n"
    L"\t-web=dir\tserve the files in dir (noVNC) on the -w port\n"
    L"\t-z\tno zrle encoding (fast lan, slow cpu)\n"
    L"\t-tls\tencrypt (VeNCrypt X.509, wss://); -tls=optional also plain\n"
    L"\t-q\task the local user to accept each viewer\n"
    L"\t-n=name\tdesktop name (default: the device name)\n"
    L"\t-p=dot|arrow|none\tpointer shown where the system has none";

void FormatUsageCaption(const VersionInfo& version, wchar_t* caption, uint32 size)
{
    FormatBoundedWide(caption, size, L"vtswce %d.%d.%d", version.major, version.minor, version.build);
}

void ShowUsage()
{
    // Without a readable version the numbers stay 0 and the caption reads "vtswce 0.0.0".
    VersionInfo version;
    version.Read();
    wchar_t caption[64];
    FormatUsageCaption(version, caption, 64);
    ShowMessageBox(caption, UsageText, MessageBoxInformation);
}
