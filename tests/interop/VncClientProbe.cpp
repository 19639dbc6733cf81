// A viewer built on Debian's libvncclient, used as an independent peer: it connects, takes
// one full frame in the pixel format and encodings it is told, optionally works the pointer
// and keyboard, and writes what it received as a binary PPM.
//
//   vnc_client_probe HOST PORT BPP ENCODINGS OUT.ppm [--password P] [--pointer X,Y,MASK]...
//                    [--key KEYSYM]... [--updates N] [--depth D] [--big-endian 1]
//                    [--shifts R,G,B] [--refresh N] [--ca CERT.pem]
//
// --refresh N asks N times more for the whole screen in full and waits for each update.
#include <rfb/rfbclient.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// libvncclient itself leaks what its TLS and JPEG decoding set up (tjInitDecompress, GnuTLS
// sessions), which a sanitizer build would report as this probe's failure: the probe is a
// peer, not what is tested, so leak checking is off for it.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace {

std::string password;
int framesSeen = 0;

std::string caFile;

char* GivePassword(rfbClient*)
{
    return strdup(password.c_str());
}

// VeNCrypt's X.509 subtypes ask for the certificate to trust: the one --ca names.
rfbCredential* GiveCredential(rfbClient*, int type)
{
    if (type != rfbCredentialTypeX509 || caFile.empty()) return nullptr;
    rfbCredential* c = static_cast<rfbCredential*>(calloc(1, sizeof(rfbCredential)));
    c->x509Credential.x509CACertFile = strdup(caFile.c_str());
    return c;
}

void FrameDone(rfbClient*)
{
    ++framesSeen;
}

bool WaitForFrames(rfbClient* client, int frames, int timeoutMs)
{
    int waited = 0;
    while (framesSeen < frames && waited < timeoutMs) {
        int r = WaitForMessage(client, 100000);
        if (r < 0) return false;
        if (r > 0 && !HandleRFBServerMessage(client)) return false;
        if (r == 0) waited += 100;
    }
    return framesSeen >= frames;
}

unsigned Component(uint32_t pixel, int shift, int max)
{
    unsigned v = (pixel >> shift) & max;
    return max == 0 ? 0 : (v * 255 + max / 2) / max;
}

// The frame buffer is the application's to free; rfbClientCleanup leaves it.
void Release(rfbClient* client)
{
    free(client->frameBuffer);
    client->frameBuffer = nullptr;
    rfbClientCleanup(client);
}

bool WritePpm(rfbClient* client, const char* path)
{
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const rfbPixelFormat& pf = client->format;
    int bytes = pf.bitsPerPixel / 8;
    std::fprintf(f, "P6\n%d %d\n255\n", client->width, client->height);
    for (int y = 0; y < client->height; ++y) {
        for (int x = 0; x < client->width; ++x) {
            const uint8_t* p = client->frameBuffer + (y * client->width + x) * bytes;
            uint32_t v = 0;
            if (pf.bigEndian) {
                for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
            } else {
                std::memcpy(&v, p, bytes);  // a little-endian host's order
            }
            unsigned char rgb[3] = {
                static_cast<unsigned char>(Component(v, pf.redShift, pf.redMax)),
                static_cast<unsigned char>(Component(v, pf.greenShift, pf.greenMax)),
                static_cast<unsigned char>(Component(v, pf.blueShift, pf.blueMax))};
            std::fwrite(rgb, 1, 3, f);
        }
    }
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s HOST PORT BPP ENCODINGS OUT.ppm [options]\n", argv[0]);
        return 2;
    }
    int bpp = std::atoi(argv[3]);
    rfbClient* client = bpp == 8    ? rfbGetClient(2, 3, 1)
                        : bpp == 16 ? rfbGetClient(5, 3, 2)
                                    : rfbGetClient(8, 3, 4);
    if (bpp == 8) {
        // 3-3-2 true colour, as many small viewers ask for.
        client->format.redMax = 7;
        client->format.greenMax = 7;
        client->format.blueMax = 3;
        client->format.redShift = 0;
        client->format.greenShift = 3;
        client->format.blueShift = 6;
    }
    free(client->serverHost);  // rfbGetClient's empty default
    client->serverHost = strdup(argv[1]);
    client->serverPort = std::atoi(argv[2]);
    client->appData.encodingsString = argv[4];
    client->GetPassword = GivePassword;
    client->GetCredential = GiveCredential;
    client->FinishedFrameBufferUpdate = FrameDone;
    const char* out = argv[5];

    struct Pointer { int x, y, mask; };
    std::vector<Pointer> pointers;
    std::vector<unsigned> keys;
    int updates = 1;
    int refresh = 0;
    for (int i = 6; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--password") password = argv[i + 1];
        else if (opt == "--pointer") {
            Pointer p{};
            std::sscanf(argv[i + 1], "%d,%d,%d", &p.x, &p.y, &p.mask);
            pointers.push_back(p);
        } else if (opt == "--key") keys.push_back(std::strtoul(argv[i + 1], nullptr, 0));
        else if (opt == "--updates") updates = std::atoi(argv[i + 1]);
        else if (opt == "--refresh") refresh = std::atoi(argv[i + 1]);
        else if (opt == "--ca") caFile = argv[i + 1];
        else if (opt == "--depth") client->format.depth = std::atoi(argv[i + 1]);
        else if (opt == "--quality") client->appData.qualityLevel = std::atoi(argv[i + 1]);
        else if (opt == "--compress") client->appData.compressLevel = std::atoi(argv[i + 1]);
        else if (opt == "--no-jpeg") client->appData.enableJPEG = std::atoi(argv[i + 1]) == 0;
        else if (opt == "--big-endian") client->format.bigEndian = std::atoi(argv[i + 1]) != 0;
        else if (opt == "--shifts") {
            int r = 0, g = 0, b = 0;
            std::sscanf(argv[i + 1], "%d,%d,%d", &r, &g, &b);
            client->format.redShift = r;
            client->format.greenShift = g;
            client->format.blueShift = b;
        }
    }

    int fakeArgc = 1;
    char* fakeArgv[] = {argv[0], nullptr};
    if (!rfbInitClient(client, &fakeArgc, fakeArgv)) {
        std::fprintf(stderr, "probe: connection or handshake failed\n");
        return 1;
    }
    if (!WaitForFrames(client, 1, 10000)) {
        std::fprintf(stderr, "probe: no frame\n");
        Release(client);
        return 1;
    }
    for (const Pointer& p : pointers) SendPointerEvent(client, p.x, p.y, p.mask);
    for (unsigned k : keys) {
        SendKeyEvent(client, k, TRUE);
        SendKeyEvent(client, k, FALSE);
    }
    for (int i = 0; i < refresh; ++i) {
        SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height, FALSE);
        if (!WaitForFrames(client, framesSeen + 1, 10000)) {
            std::fprintf(stderr, "probe: no update for refresh %d\n", i + 1);
            Release(client);
            return 1;
        }
    }
    if (updates > 1) {
        SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height, TRUE);
        WaitForFrames(client, updates, 10000);
    }
    bool ok = WritePpm(client, out);
    std::printf("probe: %dx%d bpp=%d frames=%d\n", client->width, client->height,
                client->format.bitsPerPixel, framesSeen);
    Release(client);
    return ok ? 0 : 1;
}
