#ifndef VTS_BENCH_WIRE_WIREPROBE_H
#define VTS_BENCH_WIRE_WIREPROBE_H

// What the wire benchmark reads from the host system about the server and its own connection.
#include <cstdint>

namespace wirebench {

// CPU time (user and system, all threads) used so far by process pid; false when it cannot
// be read (another user's process, or gone).
bool ProcessCpuSeconds(int pid, double* seconds);

// CPU time of the benchmark process itself.
double OwnCpuSeconds();

// Counts the bytes that arrive on the benchmark's own TCP connection to 127.0.0.1:peerPort,
// as the kernel counts them (the viewer client keeps its socket to itself).
class ReceiveCounter {
public:
    // Finds the connection; false when the process has none or more than one.
    bool Find(int peerPort);
    // Bytes received so far on it; 0 when none was found.
    uint64_t Bytes() const;

private:
    int fd = -1;
};

}  // namespace wirebench

#endif
