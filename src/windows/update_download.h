#pragma once

// Where a downloaded installer is stored and where it may come from. The
// program never starts a downloaded file; the user opens it (or its folder)
// with the desktop's handler.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nurak::update {

// Longest file name given to a download, in bytes.
inline constexpr std::size_t kMaxDownloadNameBytes = 120;

// Used when neither the address nor the product gives a usable name.
inline constexpr const char* kFallbackDownloadName = "update";

// A file name for the installer at `address`: the last segment of the
// address's path, percent-decoded; path separators, control characters and
// bytes that are not UTF-8 become '_'; leading dots, blanks and dashes and
// trailing blanks go; the name is cut to kMaxDownloadNameBytes, keeping a
// short extension and whole characters. When nothing is left, `fallback`
// cleaned the same way, and when that is empty too, kFallbackDownloadName.
std::string DownloadFileName(std::string_view address, std::string_view fallback);

// `name`, or when another row already took it "stem (2).ext", "stem (3).ext", …
std::string UnusedDownloadName(const std::string& name, const std::vector<std::string>& taken);

// Installers come over HTTPS, where libcurl checks the certificate; plain
// HTTP only from this machine (a loopback address or "localhost"), where no
// network lies between. Anything else, and addresses that do not parse, are
// refused before a request is made.
bool DownloadAddressAllowed(std::string_view address);

}  // namespace nurak::update
