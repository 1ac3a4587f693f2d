#pragma once

// Reading the skin's XML files with errors that name the file and line.

#include <pugixml.hpp>

#include <string>

namespace nurak::ui {

// Loads `path` into `doc`. On failure `error` says "<path>:<line>: <what>".
// `text`, when given, receives the file's bytes (for LineOf).
bool LoadXmlFile(const std::string& path, pugi::xml_document& doc, std::string& error, std::string* text = nullptr);
// Parses XML text the same way; `name` stands for the file in errors.
bool LoadXmlText(const std::string& text, const std::string& name, pugi::xml_document& doc, std::string& error);

// The line (from 1) of a byte offset in `text`.
long LineOf(const std::string& text, std::ptrdiff_t offset);

}  // namespace nurak::ui
