/*
 * Reads and writes the JSON files of the profile code, with the same size and nesting limits on
 * both sides. A read takes the whole file under a size cap, sorts a failure by errno into a
 * JsonFileState, scans the nesting depth and then parses with comments allowed. A write refuses a
 * target that is not a regular file or a value nesting too deep. It then lays the value out with
 * StyledText, checks the size and replaces the file, keeping errno for the caller. The accessors
 * give a static null or a fallback for wrong types, and the writable ones replace a container of
 * the wrong type.
 */
#include "profile/json_file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "platform/file_io.h"
#include "platform/trace.h"

namespace nurak::profile {

namespace {

// Nothing is formatted unless tracing is on; snprintf cuts text longer than 95 characters.
void TraceCode(const char* format, int code) {
    if (!trace::Enabled()) return;
    char text[96];
    std::snprintf(text, sizeof text, format, code);
    trace::Write(text);
}

// The classic styled layout (three-space indent, "name" : value, short
// scalar arrays on one line), with text kept as raw UTF-8 instead of the
// library writer's \u escapes.
struct StyledText {
    // An array whose one-line form would reach this width is laid out over several lines.
    static constexpr std::size_t kRightMargin = 74;
    std::string text;
    std::string indent;

    static std::string Quoted(std::string_view s) {
        std::string q = "\"";
        for (const char ch : s) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': q += "\\\""; break;
            case '\\': q += "\\\\"; break;
            case '\b': q += "\\b"; break;
            case '\f': q += "\\f"; break;
            case '\n': q += "\\n"; break;
            case '\r': q += "\\r"; break;
            case '\t': q += "\\t"; break;
            default:
                if (c < 0x20) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\u%04x", c);
                    q += hex;
                } else {
                    q += ch;
                }
            }
        }
        q += '"';
        return q;
    }

    static std::string Scalar(const Json::Value& v) {
        switch (v.type()) {
        case Json::nullValue: return "null";
        // Integers go through the largest integer types, so the full 64-bit range is kept.
        // Containers reach the default case only if called directly, since Value handles them
        // first.
        case Json::intValue: return Json::valueToString(v.asLargestInt());
        case Json::uintValue: return Json::valueToString(v.asLargestUInt());
        case Json::realValue: return Json::valueToString(v.asDouble());
        case Json::booleanValue: return v.asBool() ? "true" : "false";
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            v.getString(&begin, &end);
            return Quoted(std::string_view(begin, static_cast<std::size_t>(end - begin)));
        }
        default: return std::string();
        }
    }

    void Indent() {
        if (!text.empty()) {
            // After " : " the text ends in a space, so an object or array value opens on the
            // member's own line instead of a new one.
            if (text.back() == ' ') return;
            if (text.back() != '\n') text += '\n';
        }
        text += indent;
    }

    void WithIndent(std::string_view s) {
        Indent();
        text += s;
    }

    void Value(const Json::Value& v) {
        if (v.isObject()) {
            // An empty object is written inline as {} with no line break.
            if (v.empty()) {
                text += "{}";
                return;
            }
            WithIndent("{");
            indent += "   ";
            const Json::Value::Members names = v.getMemberNames();
            for (std::size_t i = 0; i < names.size(); ++i) {
                WithIndent(Quoted(names[i]));
                text += " : ";
                Value(v[names[i]]);
                if (i + 1 < names.size()) text += ',';
            }
            indent.resize(indent.size() - 3);
            WithIndent("}");
        } else if (v.isArray()) {
            Array(v);
        } else {
            text += Scalar(v);
        }
    }

    void Array(const Json::Value& v) {
        const Json::ArrayIndex size = v.size();
        if (size == 0) {
            text += "[]";
            return;
        }
        // Scalars that fit the margin go on one line.
        std::vector<std::string> items;
        // 25 elements give 75, which is at least 74, so 25 or more elements always span several
        // lines; 24 give 72 and may stay on one.
        bool multiLine = size * 3 >= kRightMargin;
        for (Json::ArrayIndex i = 0; i < size && !multiLine; ++i)
            multiLine = (v[i].isArray() || v[i].isObject()) && !v[i].empty();
        if (!multiLine) {
            // 4 counts "[ " and " ]", and 2 each ", " between elements; for 1, 22 and 333 that is
            // 4 + 4 + 6 = 14, giving "[ 1, 22, 333 ]".
            std::size_t length = 4 + (size - 1) * 2;
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                StyledText child;
                child.Value(v[i]);
                length += child.text.size();
                items.push_back(std::move(child.text));
            }
            multiLine = length >= kRightMargin;
        }
        if (!multiLine) {
            text += "[ ";
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i > 0) text += ", ";
                text += items[i];
            }
            text += " ]";
            return;
        }
        WithIndent("[");
        indent += "   ";
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            // Each element starts on a fresh indented line ending in a space, so a nested "{" or
            // "[" stays on that line.
            Indent();
            Value(v[i]);
            if (i + 1 < size) text += ',';
        }
        indent.resize(indent.size() - 3);
        WithIndent("]");
    }
};

// True when brackets outside strings and comments nest deeper than the
// limit. Checked before parsing, since the parser reports that by throwing,
// which is slow, and stops at the first level too deep.
bool NestsTooDeep(std::string_view text) {
    // Counts "[" and "{" depth, skipping string contents (a backslash skips the next character)
    // and both comment forms, since the parser accepts comments. A stray closer never takes the
    // depth below zero.
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            // With an unterminated block comment the scan stops and leaves the verdict to the
            // parser.
            if (end == std::string_view::npos) return false;
            i = end + 1;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return true;
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
        }
    }
    return false;
}

}  // namespace

namespace {

// False when the text does not parse or nests deeper than kMaxJsonDepth.
bool TryParseJsonText(std::string_view text, Json::Value& root) {
    if (NestsTooDeep(text)) return false;
    Json::CharReaderBuilder builder;
    // Comments are accepted to match the pre-scan, and are not kept on the parsed values.
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    // The parser gets the same limit as the pre-scan, as a second guard.
    builder["stackLimit"] = kMaxJsonDepth;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const std::exception&) {
        // Exceeding the depth limit is reported by throwing.
        return false;
    }
}

}  // namespace

Json::Value ParseJsonText(std::string_view text) {
    Json::Value root;
    // A text that is the literal null gives the same result as one that fails.
    if (!TryParseJsonText(text, root)) return Json::Value();
    return root;
}

std::string FormatJsonText(const Json::Value& value) {
    StyledText out;
    out.Value(value);
    out.text += '\n';
    return out.text;
}

std::string CompactJsonText(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // emitUTF8 keeps non-ASCII text raw, as FormatJsonText does.
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

const char* JsonFileStateText(JsonFileState state) {
    switch (state) {
        case JsonFileState::Read:
            return "read";
        case JsonFileState::Missing:
            return "missing";
        case JsonFileState::Empty:
            return "empty";
        case JsonFileState::NotRegular:
            return "not a regular file";
        case JsonFileState::TooLarge:
            return "larger than 16 MiB";
        case JsonFileState::Unreadable:
            return "not readable";
        case JsonFileState::NotJson:
            return "not valid JSON";
    }
    // Reached only for a value outside the named states.
    return "unusable";
}

bool JsonNestsTooDeep(const Json::Value& value) {
    // Without recursion: the value may have been built deeper than any
    // stack would take.
    struct Level {
        const Json::Value* container;
        Json::ValueConstIterator next;
    };
    // A scalar has no depth. Each stack level holds a container and the iterator to its next
    // child, so the stack size is the current nesting depth.
    if (!value.isArray() && !value.isObject()) return false;
    std::vector<Level> stack;
    stack.push_back({&value, value.begin()});
    while (!stack.empty()) {
        if (static_cast<int>(stack.size()) > kMaxJsonDepth) return true;
        Level& top = stack.back();
        if (top.next == top.container->end()) {
            stack.pop_back();
            continue;
        }
        const Json::Value& child = *top.next;
        ++top.next;
        if ((child.isArray() || child.isObject()) && !child.empty()) {
            stack.push_back({&child, child.begin()});
        } else if (child.isArray() || child.isObject()) {
            // An empty container is a level of its own.
            if (static_cast<int>(stack.size()) + 1 > kMaxJsonDepth) return true;
        }
    }
    return false;
}

Json::Value JsonFileStore::ReadJsonFile(const std::filesystem::path& file) {
    return ReadJsonFileChecked(file).value;
}

JsonFileRead JsonFileStore::ReadJsonFileChecked(const std::filesystem::path& file) {
    JsonFileRead result;
    std::string text;
    // Cleared so the errno inspected below belongs to this read.
    errno = 0;
    const bool read = platform::ReadWholeFile(file, kMaxJsonFileSize, text);
    TraceCode("readjsonFile 错误吗：：%d\n", read ? 0 : errno);
    if (!read) {
        switch (errno) {
            // ENOTDIR arises when a parent component of the path is not a folder, so it also means
            // the file is not there.
            case ENOENT:
            case ENOTDIR:
                result.state = JsonFileState::Missing;
                break;
            case EFBIG:
                result.state = JsonFileState::TooLarge;
                break;
            case EINVAL:
            case EISDIR:
                result.state = JsonFileState::NotRegular;
                break;
            default:
                result.state = JsonFileState::Unreadable;
                break;
        }
        return result;
    }
    // An empty file is kept apart from NotJson so it can be reported on its own; the value stays
    // null.
    if (text.empty()) {
        trace::Write(file.string());
        result.state = JsonFileState::Empty;
        return result;
    }
    if (!TryParseJsonText(text, result.value)) {
        // The parser may have left part of a value behind.
        result.value = Json::Value();
        result.state = JsonFileState::NotJson;
        return result;
    }
    result.state = JsonFileState::Read;
    return result;
}

int JsonFileStore::WriteJsonFile(const std::filesystem::path& file, const Json::Value& value) {
    return WriteJsonFileChecked(file, value) == JsonWriteResult::Written ? 0 : 1;
}

JsonWriteResult JsonFileStore::WriteJsonFileChecked(const std::filesystem::path& file,
                                                    const Json::Value& value) {
    // A non-empty kind from NonRegularFileKind means the path names something other than a regular
    // file; it is refused before any formatting work.
    if (!platform::NonRegularFileKind(file).empty()) {
        TraceCode("wirtejsonFile 错误吗：：%d\n", EINVAL);
        return JsonWriteResult::NotARegularFile;
    }
    // Depth is checked on the value, so the written file parses back under the same limit.
    if (JsonNestsTooDeep(value)) {
        TraceCode("wirtejsonFile 错误吗：：%d\n", ELOOP);
        return JsonWriteResult::TooDeep;
    }
    std::string text;
    try {
        text = FormatJsonText(value);
    } catch (const std::exception&) {
        TraceCode("wirtejsonFile 错误吗：：%d\n", ENOMEM);
        errno = ENOMEM;
        return JsonWriteResult::Failed;
    }
    // The read cap applies here too, so whatever is written can be read back.
    if (text.size() > kMaxJsonFileSize) {
        TraceCode("wirtejsonFile 错误吗：：%d\n", EFBIG);
        return JsonWriteResult::TooLarge;
    }
    errno = 0;
    const bool ok = platform::ReplaceFileContents(file, text);
    // errno is saved because tracing may change it, then restored for the caller.
    const int error = errno;
    TraceCode("wirtejsonFile 错误吗：：%d\n", ok ? 0 : error);
    errno = error;
    return ok ? JsonWriteResult::Written : JsonWriteResult::Failed;
}

const Json::Value& JsonMember(const Json::Value& object, const char* name) {
    static const Json::Value null;
    if (!object.isObject() || name == nullptr) return null;
    // find with an explicit length never inserts a member. The static null returned for a miss
    // stays valid for the life of the program.
    const Json::Value* found = object.find(name, name + std::strlen(name));
    return found ? *found : null;
}

const Json::Value& JsonArrayItem(const Json::Value& array, std::size_t index) {
    static const Json::Value null;
    // Out-of-range indexes and non-arrays read as the static null.
    if (!array.isArray() || index >= array.size()) return null;
    return array[static_cast<Json::ArrayIndex>(index)];
}

int JsonInt(const Json::Value& value, int fallback) { return value.isInt() ? value.asInt() : fallback; }

int JsonInt(const Json::Value& object, const char* member, int fallback) {
    return JsonInt(JsonMember(object, member), fallback);
}

unsigned JsonUInt(const Json::Value& value, unsigned fallback) {
    return value.isUInt() ? value.asUInt() : fallback;
}

unsigned JsonUInt(const Json::Value& object, const char* member, unsigned fallback) {
    return JsonUInt(JsonMember(object, member), fallback);
}

bool JsonBool(const Json::Value& value, bool fallback) {
    // Integers count as truth values (0 false, any other true); a string such as "true" gives the
    // fallback.
    if (value.isBool()) return value.asBool();
    if (value.isInt64()) return value.asInt64() != 0;
    if (value.isUInt64()) return value.asUInt64() != 0;
    return fallback;
}

bool JsonBool(const Json::Value& object, const char* member, bool fallback) {
    return JsonBool(JsonMember(object, member), fallback);
}

std::string JsonString(const Json::Value& value, std::string fallback) {
    return value.isString() ? value.asString() : std::move(fallback);
}

std::string JsonString(const Json::Value& object, const char* member, std::string fallback) {
    return JsonString(JsonMember(object, member), std::move(fallback));
}

Json::Value& JsonObjectMember(Json::Value& object, const char* name) {
    // A value of another type is thrown away for an empty object; operator[] then adds the member
    // as null when absent.
    if (!object.isObject()) object = Json::Value(Json::objectValue);
    return object[name];
}

Json::Value& JsonArrayElement(Json::Value& array, std::size_t index) {
    // Non-const operator[] grows the array to index + 1 with nulls, so index 5 on an empty array
    // leaves 6 elements.
    if (!array.isArray()) array = Json::Value(Json::arrayValue);
    return array[static_cast<Json::ArrayIndex>(index)];
}

}  // namespace nurak::profile
