// Windows: a message-only window, created on the thread that starts the service, gets
// the read notifications of a UDP socket (WSAAsyncSelect, FD_READ) and a 1000 ms timer
// (SetTimer).  The host's own message loop dispatches them, so datagrams and ticks are
// handled on that thread, nested wherever the host runs a nested loop; process() pumps
// the same loop for hosts that have none.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platforma.h"

#include <winsock2.h>
#include <ws2tcpip.h> // IP_PKTINFO

#include <mswsock.h> // SIO_UDP_CONNRESET, WSARecvMsg
#include <windows.h>

#include <malloc.h> // _aligned_malloc

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>

namespace velquard::platforma {

namespace {

// WM_APP and above belong to the window class that uses them: this one is ours.
constexpr UINT SocketMessage = WM_APP + 1;
constexpr UINT_PTR TimerId = 1;
constexpr char WindowClassName[] = "VelquardServiceWindow";

// The module the window procedure lives in: the DLL (or the program it is linked into).
HINSTANCE thisModule()
{
    HMODULE module = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&thisModule), &module);
    return module;
}

class WindowsPlatform final : public Platform {
public:
    explicit WindowsPlatform(EventSink &sink) : sink_(sink) {}

    ~WindowsPlatform() override
    {
        close();
        if (winsockStarted_)
            ::WSACleanup();
    }

    WindowsPlatform(const WindowsPlatform &) = delete;
    WindowsPlatform &operator=(const WindowsPlatform &) = delete;

    bool open(std::uint16_t port)
    {
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
            return false;
        winsockStarted_ = true;
        port_ = port;

        socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (socket_ == INVALID_SOCKET)
            return false;
        // An ICMP "port unreachable" for an earlier send would otherwise fail the next
        // read with WSAECONNRESET.  Where this is not supported the read ignores it.
        BOOL reportReset = FALSE;
        DWORD returned = 0;
        (void)::WSAIoctl(socket_, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr,
                         nullptr);

        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(port);
        if (::bind(socket_, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
            return false;
        // With IP_PKTINFO, WSARecvMsg tells the address each datagram was sent to (see
        // receive); where either is missing, datagrams are read with recvfrom.
        DWORD on = 1;
        GUID recvMsgId = WSAID_WSARECVMSG;
        if (::setsockopt(socket_, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char *>(&on), sizeof on) != 0 ||
            ::WSAIoctl(socket_, SIO_GET_EXTENSION_FUNCTION_POINTER, &recvMsgId, sizeof recvMsgId, &recvMsg_,
                       sizeof recvMsg_, &returned, nullptr, nullptr) != 0)
            recvMsg_ = nullptr;

        if (!createWindow())
            return false;
        if (::SetTimer(window_, TimerId, TickMilliseconds, nullptr) == 0)
            return false;
        // Also makes the socket non-blocking.
        return ::WSAAsyncSelect(socket_, window_, SocketMessage, FD_READ) == 0;
    }

    int process(int timeout_ms) override
    {
        if (closed_)
            return 0;
        // The window procedure counts into the innermost running call.
        int handled = 0;
        int *const outer = std::exchange(handled_, &handled);
        const DWORD start = ::GetTickCount();
        for (;;) {
            if (!pumpWaitingMessages() || closed_ || handled > 0)
                break;
            DWORD wait = INFINITE;
            if (timeout_ms >= 0) {
                const DWORD elapsed = ::GetTickCount() - start; // unsigned: right across the wrap
                if (elapsed >= static_cast<DWORD>(timeout_ms))
                    break;
                wait = static_cast<DWORD>(timeout_ms) - elapsed;
            }
            // MWMO_INPUTAVAILABLE: also wake for messages that an earlier peek has seen.
            ::MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
        handled_ = outer;
        return handled;
    }

    int descriptor() const override { return -1; }

    void close() override
    {
        if (closed_)
            return;
        closed_ = true;
        if (window_) {
            ::KillTimer(window_, TimerId);
            // Nothing may reach this object through the window any more, whatever
            // happens to the window below.
            ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        }
        if (socket_ != INVALID_SOCKET) {
            ::closesocket(socket_); // also ends the WSAAsyncSelect notifications
            socket_ = INVALID_SOCKET;
        }
        if (window_) {
            ::DestroyWindow(window_); // messages still queued for it are dropped
            window_ = nullptr;
        }
        // A class that a DLL registers outlives the DLL unless it is unregistered: a
        // host that unloads and reloads the library would get the old procedure.
        if (classRegistered_)
            ::UnregisterClassA(WindowClassName, thisModule());
    }

    void send(std::string_view address, std::string_view bytes) override
    {
        if (closed_)
            return;
        // The address passed the address test or came from a datagram: inet_addr reads
        // every form directly, with no name lookup.
        char text[256];
        if (address.size() >= sizeof text || bytes.size() > static_cast<std::size_t>(INT_MAX))
            return;
        address.copy(text, address.size());
        text[address.size()] = '\0';
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = ::inet_addr(text);
        to.sin_port = htons(TerminalPort);
        // 0.0.0.0 is this host, which Windows refuses to send to anyway.
        if (to.sin_addr.s_addr == htonl(INADDR_ANY))
            return;
        // A refused send (a broadcast address, no route, a full buffer) is dropped.
        (void)::sendto(socket_, bytes.data(), static_cast<int>(bytes.size()), 0,
                       reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }

private:
    bool createWindow()
    {
        const HINSTANCE module = thisModule();
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &WindowsPlatform::windowProcedure;
        windowClass.hInstance = module;
        windowClass.lpszClassName = WindowClassName;
        if (::RegisterClassExA(&windowClass) != 0)
            classRegistered_ = true;
        else if (::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return false;
        // A message-only window: never shown, not enumerated, receives posted messages.
        window_ = ::CreateWindowExA(0, WindowClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
        if (!window_)
            return false;
        ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return true;
    }

    // Dispatches what waits in the thread's queue; false when it met WM_QUIT, which it
    // puts back for the host's own loop, as every nested loop must.
    bool pumpWaitingMessages()
    {
        MSG message;
        while (!closed_ && ::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(message.wParam));
                return false;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
        return true;
    }

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto *const self = reinterpret_cast<WindowsPlatform *>(::GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self && !self->closed_) {
            // No exception may unwind into the host's DispatchMessage: what fails here
            // (only an allocation can) is dropped like a lost datagram.
            try {
                if (message == SocketMessage && wParam == self->socket_) {
                    if (WSAGETSELECTEVENT(lParam) & FD_READ)
                        self->readDatagram();
                    return 0;
                }
                if (message == WM_TIMER && wParam == TimerId) {
                    self->count();
                    self->sink_.tick();
                    return 0;
                }
            } catch (...) {
                return 0;
            }
        }
        return ::DefWindowProcA(window, message, wParam, lParam);
    }

    // One datagram per notification: Winsock posts FD_READ again after a read while
    // more datagrams wait.
    void readDatagram()
    {
        std::array<char, MaxDatagram> buffer;
        for (int attempt = 0; attempt < 8; ++attempt) {
            sockaddr_in from{};
            bool own = false;
            int n = receive(buffer, from, own);
            if (n == SOCKET_ERROR) {
                const int error = ::WSAGetLastError();
                if (error == WSAECONNRESET)
                    continue; // the trace of an ICMP "port unreachable": not a datagram
                if (error != WSAEMSGSIZE)
                    return; // empty queue (a nested call took the datagram), or a read error
                // A longer datagram fills the buffer: its first 4096 bytes.
                n = static_cast<int>(buffer.size());
            }
            count();
            if (n == 0 || from.sin_family != AF_INET || own)
                return;
            // inet_ntoa's buffer is the thread's: a nested read would overwrite it.
            std::array<char, 16> source{};
            const char *const text = ::inet_ntoa(from.sin_addr);
            const std::size_t length = text ? std::min(std::strlen(text), source.size()) : 0;
            if (length > 0)
                std::memcpy(source.data(), text, length);
            sink_.datagram(std::string_view(source.data(), length),
                           std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            return;
        }
    }

    // One datagram into the buffer with its source; `own` when it is the library's own
    // (a command to an address of this host): source port 1001 (the service's), and a
    // source address of this host, that is one of 127/8 or the very address it was sent
    // to.  No other socket of this host can hold the port while the service runs.  A
    // control message that is cut or short tells nothing, and without WSARecvMsg there
    // is none: then only a loopback source is known to be this host's.
    int receive(std::array<char, MaxDatagram> &buffer, sockaddr_in &from, bool &own)
    {
        auto fromOurPort = [&] { return from.sin_port == htons(port_); };
        auto loopback = [&] { return (ntohl(from.sin_addr.s_addr) >> 24) == 127; };
        if (!recvMsg_) {
            int fromLength = sizeof from;
            const int n = ::recvfrom(socket_, buffer.data(), static_cast<int>(buffer.size()), 0,
                                     reinterpret_cast<sockaddr *>(&from), &fromLength);
            own = fromOurPort() && loopback();
            return n;
        }
        WSABUF data{static_cast<ULONG>(buffer.size()), buffer.data()};
        alignas(8) std::array<char, 64> control{}; // one IN_PKTINFO message
        WSAMSG message{};
        message.name = reinterpret_cast<sockaddr *>(&from);
        message.namelen = sizeof from;
        message.lpBuffers = &data;
        message.dwBufferCount = 1;
        message.Control.len = static_cast<ULONG>(control.size());
        message.Control.buf = control.data();
        DWORD received = 0;
        const int result = recvMsg_(socket_, &message, &received, nullptr, nullptr);
        // A datagram cut to the buffer also fills the message (WSAEMSGSIZE).
        if (result != SOCKET_ERROR || ::WSAGetLastError() == WSAEMSGSIZE) {
            own = fromOurPort() && loopback();
            if (fromOurPort() && !own && (message.dwFlags & MSG_CTRUNC) == 0) {
                for (WSACMSGHDR *c = WSA_CMSG_FIRSTHDR(&message); c; c = WSA_CMSG_NXTHDR(&message, c)) {
                    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
                        c->cmsg_len >= WSA_CMSG_LEN(sizeof(IN_PKTINFO))) {
                        IN_PKTINFO info;
                        std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
                        own = info.ipi_addr.s_addr == from.sin_addr.s_addr;
                        break;
                    }
                }
            }
        }
        return result == SOCKET_ERROR ? SOCKET_ERROR : static_cast<int>(received);
    }

    void count()
    {
        if (handled_)
            ++*handled_;
    }

    EventSink &sink_;
    std::uint16_t port_ = TerminalPort; // the socket's own, from which the library sends
    bool winsockStarted_ = false;
    bool classRegistered_ = false;
    SOCKET socket_ = INVALID_SOCKET;
    LPFN_WSARECVMSG recvMsg_ = nullptr;
    HWND window_ = nullptr;
    bool closed_ = false;
    int *handled_ = nullptr; // the count of the innermost running process() call
};

} // namespace

std::unique_ptr<Platform> openPlatform(EventSink &sink, std::uint16_t port, OpenFailure *failure)
{
    auto platform = std::make_unique<WindowsPlatform>(sink);
    if (!platform->open(port)) {
        // Read before the destructor releases what was made (and WSACleanup runs).
        const int error = ::WSAGetLastError();
        if (failure)
            *failure = error == WSAEADDRINUSE ? OpenFailure::PortInUse
                       : error == WSAEACCES   ? OpenFailure::PermissionDenied
                                              : OpenFailure::Other;
        return nullptr;
    }
    return platform;
}

bool plainAddressText(const char *text, AddressText &plain)
{
    in_addr address{};
    address.s_addr = ::inet_addr(text);
    if (address.s_addr == INADDR_NONE)
        return false;
    const char *const formatted = ::inet_ntoa(address);
    if (!formatted)
        return false;
    plain.length = std::min(std::strlen(formatted), plain.bytes.size() - 1);
    std::memcpy(plain.bytes.data(), formatted, plain.length);
    return true;
}

void *allocateLarge(std::size_t bytes)
{
    // Plain heap memory: the huge pages of Windows need a privilege hosts rarely hold.
    return _aligned_malloc(bytes, 64);
}

void releaseLarge(void *block, std::size_t) { _aligned_free(block); }

} // namespace velquard::platforma
