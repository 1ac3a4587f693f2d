#pragma once

// The HTTP client of the update check, on libcurl: one request with a form
// body and a bounded response, and the download of an installer.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/event.h"

namespace nurak::update {

// Cuts a transfer short from another thread. A transfer waits on the token's
// event next to its sockets, so it ends as soon as Cancel is called, in any
// phase (name lookup, connecting, sending, waiting for the answer, reading).
class CancelToken {
  public:
    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void Cancel() {
        cancelled_.store(true);
        event_.Set();
    }
    void Reset() {
        cancelled_.store(false);
        event_.Reset();
    }
    bool Cancelled() const { return cancelled_.load(); }
    // Set while cancelled (manual reset): for waits on it and other events.
    Event& event() { return event_; }

  private:
    std::atomic<bool> cancelled_{false};
    Event event_{true};
};

// Responses are cut at this many bytes.
inline constexpr std::size_t kResponseBufferSize = 102400;

struct HttpClientSettings {
    std::string userAgent = "WinHTTP Client/1.0";
    long resolveTimeoutMs = 0;  // 0: no limit of its own (the connect limit covers it)
    long connectTimeoutMs = 60000;
    // Sending and receiving fail when no byte moves for this long.
    long sendTimeoutMs = 30000;
    long receiveTimeoutMs = 30000;
    // The client's own proxy, used only when a request asks for it.
    std::string proxyName;
    std::string proxyUser;
    std::string proxyPassword;
    // Accept certificates of an unknown authority, out of date or for another
    // host. Off: installers fetched over such a link would run as the user.
    bool acceptInsecureCertificates = false;
};

// The process-wide settings; ResetClientSettings restores the defaults.
HttpClientSettings ClientSettings();
void SetClientSettings(const HttpClientSettings& settings);
void ResetClientSettings();

// Sends one request and stores up to kResponseBufferSize bytes of the
// response body in `response`. The direct way is tried first; when the
// request cannot be sent, it is sent once more through the user's proxy
// configuration (http_proxy, https_proxy, all_proxy, no_proxy), if any.
// Gives the number of bytes stored, or -1 for a method other than GET or
// POST or an empty address. When no request went out, `response` holds
// kNoLinkServer and the result is 0. A request cancelled through `cancel`
// gives -1 with `response` empty: half an answer is no answer.
int HttpRequest(std::string_view method, const std::string& address, std::string_view body,
                std::string& response, bool useOwnProxy, CancelToken* cancel = nullptr);

// total is the size the server announced (-1 when it announced none, 0
// after a failure), done the bytes stored so far.
using DownloadProgress = std::function<void(double total, double done, void* context)>;

// HEAD for the size, then GET into `file` in blocks of 1024 bytes with a
// progress call per block. The body goes to a temporary file renamed over
// `file` only when complete, so a cut download never leaves a file that
// looks whole. False (after a progress call with total 0) on failure and
// when cancelled through `cancel`.
bool DownloadFile(const std::string& address, const std::filesystem::path& file, const DownloadProgress& progress,
                  void* context, CancelToken* cancel = nullptr);

}  // namespace nurak::update
