// The real vtswce with the view-only password, the accept prompt (-q) answered through vtsctl,
// and a guesser that takes a new address for every connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/ServerProcess.h"
#include "support/SourceAddress.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RfbTestClient;
using testsupport::ServerProcess;
using testsupport::TempDir;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t CountOccurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

size_t CountLines(const std::string& path, const std::string& prefix)
{
    std::ifstream in(path);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            ++n;
        }
    }
    return n;
}

bool Join(RfbTestClient* viewer, const ServerProcess& server, const std::string& password)
{
    return viewer->Connect(server.Port()) && viewer->Handshake(password) &&
           viewer->SendSetEncodings({0}) && viewer->SendFullUpdateRequest(false) &&
           viewer->ReadUpdate(5000);
}

// Once the answer to a full request has come, everything sent before it has been handled.
bool SendInputAndSync(RfbTestClient* viewer)
{
    return viewer->SendPointerEvent(1, 10, 10) && viewer->SendPointerEvent(0, 11, 11) &&
           viewer->SendKeyEvent(true, 'a') && viewer->SendKeyEvent(false, 'a') &&
           viewer->SendClientCutText("from the viewer") && viewer->SendFullUpdateRequest(false) &&
           viewer->ReadUpdate(5000);
}

TEST(ViewOnlyPassword, ItsViewerWatchesWhileTheFullPasswordsViewerActs)
{
    TempDir dir;
    const std::string input = dir.Path() + "/input.log";
    const std::string clipboard = dir.Path() + "/clipboard.txt";
    ServerProcess server("virtual:64x48x16", {{"VTS_INPUT_LOG", input}, {"VTS_CLIPBOARD", clipboard}});
    ASSERT_EQ(server.Ctl({"password"}, "full\nfull\n").exitCode, 0);
    ASSERT_EQ(server.Ctl({"view-password"}, "look\nlook\n").exitCode, 0);
    ASSERT_TRUE(server.Start({"-m=2"}));

    RfbTestClient watching;
    ASSERT_TRUE(Join(&watching, server, "look"));
    ASSERT_TRUE(SendInputAndSync(&watching));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(CountLines(input, "mouse"), 0u);
    EXPECT_EQ(CountLines(input, "key"), 0u);
    EXPECT_EQ(ReadFile(clipboard).find("from the viewer"), std::string::npos);

    RfbTestClient acting;
    ASSERT_TRUE(Join(&acting, server, "full"));
    ASSERT_TRUE(SendInputAndSync(&acting));
    EXPECT_GT(CountLines(input, "mouse"), 0u);
    EXPECT_GT(CountLines(input, "key"), 0u);
    // The host clipboard file is written as the text arrives.
    for (int i = 0; i < 100 && ReadFile(clipboard).find("from the viewer") == std::string::npos; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(ReadFile(clipboard).find("from the viewer"), std::string::npos);

    // The view-only viewer still receives the device's clipboard; its input stays ignored
    // after the full one's came through.
    const size_t mouse = CountLines(input, "mouse");
    ASSERT_TRUE(SendInputAndSync(&watching));
    EXPECT_EQ(CountLines(input, "mouse"), mouse);

    // Removing it keeps its viewers out.
    ASSERT_EQ(server.Ctl({"view-password"}, "\n\n").exitCode, 0);
    RfbTestClient later;
    EXPECT_FALSE(Join(&later, server, "look"));
}

enum class Reply { Accept, Reject, Silence };

struct PromptCase {
    const char* name;
    Reply reply;
};

class AcceptPromptTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(AcceptPromptTest, TheLocalUserDecidesThroughVtsctl)
{
    const PromptCase& c = GetParam();
    ServerProcess server("virtual:64x48x16");
    ASSERT_TRUE(server.Start({"-q"}));
    testsupport::Watcher watcher(server);
    ASSERT_TRUE(watcher.WaitUntilWatching(server, 5s));
    // Nothing to answer yet.
    EXPECT_EQ(server.Ctl({"accept"}).exitCode, 1);

    RfbTestClient viewer;
    ASSERT_TRUE(viewer.Connect(server.Port()));
    ASSERT_EQ(viewer.ReadVersion().size(), 12u);
    ASSERT_TRUE(viewer.SendVersion());
    uint32_t security = 0;
    ASSERT_TRUE(viewer.ReadUint32(&security));
    ASSERT_EQ(security, 1u);
    ASSERT_TRUE(viewer.SendClientInit());

    // The question names the viewer's address.
    bool asked = false;
    const auto askedBy = std::chrono::steady_clock::now() + 5s;
    while (!asked && std::chrono::steady_clock::now() < askedBy) {
        for (const std::string& line : watcher.Lines()) {
            asked = asked || line.rfind("Allow remote access from 127.0.0.1?", 0) == 0;
        }
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(asked);
    // ServerInit waits for the answer.
    EXPECT_TRUE(viewer.Silent(300));

    const auto start = std::chrono::steady_clock::now();
    if (c.reply == Reply::Accept) {
        ASSERT_EQ(server.Ctl({"accept"}).exitCode, 0);
        EXPECT_TRUE(viewer.ReadServerInit());
        EXPECT_EQ(viewer.width, 64);
        return;
    }
    if (c.reply == Reply::Reject) {
        ASSERT_EQ(server.Ctl({"reject"}).exitCode, 0);
    }
    size_t received = 99;
    EXPECT_TRUE(viewer.WaitForClose(15000, &received));
    EXPECT_EQ(received, 0u) << "ServerInit must be withheld";
    if (c.reply == Reply::Silence) {
        // Rejected once the 10 s have run out, not much later.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 12s);
    }
    EXPECT_EQ(server.Ctl({"reject"}).exitCode, 1) << "the question is gone";
}

INSTANTIATE_TEST_SUITE_P(Answers, AcceptPromptTest,
                         ::testing::Values(PromptCase{"Accept", Reply::Accept},
                                           PromptCase{"Reject", Reply::Reject},
                                           PromptCase{"Silence", Reply::Silence}),
                         [](const ::testing::TestParamInfo<PromptCase>& info) {
                             return info.param.name;
                         });

// Each guess from an address of its own: the per-address throttle never sees one twice, so
// only the global pace holds them back. A right password meanwhile is not held up.
TEST(GuessPace, ANewAddressPerGuessStillGetsAtMostTenJudgementsASecond)
{
    TempDir dir;
    const std::string log = dir.Path() + "/log";
    ServerProcess server("virtual:64x48x16", {{"VTS_LOG", log}, {"VTS_LOG_LEVEL", "9"}});
    ASSERT_EQ(server.Ctl({"password"}, "secret\nsecret\n").exitCode, 0);
    ASSERT_TRUE(server.Start({"-m=2"}));

    std::atomic<bool> stop{false};
    std::atomic<int> nextSource{0};
    std::atomic<int> answered{0};
    const auto guessStart = std::chrono::steady_clock::now();
    std::vector<std::thread> guessers;
    for (int t = 0; t < 8; ++t) {
        guessers.emplace_back([&]() {
            // Bounded: at most 200 guesses a thread, and the run ends after a few seconds.
            for (int i = 0; i < 200 && !stop; ++i) {
                RfbTestClient guesser;
                if (!guesser.ConnectFrom(testsupport::LoopbackSource(nextSource++), server.Port())) {
                    continue;
                }
                uint32_t security = 0;
                if (guesser.ReadVersion().size() != 12 || !guesser.SendVersion() ||
                    !guesser.ReadUint32(&security) || security != 2 ||
                    !guesser.AnswerChallenge("guess")) {
                    continue;
                }
                uint32_t result = 0;
                if (guesser.ReadUint32(&result, 10000) && result == 1) {
                    ++answered;
                }
            }
        });
    }
    std::this_thread::sleep_for(1s);
    RfbTestClient rightful;
    const auto start = std::chrono::steady_clock::now();
    const bool joined = rightful.Connect(server.Port()) && rightful.Handshake("secret");
    const auto took = std::chrono::steady_clock::now() - start;
    std::this_thread::sleep_for(2s);
    stop = true;
    for (std::thread& guesser : guessers) {
        guesser.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - guessStart).count();

    EXPECT_TRUE(joined);
    EXPECT_LT(took, 2s);
    const size_t judged = CountOccurrences(ReadFile(log), "authentication failed\n");
    EXPECT_GT(judged, 5u) << "the guessers did guess";
    // One judgement per 100 ms over the whole run, one for the start, and room for the
    // millisecond clock's rounding.
    EXPECT_LE(judged, static_cast<size_t>(seconds * 10) + 3) << seconds << " s";
    EXPECT_LE(static_cast<size_t>(answered), judged);
    std::printf("judged %zu wrong answers from %d addresses in %.2f s; the right password took %lld ms\n", judged, nextSource.load(), seconds, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
