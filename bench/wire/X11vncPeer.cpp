#include "X11vncPeer.h"

#include <chrono>
#include <thread>
#include <vector>

namespace wirebench {

std::unique_ptr<testsupport::Process> StartX11vnc(const std::string& path,
                                                  const std::string& geometry, int* port,
                                                  std::string* error)
{
    *port = testsupport::FreeTcpPort();
    auto x11vnc = std::make_unique<testsupport::Process>(std::vector<std::string>{
        "x11vnc", "-rawfb", "map:" + path + "@" + geometry, "-nocursor", "-rfbport",
        std::to_string(*port), "-localhost", "-forever", "-shared", "-nopw", "-norc", "-q"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!testsupport::PortListens(*port) && std::chrono::steady_clock::now() < end &&
           x11vnc->Running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!testsupport::PortListens(*port)) {
        *error = x11vnc->Output();
        return nullptr;
    }
    return x11vnc;
}

}  // namespace wirebench
