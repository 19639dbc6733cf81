// Real viewers through VeNCrypt with -tls: TLS with the device's own certificate, which each
// viewer trusts from what vtsctl tls-cert prints, and the picture exactly the screen's.
#include <gtest/gtest.h>

#include <netdb.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "ViewerScreens.h"
#include "support/Process.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

std::string HostName()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// The device's own certificate names the device: a viewer that checks the name against the
// host it dialled (TigerVNC does) has to dial that name, which must lead to this machine.
bool HostNameIsLoopback(const std::string& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return false;
    bool loopback = false;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        loopback = loopback || (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    freeaddrinfo(found);
    return loopback;
}

// The certificate the server serves, as PEM in a file beside its home.
std::string SaveCertificate(const ServerUnderTest& server)
{
    ProcessResult pem = server.Ctl({"tls-cert"});
    EXPECT_EQ(pem.exitCode, 0) << pem.output;
    EXPECT_NE(pem.output.find("-----BEGIN CERTIFICATE-----"), std::string::npos) << pem.output;
    const std::string path = server.Home().Path() + "/device-ca.pem";
    std::ofstream(path) << pem.output;
    return path;
}

bool HaveTigerVnc()
{
    return CommandExists("vncviewer") && CommandExists("Xvfb") && CommandExists("import") &&
           CommandExists("xdotool");
}

std::vector<std::string> TigerVncX509(const std::string& ca, int port)
{
    return {"vncviewer", "-geometry", "1024x768+0+0", "-AutoSelect=0",
            "-PreferredEncoding=hextile", "-FullColor", "-Shared",
            "-SecurityTypes=X509Vnc,X509None", "-X509CA=" + ca,
            HostName() + "::" + std::to_string(port)};
}

TEST(TigerVncTlsInterop, X509VncWithThePasswordTypedIntoItsDialogShowsTheScreen)
{
    if (!HaveTigerVnc()) GTEST_SKIP() << "not installed";
    if (!HostNameIsLoopback(HostName())) GTEST_SKIP() << "the host name leads elsewhere";
    ServerUnderTest server("hmi", {"-v", "-tls"});
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.SetPassword("secret"));
    const std::string ca = SaveCertificate(server);
    VirtualDisplay x;
    ASSERT_TRUE(x.Ready()) << x.Output();
    const auto env = x.Environment(server.Home().Path());
    Process viewer(TigerVncX509(ca, server.Port()), env);
    // The dialog appears only once the TLS session stands and VNC authentication asks.
    ProcessResult dialog = RunProcess({"xdotool", "search", "--sync", "--name",
                                       "VNC authentication", "windowfocus", "--sync"},
                                      env, {}, 30s);
    ASSERT_EQ(dialog.exitCode, 0) << dialog.output << viewer.Output();
    ASSERT_EQ(RunProcess({"xdotool", "type", "--delay", "30", "secret"}, env).exitCode, 0);
    ASSERT_EQ(RunProcess({"xdotool", "key", "Return"}, env).exitCode, 0);
    Difference d = x.WaitForPicture(LoadScreen("hmi"), server.Home().Path() + "/shot.ppm", 40);
    EXPECT_EQ(d.maximum, 0) << "mean " << d.mean << "\n" << viewer.Output();
    EXPECT_NE(viewer.Output().find("X509Vnc"), std::string::npos) << viewer.Output();
    viewer.Signal(SIGTERM);
}

TEST(TigerVncTlsInterop, X509NoneWithoutAPasswordShowsTheScreenAndItsChanges)
{
    if (!HaveTigerVnc()) GTEST_SKIP() << "not installed";
    if (!HostNameIsLoopback(HostName())) GTEST_SKIP() << "the host name leads elsewhere";
    ServerUnderTest server("desktop", {"-v", "-tls"});
    ASSERT_TRUE(server.Ready());
    const std::string ca = SaveCertificate(server);
    VirtualDisplay x;
    ASSERT_TRUE(x.Ready()) << x.Output();
    Process viewer(TigerVncX509(ca, server.Port()), x.Environment(server.Home().Path()));
    for (const char* screen : {"desktop", "typing-2"}) {
        SCOPED_TRACE(screen);
        if (std::string(screen) != "desktop") ASSERT_TRUE(server.Show(screen));
        Difference d = x.WaitForPicture(LoadScreen(screen), server.Home().Path() + "/shot.ppm", 40);
        EXPECT_EQ(d.maximum, 0) << "mean " << d.mean << "\n" << viewer.Output();
    }
    EXPECT_NE(viewer.Output().find("X509None"), std::string::npos) << viewer.Output();
    viewer.Signal(SIGTERM);
}

// gtk-vnc trusts the system's store (and ~/.pki of the account, wherever HOME points): the
// printed certificate stands in for the system store in a mount namespace of the viewer's
// own, which takes root.
TEST(GtkVncTlsInterop, X509VncWithThePasswordTypedIntoItsDialogShowsTheScreen)
{
    if (!HaveTigerVnc() || !CommandExists("gvncviewer") || !CommandExists("unshare"))
        GTEST_SKIP() << "not installed";
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace takes root";
    if (!HostNameIsLoopback(HostName())) GTEST_SKIP() << "the host name leads elsewhere";
    ServerUnderTest server("terminal", {"-v", "-tls"});
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.SetPassword("secret"));
    const std::string ca = SaveCertificate(server);
    VirtualDisplay x;
    ASSERT_TRUE(x.Ready()) << x.Output();
    const auto env = x.Environment(server.Home().Path());
    Process viewer({"unshare", "--mount", "sh", "-c",
                    "mount --bind \"$0\" /etc/ssl/certs/ca-certificates.crt && exec gvncviewer \"$1\"",
                    ca, HostName() + ":" + std::to_string(server.Port() - 5900)},
                   env);
    ProcessResult dialog = RunProcess({"xdotool", "search", "--sync", "--name",
                                       "Authentication required", "windowfocus", "--sync"},
                                      env, {}, 30s);
    ASSERT_EQ(dialog.exitCode, 0) << dialog.output << viewer.Output();
    ASSERT_EQ(RunProcess({"xdotool", "type", "--delay", "30", "secret"}, env).exitCode, 0);
    ASSERT_EQ(RunProcess({"xdotool", "key", "Return"}, env).exitCode, 0);
    Difference d = x.WaitForPicture(LoadScreen("terminal"), server.Home().Path() + "/shot.ppm", 40);
    EXPECT_EQ(d.maximum, 0) << "mean " << d.mean << "\n" << viewer.Output();
    viewer.Signal(SIGTERM);
}

// libvncclient (GnuTLS) through VeNCrypt X509Vnc, trusting the printed certificate; it checks
// the name as well.
TEST(LibVncClientTlsInterop, X509VncShowsTheScreen)
{
    if (!HostNameIsLoopback(HostName())) GTEST_SKIP() << "the host name leads elsewhere";
    ServerUnderTest server("photo", {"-v", "-tls"});
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.SetPassword("secret"));
    const std::string ca = SaveCertificate(server);
    const std::string out = server.Home().Path() + "/probe.ppm";
    ProcessResult r = RunProcess({VTS_PROBE_PATH, HostName(), std::to_string(server.Port()), "32",
                                  "zrle hextile raw", out, "--password", "secret", "--ca", ca},
                                 {}, {}, 60s);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Rgb got = LoadPpm(out);
    ASSERT_EQ(got.width, kWidth);
    Difference d = Compare(LoadScreen("photo"), got);
    EXPECT_EQ(d.maximum, 0) << "mean " << d.mean;
}

// A wrong password inside TLS is refused with RFB 3.8's reason, and the viewer gets nothing.
TEST(LibVncClientTlsInterop, AWrongPasswordInsideTlsIsRefused)
{
    if (!HostNameIsLoopback(HostName())) GTEST_SKIP() << "the host name leads elsewhere";
    ServerUnderTest server("hmi", {"-v", "-tls"});
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.SetPassword("secret"));
    const std::string ca = SaveCertificate(server);
    ProcessResult r = RunProcess({VTS_PROBE_PATH, HostName(), std::to_string(server.Port()), "32",
                                  "hextile", server.Home().Path() + "/probe.ppm", "--password",
                                  "wrong", "--ca", ca},
                                 {}, {}, 60s);
    EXPECT_NE(r.exitCode, 0) << r.output;
    // Refused by the password, inside the TLS session, not by the certificate.
    EXPECT_NE(r.output.find("TLS handshake done"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Wrong password"), std::string::npos) << r.output;
}

}  // namespace
