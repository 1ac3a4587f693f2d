/*
 * Keeps one process-wide on/off switch and one replaceable sink for diagnostic text. Write checks
 * the switch first, then, under a mutex, hands the text unchanged to the sink, or writes it to
 * standard error with a line feed added when no sink is set.
 */
#include "platform/trace.h"

#include <exception>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace nurak::trace {

namespace detail {
std::atomic<bool> enabled{false};
}

namespace {

// The mutex and sink are function-local statics, built on first call, so they exist whatever order
// other files' statics start in.
std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

Sink& CurrentSink() {
    static Sink sink;
    return sink;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped; on an error or
// a zero return it gives up and the rest of the text is dropped.
void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

void SetEnabled(bool on) { detail::enabled.store(on, std::memory_order_relaxed); }

void InitFromEnvironment() {
    const char* value = std::getenv("NURAK_TRACE");
    // Any non-empty value other than "0" switches tracing on; this never switches it off, so an
    // earlier SetEnabled(true) stays.
    if (value && *value && std::strcmp(value, "0") != 0) SetEnabled(true);
}

void Write(std::string_view text) {
    if (!Enabled()) return;
    // The lock is held while the sink runs, so sink calls never overlap; a sink must not call
    // Write or SetSink itself.
    std::lock_guard lock(SinkMutex());
    if (CurrentSink()) {
        CurrentSink()(text);
        return;
    }
    std::string line(text);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    WriteAll(STDERR_FILENO, line.data(), line.size());
}

void SetSink(Sink sink) {
    std::lock_guard lock(SinkMutex());
    CurrentSink() = std::move(sink);
}

// Must be called while an exception is being handled: the bare rethrow with none active calls
// std::terminate.
std::string CurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

}  // namespace nurak::trace
