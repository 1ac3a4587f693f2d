/*
 * Picks the skin folder: the installed data folder's "skin" when it holds res.xml; otherwise, in a
 * build-tree run, the source skin folder when it holds res.xml; otherwise the installed path, even
 * if it does not exist.
 */
#include "ui/skin_folder.h"

#include "platform/user_dirs.h"

namespace nurak::ui {

std::filesystem::path DefaultSkinFolder() {
    // With the error_code overloads, a failing check counts as false instead of throwing.
    std::error_code error;
    const std::filesystem::path installed = platform::InstalledDataFolder() / "skin";
    if (std::filesystem::is_regular_file(installed / "res.xml", error)) return installed;
#ifdef NURAK_SOURCE_SKIN_DIR
    if (platform::RunsFromBuildTree()) {
        const std::filesystem::path source = NURAK_SOURCE_SKIN_DIR;
        if (std::filesystem::is_regular_file(source / "res.xml", error)) return source;
    }
#endif
    return installed;
}

}  // namespace nurak::ui
