/*
 * Runs small GET/POST requests and file downloads over libcurl. Each transfer is driven through
 * its own multi handle, so a CancelToken's event can wake the wait. The settings are shared by the
 * whole process and guarded by a mutex, and each call works from a single copy of them.
 * HttpRequest first tries a direct transfer or the configured proxy. Only when no request byte
 * went out does it retry through the environment's proxy. DownloadFile learns the size with a
 * body-less request, then streams the body into a ".part" file in blocks, checks the length, syncs
 * the file and renames it into place.
 */
#include "windows/http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/trace.h"
#include "windows/update_entry.h"

namespace nurak::update {

namespace {

// settingsLock guards every read and write of settings; readers take a copy under the lock.
std::mutex settingsLock;
HttpClientSettings settings;

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

// When this progress callback returns nonzero, libcurl stops the transfer with
// CURLE_ABORTED_BY_CALLBACK.
int AbortWhenCancelled(void* token, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const CancelToken*>(token)->Cancelled() ? 1 : 0;
}

// Runs one transfer. The wait between steps also watches the cancel
// token's event, so a cancel ends the transfer at once in whatever phase
// it is, without polling at short intervals.
CURLcode Perform(CURL* curl, CancelToken* cancel) {
    if (cancel != nullptr) {
        // A token that is already cancelled skips the transfer before any connection is made.
        if (cancel->Cancelled()) return CURLE_ABORTED_BY_CALLBACK;
        // Also checked inside libcurl's own steps (a long run of body data).
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortWhenCancelled);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancel);
    }
#if LIBCURL_VERSION_NUM >= 0x075700
    // A cancelled name lookup is left to finish on its own thread instead of
    // being waited for.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
#endif
    // A multi handle is needed here because curl_multi_poll can also wait on the cancel event's
    // descriptor.
    const Multi multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_FAILED_INIT;
    // result stays CURLE_FAILED_INIT if curl_multi_perform fails, or if nothing is running and no
    // DONE message came.
    CURLcode result = CURLE_FAILED_INIT;
    for (bool done = false; !done;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;
        if (cancel != nullptr && cancel->Cancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // With no token, no extra descriptor is passed, so the poll wakes only on socket activity
        // or the timeout.
        curl_waitfd wake{};
        if (cancel != nullptr) {
            wake.fd = cancel->event().fd();
            wake.events = CURL_WAIT_POLLIN;
        }
        // The 1000 ms cap bounds each wait, so the loop comes back to recheck state even when
        // nothing happens.
        if (curl_multi_poll(multi.get(), cancel != nullptr ? &wake : nullptr, cancel != nullptr ? 1u : 0u, 1000,
                            nullptr) != CURLM_OK)
            break;
        if (cancel != nullptr && cancel->Cancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
    }
    // The easy handle is detached before the multi handle is cleaned up, so the caller can still
    // query it with curl_easy_getinfo.
    curl_multi_remove_handle(multi.get(), curl);
    return result;
}

// Direct forces no proxy. Own uses proxyName and its credentials. UserConfiguration sets nothing,
// which leaves the environment's proxy variables to libcurl.
enum class ProxyWay { Direct, Own, UserConfiguration };

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool IsHttps(const std::string& address) {
    return address.size() >= 8 && SameIgnoringCase(std::string_view(address).substr(0, 8), "https://");
}

bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Whether the user's environment names a proxy for this address; libcurl
// reads the same variables (and no_proxy) when no proxy is forced.
bool UserProxyConfigured(const std::string& address) {
    if (EnvSet("all_proxy") || EnvSet("ALL_PROXY")) return true;
    // Like libcurl, only the lower-case form for plain http: HTTP_PROXY can
    // be set by a web server's CGI environment.
    if (IsHttps(address)) return EnvSet("https_proxy") || EnvSet("HTTPS_PROXY");
    return EnvSet("http_proxy");
}

void ApplyCommonOptions(CURL* curl, const std::string& address, const HttpClientSettings& s) {
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // With NOSIGNAL, timeouts don't use signals, which is what a transfer running off the main
    // thread needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A secure address stays secure: a redirect may not hand the transfer
    // (an installer, say) to plain http.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(address) ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs);
    // No per-direction limits in libcurl: a transfer that moves no byte for
    // the longer of the two limits fails.
    const long stallSeconds = std::max(1L, std::max(s.sendTimeoutMs, s.receiveTimeoutMs) / 1000);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Example: sendTimeoutMs 30000 and receiveTimeoutMs 60000 give 60 s. Two limits under 1000 ms
    // divide to 0, which is raised to 1 s.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    // When acceptInsecureCertificates is set, both the certificate check and the host-name check
    // are turned off.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, s.acceptInsecureCertificates ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, s.acceptInsecureCertificates ? 0L : 2L);
}

void ApplyProxy(CURL* curl, ProxyWay way, const HttpClientSettings& s) {
    switch (way) {
        case ProxyWay::Direct:
            // An empty proxy also switches off the environment's.
            curl_easy_setopt(curl, CURLOPT_PROXY, "");
            break;
        case ProxyWay::Own:
            curl_easy_setopt(curl, CURLOPT_PROXY, s.proxyName.c_str());
            if (!s.proxyUser.empty()) curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, s.proxyUser.c_str());
            if (!s.proxyPassword.empty()) curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, s.proxyPassword.c_str());
            break;
        case ProxyWay::UserConfiguration:
            break;
    }
}

// BoundedBody is the write target for the response; cut records that bytes past
// kResponseBufferSize were dropped.
struct BoundedBody {
    std::string* out;
    bool cut = false;
};

size_t AppendBounded(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<BoundedBody*>(user);
    const size_t bytes = size * count;
    // room is the space left under the cap, and it never goes negative. Once the body holds the
    // full cap, room is 0, the chunk is dropped and the transfer ends.
    const size_t room = kResponseBufferSize - std::min(kResponseBufferSize, body->out->size());
    body->out->append(data, std::min(bytes, room));
    if (bytes > room) {
        // The rest is not wanted; ending the transfer here saves reading it.
        body->cut = true;
        // Returning fewer bytes than offered makes libcurl end the transfer with a write error.
        // The bytes kept so far stay in the response.
        return 0;
    }
    return bytes;
}

// sent means libcurl put request bytes on the wire. HttpRequest falls back to the environment's
// proxy only when it is false.
struct Attempt {
    bool sent = false;
    bool cancelled = false;
};

Attempt SendOnce(std::string_view method, const std::string& address, std::string_view body, std::string& response,
                 ProxyWay way, const HttpClientSettings& s, CancelToken* cancel) {
    Attempt attempt;
    Curl curl(curl_easy_init());
    // A failed handle counts as neither sent nor cancelled, so HttpRequest may still try the
    // environment's proxy.
    if (!curl) return attempt;
    ApplyCommonOptions(curl.get(), address, s);
    ApplyProxy(curl.get(), way, s);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, s.userAgent.c_str());

    // The header block, in this order; "Expect:" keeps libcurl from adding
    // its own.
    const std::string length = "Content-Length: " + std::to_string(body.size());
    curl_slist* raw = nullptr;
    for (const char* line :
         {length.c_str(), "Content-Type: application/x-www-form-urlencoded", "Accept:application/prs.Nurak.v1+json",
          "Expect:"}) {
        curl_slist* next = curl_slist_append(raw, line);
        // If an append fails, the list built so far is freed here, because no Slist owns it yet.
        if (next == nullptr) {
            curl_slist_free_all(raw);
            return attempt;
        }
        raw = next;
    }
    const Slist headers(raw);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    if (SameIgnoringCase(method, "POST")) {
        curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS, so body must stay alive until Perform returns, which
        // it does within this call.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else {
        curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    }

    std::string received;
    BoundedBody sink{&received};
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendBounded);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    const CURLcode result = Perform(curl.get(), cancel);
    long requestBytes = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_REQUEST_SIZE, &requestBytes);
    // Whether anything reached the wire is judged from the request size, not from the result code.
    // A transfer that connected but then failed still counts as sent and is not retried.
    attempt.sent = requestBytes > 0;
    attempt.cancelled = cancel != nullptr && cancel->Cancelled();
    // After a cancel, no response is stored and no trace line is written.
    if (attempt.cancelled) return attempt;
    if (trace::Enabled()) {
        char line[160];
        std::snprintf(line, sizeof line, "http %s: curl %d, %zu bytes%s\n", attempt.sent ? "sent" : "not sent",
                      static_cast<int>(result), received.size(), sink.cut ? " (cut)" : "");
        trace::Write(line);
    }
    // The partial body is kept even after a cut or a failed read.
    if (attempt.sent) response = std::move(received);
    return attempt;
}

}  // namespace

// The value is returned by copy, so a transfer keeps its settings even if SetClientSettings runs
// during it.
HttpClientSettings ClientSettings() {
    const std::lock_guard<std::mutex> hold(settingsLock);
    return settings;
}

void SetClientSettings(const HttpClientSettings& s) {
    const std::lock_guard<std::mutex> hold(settingsLock);
    settings = s;
}

void ResetClientSettings() {
    SetClientSettings(HttpClientSettings{});
}

int HttpRequest(std::string_view method, const std::string& address, std::string_view body, std::string& response,
                bool useOwnProxy, CancelToken* cancel) {
    // Only GET and POST are accepted, in any letter case; anything else, or an empty address,
    // gives -1 without touching response.
    if (!SameIgnoringCase(method, "GET") && !SameIgnoringCase(method, "POST")) return -1;
    if (address.empty()) return -1;
    InitCurlOnce();
    const HttpClientSettings s = ClientSettings();
    response.clear();
    // The configured proxy is used only when it is requested and proxyName is non-empty; otherwise
    // the first try bypasses every proxy.
    const ProxyWay first = useOwnProxy && !s.proxyName.empty() ? ProxyWay::Own : ProxyWay::Direct;
    Attempt attempt = SendOnce(method, address, body, response, first, s, cancel);
    // Example: the direct try fails before sending anything while http_proxy is set for an http
    // address, so a second try goes through that proxy.
    if (!attempt.sent && !attempt.cancelled && UserProxyConfigured(address))
        attempt = SendOnce(method, address, body, response, ProxyWay::UserConfiguration, s, cancel);
    if (attempt.cancelled) {
        response.clear();
        return -1;
    }
    if (!attempt.sent) {
        // When nothing was sent, the caller gets the kNoLinkServer text and 0, rather than -1.
        response = kNoLinkServer;
        return 0;
    }
    // The byte count of the kept body is returned, which never exceeds kResponseBufferSize.
    return static_cast<int>(response.size());
}

namespace {

// Collects the body into blocks of 1024 bytes, each written to the file and
// reported when it is full.
struct BlockWriter {
    static constexpr size_t kBlock = 1024;
    std::FILE* file = nullptr;
    const DownloadProgress* progress = nullptr;
    void* context = nullptr;
    // total is -1 when the server announced no length; in that case bytes are never clipped.
    double total = -1;
    double done = 0;
    std::string pending;
    bool failed = false;
    const CancelToken* cancel = nullptr;

    bool Cancelled() const { return cancel != nullptr && cancel->Cancelled(); }

    bool Flush() {
        if (pending.empty()) return true;
        if (std::fwrite(pending.data(), 1, pending.size(), file) != pending.size()) return false;
        done += static_cast<double>(pending.size());
        pending.clear();
        // Progress is reported once per written block, with the running byte count.
        if (*progress) (*progress)(total, done, context);
        return true;
    }
};

size_t WriteBlocks(char* data, size_t size, size_t count, void* user) {
    auto* w = static_cast<BlockWriter*>(user);
    size_t bytes = size * count;
    // Bytes beyond the announced size are not part of the file.
    if (w->total >= 0) {
        // left counts the bytes still expected beyond those written and pending. Example: total
        // 2500, done 2048, pending 400 give left 52, so a 100-byte chunk is clipped to 52.
        const double left = w->total - w->done - static_cast<double>(w->pending.size());
        if (static_cast<double>(bytes) > left) bytes = left > 0 ? static_cast<size_t>(left) : 0;
    }
    for (size_t at = 0; at < bytes;) {
        // libcurl hands over all it has read in one go; a cancel must not
        // wait until that is on disk.
        if (w->Cancelled()) return 0;
        const size_t take = std::min(bytes - at, BlockWriter::kBlock - w->pending.size());
        w->pending.append(data + at, take);
        at += take;
        // A full block is written right away; a failed write sets failed so that DownloadFile
        // rejects the file.
        if (w->pending.size() == BlockWriter::kBlock && !w->Flush()) {
            w->failed = true;
            return 0;
        }
    }
    // The full chunk size is reported even when bytes were clipped, so libcurl sees no write error
    // for the dropped surplus.
    return size * count;
}

}  // namespace

bool DownloadFile(const std::string& address, const std::filesystem::path& file, const DownloadProgress& progress,
                  void* context, CancelToken* cancel) {
    // Every failure path reports (0, done) to progress before returning false.
    const auto fail = [&](double done) {
        if (progress) progress(0, done, context);
        return false;
    };
    if (address.empty() || file.empty()) return fail(0);
    InitCurlOnce();
    const HttpClientSettings s = ClientSettings();

    // A body-less request fetches the status and Content-Length first. Any error or a status of
    // 400 or above ends the download before a file is opened.
    double total = -1;
    {
        Curl head(curl_easy_init());
        if (!head) return fail(0);
        ApplyCommonOptions(head.get(), address, s);
        curl_easy_setopt(head.get(), CURLOPT_NOBODY, 1L);
        if (Perform(head.get(), cancel) != CURLE_OK) return fail(0);
        long code = 0;
        curl_easy_getinfo(head.get(), CURLINFO_RESPONSE_CODE, &code);
        if (code >= 400) return fail(0);
        curl_off_t length = -1;
        curl_easy_getinfo(head.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0) total = static_cast<double>(length);
    }

    const std::filesystem::path part = file.string() + ".part";
    std::FILE* out = std::fopen(part.c_str(), "wb");
    if (out == nullptr) return fail(0);
    BlockWriter writer;
    writer.file = out;
    writer.progress = &progress;
    writer.context = context;
    writer.total = total;
    writer.cancel = cancel;

    Curl get(curl_easy_init());
    CURLcode result = CURLE_FAILED_INIT;
    long code = 0;
    if (get) {
        ApplyCommonOptions(get.get(), address, s);
        curl_easy_setopt(get.get(), CURLOPT_WRITEFUNCTION, WriteBlocks);
        curl_easy_setopt(get.get(), CURLOPT_WRITEDATA, &writer);
        result = Perform(get.get(), cancel);
        curl_easy_getinfo(get.get(), CURLINFO_RESPONSE_CODE, &code);
    }
    // Flush writes the last partial block; because of the short-circuit, it runs only when the
    // transfer succeeded and no write had failed.
    bool ok = result == CURLE_OK && code < 400 && !writer.failed && writer.Flush() &&
              !(cancel != nullptr && cancel->Cancelled());
    // A known length must match exactly; a short body fails here even though libcurl reported
    // success.
    if (ok && total >= 0 && writer.done != total) ok = false;
    // ok comes last, so flushing, syncing and closing still run after a failure and the file is
    // always closed.
    ok = std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    std::error_code error;
    // The rename happens only after the data has been synced; a failed rename falls through to
    // removing the part file.
    if (ok) std::filesystem::rename(part, file, error);
    if (!ok || error) {
        std::filesystem::remove(part, error);
        return fail(writer.done);
    }
    return true;
}

}  // namespace nurak::update
