#pragma once

// Every JSON file of the program is read and written through JsonFileStore.
// Files are UTF-8. A write replaces the file atomically, so a crash or a full
// disk leaves either the old or the new file, never a truncated one.
//
// Stored files come from disk and may have been edited by hand, so readers
// use the Json* accessors below: a member of the wrong type reads like a
// missing one and nothing throws.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <json/value.h>

namespace nurak::profile {

// Larger files are refused unread: real stored files are a few KiB, and the
// parsed tree takes many times the text's size in memory.
inline constexpr std::uintmax_t kMaxJsonFileSize = 16u * 1024u * 1024u;

// Deeper input is refused; the parser recurses once per level.
inline constexpr int kMaxJsonDepth = 256;

// Parses JSON text (comments allowed). Text that does not parse, or nests
// deeper than kMaxJsonDepth, gives a null value.
Json::Value ParseJsonText(std::string_view text);

// Turns a value into the stored text: indented, one member per line, UTF-8,
// ending with one line feed.
std::string FormatJsonText(const Json::Value& value);

// The same value on one line without spaces, UTF-8 unescaped.
std::string CompactJsonText(const Json::Value& value);

// What reading a stored file found. Callers that would replace the file
// tell "missing" (create it) from "present but unusable" (leave it alone).
enum class JsonFileState {
    Read,        // parsed; the value may still be of any type
    Missing,     // nothing at the path
    Empty,       // a file of no bytes
    NotRegular,  // a directory, FIFO, device or socket
    TooLarge,    // larger than kMaxJsonFileSize
    Unreadable,  // the system refused to read it (permissions, I/O error)
    NotJson,     // not JSON, or nested deeper than kMaxJsonDepth
};

// A short English text for messages: "not valid JSON", "larger than 16 MiB", ...
const char* JsonFileStateText(JsonFileState state);

struct JsonFileRead {
    Json::Value value;  // null unless state is Read
    JsonFileState state = JsonFileState::Missing;
    // The file holds something worth keeping that we cannot use: never
    // overwrite it with a fresh default.
    bool Damaged() const {
        return state != JsonFileState::Read && state != JsonFileState::Missing &&
               state != JsonFileState::Empty;
    }
};

enum class JsonWriteResult {
    Written,
    TooLarge,         // the text would exceed kMaxJsonFileSize
    TooDeep,          // the value nests deeper than kMaxJsonDepth
    NotARegularFile,  // a directory, FIFO, device or socket is at the target
    Failed,           // the system refused (errno set): full disk, permissions, ...
};

// True when the value's arrays and objects nest deeper than kMaxJsonDepth.
bool JsonNestsTooDeep(const Json::Value& value);

class JsonFileStore {
  public:
    // Null when the file is missing, unreadable, not a regular file, empty,
    // larger than kMaxJsonFileSize or not parsable.
    Json::Value ReadJsonFile(const std::filesystem::path& file);
    // The same with the reason when there is no value.
    JsonFileRead ReadJsonFileChecked(const std::filesystem::path& file);

    // 0 on success, 1 on failure; on failure the old file is left unchanged.
    // Nothing is written that ReadJsonFile would refuse: a value too deep or
    // too large for the reader fails before any file is touched.
    int WriteJsonFile(const std::filesystem::path& file, const Json::Value& value);
    JsonWriteResult WriteJsonFileChecked(const std::filesystem::path& file, const Json::Value& value);
};

// Safe access. Each returns the fallback (or a null value) when the value is
// missing, of another type, or out of the result's range.
const Json::Value& JsonMember(const Json::Value& object, const char* name);
const Json::Value& JsonArrayItem(const Json::Value& array, std::size_t index);

// Integers only: a string, a bool, a fraction or a number beyond the range
// gives the fallback.
int JsonInt(const Json::Value& value, int fallback);
int JsonInt(const Json::Value& object, const char* member, int fallback);
unsigned JsonUInt(const Json::Value& value, unsigned fallback);
unsigned JsonUInt(const Json::Value& object, const char* member, unsigned fallback);

// A truth value: true/false, or an integer (non-zero is true).
bool JsonBool(const Json::Value& value, bool fallback);
bool JsonBool(const Json::Value& object, const char* member, bool fallback);
// A member name would silently convert to the bool fallback.
bool JsonBool(const Json::Value& object, const char* member) = delete;

std::string JsonString(const Json::Value& value, std::string fallback);
std::string JsonString(const Json::Value& object, const char* member, std::string fallback);

// Write access that never throws: a value of another type (a number where an
// object or array belongs) is first replaced by an empty object or array, and
// a missing member or element is created as null.
Json::Value& JsonObjectMember(Json::Value& object, const char* name);
Json::Value& JsonArrayElement(Json::Value& array, std::size_t index);

}  // namespace nurak::profile
