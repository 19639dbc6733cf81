#include "LatencyViewer.h"

#include <algorithm>
#include <cstring>

#include "SequenceMarker.h"
#include "support/TestFormats.h"

namespace slowlink {

namespace {

using wirebench::ChangedBand;

const int32_t ContinuousUpdatesEncoding = -313;
const int32_t FenceEncoding = -312;

// The viewer's picture (B, G, R, unused) shows image over bands (all of it when empty); the
// marker's rows aside where bands are given.
bool Shows(const testsupport::RfbTestClient& client, const std::vector<uint8_t>& image,
           const std::vector<ChangedBand>& bands)
{
    if (client.frame.size() != wirebench::ScreenBytes) {
        return false;
    }
    const std::vector<ChangedBand> whole{{0, 0, wirebench::ScreenWidth, wirebench::ScreenHeight}};
    for (const ChangedBand& b : bands.empty() ? whole : bands) {
        const int bottom = bands.empty() ? b.bottom : std::min(b.bottom, MarkerTop);
        for (int y = b.top; y < bottom; ++y) {
            const uint8_t* got = client.frame.data() + size_t(y) * wirebench::ScreenRowBytes;
            const uint8_t* want = image.data() + size_t(y) * wirebench::ScreenRowBytes;
            for (int x = b.left; x < b.right; ++x) {
                if (std::memcmp(got + x * 4, want + x * 4, 3) != 0) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

bool LatencyViewer::Connect(std::string* error)
{
    if (!client.Connect(port) || !client.Handshake()) {
        *error = "no handshake";
        return false;
    }
    std::vector<int32_t> encodings{encoding};
    if (continuous) {
        encodings.push_back(ContinuousUpdatesEncoding);
        encodings.push_back(FenceEncoding);
    }
    if (!client.SendSetPixelFormat(testsupport::Rgb888(0)) || !client.SendSetEncodings(encodings) ||
        !client.SendFullUpdateRequest(false) || !client.ReadUpdate(20000)) {
        *error = "no first update";
        return false;
    }
    if (!continuous) {
        return true;
    }
    // A server that has continuous updates says so with an EndOfContinuousUpdates once it
    // has seen the pseudo-encoding; the viewer may enable them only then.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(2);
    while (client.endsOfContinuousUpdates == 0 && Clock::now() < end) {
        const testsupport::RfbTestClient::Message m = client.ReadMessage(100);
        if (m == testsupport::RfbTestClient::Message::Closed ||
            m == testsupport::RfbTestClient::Message::Error) {
            *error = "closed while waiting for EndOfContinuousUpdates";
            return false;
        }
    }
    if (client.endsOfContinuousUpdates == 0) {
        *error = "unsupported";
        return false;
    }
    if (!client.SendEnableContinuousUpdates(true, 0, 0, client.width, client.height)) {
        *error = "cannot enable continuous updates";
        return false;
    }
    return true;
}

bool LatencyViewer::NextUpdate(int ms, const std::atomic<bool>* stop)
{
    if (!continuous && !client.SendFullUpdateRequest(true)) {
        return false;
    }
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end && (stop == nullptr || !stop->load())) {
        switch (client.ReadMessage(50)) {
        case testsupport::RfbTestClient::Message::FramebufferUpdate:
            return true;
        case testsupport::RfbTestClient::Message::Closed:
        case testsupport::RfbTestClient::Message::Error:
            return false;
        default:
            break;  // fences (answered as they come), timeouts
        }
    }
    return false;
}

void LatencyViewer::Run(const std::atomic<bool>* stop)
{
    int recorded = -1;
    // The run is bounded by stop; one wait by a minute.
    while (!stop->load()) {
        if (!NextUpdate(60000, stop)) {
            return;
        }
        const Clock::time_point now = Clock::now();
        ++updates;
        uint16_t shown = 0;
        if (!ReadMarker(client.frame, &shown)) {
            continue;  // torn between two changes
        }
        std::lock_guard<std::mutex> hold(changes->mutex);
        int frame = -1;
        for (size_t f = 0; f < changes->frames.size() && frame < 0; ++f) {
            if (Shows(client, *changes->frames[f], {changes->area})) {
                frame = int(f);
            }
        }
        // The first change not yet delivered that wrote this frame, at or after the one the
        // marker shows.
        const int count = int(changes->list.size());
        for (int i = std::max(recorded + 1, int(shown) - 1); frame >= 0 && i < count; ++i) {
            if (changes->list[size_t(i)].frame != frame) {
                continue;
            }
            for (int k = recorded + 1; k <= i; ++k) {
                latencyMs.push_back(std::chrono::duration<double, std::milli>(
                                        now - changes->list[size_t(k)].written).count());
                ++delivered;
            }
            recorded = i;
            break;
        }
    }
}

bool LatencyViewer::ShowsFinally(const std::vector<uint8_t>& image)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < end) {
        if (Shows(client, image, {})) {
            return true;
        }
        NextUpdate(500, nullptr);
    }
    return Shows(client, image, {});
}

}  // namespace slowlink
