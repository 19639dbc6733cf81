#ifndef VTS_BENCH_WIRE_X11VNCPEER_H
#define VTS_BENCH_WIRE_X11VNCPEER_H

// x11vnc as the side-by-side benchmarks measure it: serving the same file screen as this
// server, on a free loopback port, without a cursor or a password, shared, until it is ended.
#include <memory>
#include <string>

#include "support/Process.h"

namespace wirebench {

// x11vnc on the file at path, a screen of geometry ("1024x768x32"), once it listens on *port;
// null, with what it printed in *error, when it does not listen within 20 s.
std::unique_ptr<testsupport::Process> StartX11vnc(const std::string& path,
                                                  const std::string& geometry, int* port,
                                                  std::string* error);

}  // namespace wirebench

#endif
