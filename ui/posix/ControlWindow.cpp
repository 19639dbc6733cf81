#include "ui/posix/ControlWindow.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "auth/AccessQuestions.h"
#include "platform/Broadcast.h"
#include "platform/MillisecondClock.h"
#include "platform/DebugLog.h"
#include "server/Server.h"
#include "platform/posix/HostScreenSize.h"
#include "ui/ControlMessages.h"
#include "ui/posix/ChannelWatchers.h"
#include "ui/posix/StatusDialog.h"

namespace {

const int ListenBacklog = 16;

void CloseSignals(sigset_t* set)
{
    sigemptyset(set);
    sigaddset(set, SIGINT);
    sigaddset(set, SIGTERM);
}

uint32 NowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32>(now.tv_sec * 1000u + now.tv_nsec / 1000000);
}

bool BindTo(int socket, const char* path)
{
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    size_t length = strlen(path);
    if (length >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, path, length);
    return bind(socket, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

ControlWindow::ControlWindow(ModuleHandle instance, Server* server, ServerOptions* options)
    : instance(instance), server(server), options(options), windowExists(false),
      socketBound(false), listenSocket(-1), signalSocket(-1), connectionCount(0),
      announcedQuestion(0)
{
    socketPath[0] = '\0';
    // The host's connected-state broadcast goes to the control channel's watchers.
    PlatformSetBroadcastSink(&ChannelWatchers::PostClientConnected);
}

ControlWindow::~ControlWindow()
{
    Destroy();
}

void ControlWindow::PrepareCloseSignals()
{
    sigset_t set;
    CloseSignals(&set);
    pthread_sigmask(SIG_BLOCK, &set, 0);
}

bool ControlWindow::Create()
{
    sigset_t set;
    CloseSignals(&set);
    // Signals that came before this are still pending and are read at once.
    signalSocket = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalSocket < 0) {
        DebugLog(LogFailure, "control channel: no signal descriptor (errno %d)\n", errno);
        return false;
    }
    if (!ControlChannelPath(socketPath) || !MakeControlFolder()) {
        DebugLog(LogFailure, "control channel: no usable folder (VTS_HOME unset or too long)\n");
        return false;
    }
    if (!OpenListener()) {
        // Also when another instance serves it: the two raced past the single-instance test.
        DebugLog(LogFailure, "control channel %s: cannot serve it (errno %d)\n", socketPath, errno);
        return false;
    }
    windowExists = true;
    return true;
}

bool ControlWindow::OpenListener()
{
    listenSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenSocket < 0)
        return false;
    if (!BindTo(listenSocket, socketPath)) {
        if (errno != EADDRINUSE)
            return false;
        // Someone answering means another instance, ours or another user's; only a socket
        // nobody serves is replaced, never a file of another kind.
        ControlChannel probe;
        ChannelPeer peer;
        struct stat info;
        if (probe.Connect(&peer) || peer != ChannelNoPeer || lstat(socketPath, &info) != 0 ||
            !S_ISSOCK(info.st_mode))
            return false;
        if (unlink(socketPath) != 0 || !BindTo(listenSocket, socketPath))
            return false;
    }
    socketBound = true;
    // The folder is 0700 already; the socket itself is for its owner alone as well.
    if (chmod(socketPath, 0600) != 0 || listen(listenSocket, ListenBacklog) != 0)
        return false;
    return true;
}

void ControlWindow::RunMessageLoop()
{
    while (windowExists) {
        struct pollfd waits[2 + MaxConnections];
        waits[0].fd = listenSocket;
        waits[1].fd = signalSocket;
        for (uint32 i = 0; i < connectionCount; ++i)
            waits[2 + i].fd = connections[i].socket;
        uint32 waitCount = 2 + connectionCount;
        for (uint32 i = 0; i < waitCount; ++i) {
            waits[i].events = POLLIN;
            waits[i].revents = 0;
        }
        // Wakes at least once a second to let idle connections go, more often while viewers
        // may be waiting for the local user.
        const int waitMs = server->Questions() != 0 ? 100 : 1000;
        int ready = poll(waits, waitCount, waitMs);
        if (ready < 0 && errno != EINTR)
            break;

        if (ready > 0 && (waits[1].revents & POLLIN) != 0) {
            struct signalfd_siginfo info;
            if (read(signalSocket, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                windowExists = false;
                break;
            }
        }
        // From the last down, since closing moves the last connection into the closed slot.
        for (uint32 i = waitCount - 2; ready > 0 && i-- > 0 && windowExists;) {
            if (waits[2 + i].revents != 0 && !ServeConnection(&connections[i]))
                CloseConnection(i);
        }
        if (!windowExists)
            break;
        if (ready > 0 && (waits[0].revents & POLLIN) != 0)
            AcceptConnection();
        DropIdleConnections();
        AnnounceQuestion();
    }
}

bool ControlWindow::QuestionRecord(ChannelRecord* record)
{
    AccessQuestions* questions = server->Questions();
    AccessQuestions::Question question;
    if (questions == 0 || !questions->Oldest(&question))
        return false;
    const uint32 elapsed = MillisecondClock::Now() - question.askedMs;
    const uint32 left = elapsed >= static_cast<uint32>(AccessQuestions::AnswerLimitMs)
                            ? 0
                            : AccessQuestions::AnswerLimitMs - elapsed;
    *record = MakeChannelRecord(ChannelAccessQuestion, question.id,
                                static_cast<int32>((left + 999) / 1000));
    record->payloadSize = static_cast<uint32>(strlen(question.address));
    memcpy(record->payload, question.address, record->payloadSize);
    return true;
}

void ControlWindow::AnnounceQuestion()
{
    ChannelRecord record;
    if (!QuestionRecord(&record) || record.wParam == announcedQuestion)
        return;
    announcedQuestion = record.wParam;
    ChannelWatchers::Post(record);
}

void ControlWindow::AcceptConnection()
{
    for (uint32 round = 0; round < MaxConnections; ++round) {
        int socket = accept4(listenSocket, 0, 0, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0)
            return;
        if (connectionCount >= MaxConnections) {
            close(socket);
            continue;
        }
        Connection& connection = connections[connectionCount++];
        connection.socket = socket;
        connection.watcher = false;
        connection.lastRecordMs = NowMs();
        connection.reader = ChannelReader();
    }
}

bool ControlWindow::ServeConnection(Connection* connection)
{
    uint8 received[512];
    ssize_t n = recv(connection->socket, received, sizeof received, 0);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0)
        return false;
    uint32 used = 0;
    while (used < static_cast<uint32>(n) && windowExists) {
        ChannelRecord record;
        uint32 taken = 0;
        ChannelReadResult result =
            connection->reader.Take(received + used, static_cast<uint32>(n) - used, &taken, &record);
        used += taken;
        if (result == ChannelMalformed)
            return false;
        if (result == ChannelComplete) {
            connection->lastRecordMs = NowMs();
            if (!Dispatch(connection, record))
                return false;
        }
    }
    return true;
}

bool ControlWindow::Dispatch(Connection* connection, const ChannelRecord& record)
{
    if (record.message == ChannelWatch) {
        // A broadcast from another thread may overtake the acknowledgement; the watcher takes
        // records in any order.
        if (!connection->watcher)
            connection->watcher = ChannelWatchers::Add(connection->socket);
        ChannelRecord ack = MakeChannelRecord(ChannelAck, ChannelWatch, connection->watcher ? 1 : 0);
        if (!ChannelWatchers::Send(connection->socket, ack) || !connection->watcher)
            return false;
        // A question asked before the watcher came is still waiting for an answer.
        ChannelRecord question;
        return !QuestionRecord(&question) || ChannelWatchers::Send(connection->socket, question);
    }
    ChannelRecord reply;
    WindowProc(record, &reply);
    return ChannelWatchers::Send(connection->socket, reply);
}

void ControlWindow::WindowProc(const ChannelRecord& message, ChannelRecord* reply)
{
    *reply = MakeChannelRecord(ChannelAck, message.message, 0);
    switch (message.message) {
    case ControlMessageCopyData: {
        ChangedRect rect;
        ViewerAddress viewer;
        if (ReadChangedRect(static_cast<uint32>(message.lParam), message.payload,
                            message.payloadSize, &rect))
            server->AddChangedRect(rect.left, rect.top, rect.right, rect.bottom);
        else if (ReadCallViewer(static_cast<uint32>(message.lParam), message.payload,
                                message.payloadSize, &viewer))
            server->CallViewer(viewer, false);
        break;
    }
    case ControlMessagePaletteChanged:
        server->MarkColourMapChanged();
        break;
    case ControlMessageNothing:
        break;
    case ControlMessageAnnounce:
        server->AnnounceClientState();
        break;
    case ControlMessageStopClients:
        server->StopAllClients();
        break;
    case ControlMessageFullScreenPolling:
        server->UseFullScreenPolling();
        break;
    case ControlMessageReportedChanges:
        server->UseReportedChanges();
        break;
    case ControlMessageSetInput:
        server->SetIgnoreInput(message.wParam == 0);
        break;
    case ControlMessageResize:
        // The acknowledgement says whether the size was taken.
        if (RequestHostScreenSize(static_cast<int32>(message.wParam), message.lParam)) {
            reply->lParam = 1;
            server->ScreenSizeMayHaveChanged();
        }
        break;
    case ControlMessageDisplayChange:
    case ControlMessageSettingChange:
        server->ScreenSizeMayHaveChanged();
        break;
    case ControlMessageTray:
        if (message.lParam == TrayLeftButtonDown)
            StatusDialog::Open(this);
        break;
    case ControlMessageClose:
        // What the default handling of WM_CLOSE does on the device: the window goes, and with
        // it the loop.
        windowExists = false;
        break;
    case ChannelStatusRequest:
        StatusDialog(this).Describe(reply);
        break;
    case ChannelDialogCommand:
        reply->lParam = StatusDialog(this).OnCommand(message.wParam, message.lParam) ? 1 : 0;
        break;
    case ChannelAccessAnswer:
        reply->lParam = server->Questions() != 0 &&
                                server->Questions()->AnswerOldest(message.wParam != 0)
                            ? 1
                            : 0;
        break;
    default:
        // Everything else is left alone, as the default window procedure would.
        break;
    }
}

AddressText ControlWindow::ClientAddress()
{
    return server->FirstClientAddress();
}

void ControlWindow::DropIdleConnections()
{
    uint32 now = NowMs();
    for (uint32 i = connectionCount; i-- > 0;) {
        if (!connections[i].watcher && now - connections[i].lastRecordMs > IdleConnectionMs)
            CloseConnection(i);
    }
}

void ControlWindow::CloseConnection(uint32 index)
{
    Connection& connection = connections[index];
    if (connection.watcher)
        ChannelWatchers::Remove(connection.socket);
    close(connection.socket);
    connections[index] = connections[--connectionCount];
}

void ControlWindow::Destroy()
{
    windowExists = false;
    while (connectionCount > 0)
        CloseConnection(connectionCount - 1);
    if (listenSocket >= 0)
        close(listenSocket);
    listenSocket = -1;
    if (socketBound)
        unlink(socketPath);
    socketBound = false;
    if (signalSocket >= 0)
        close(signalSocket);
    signalSocket = -1;
}
