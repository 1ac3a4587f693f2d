/*
 * A single shared registry of skin resources. LoadResource fills the id-to-file maps for layouts
 * and icons from res.xml, and LoadLanguage swaps in a table of texts. GetText resolves a key first
 * through an optional query interface and then through that table. ReloadText makes every window's
 * control tree take its texts again and redraw. Release empties all of this state.
 */
#include "ui/resource_manager.h"

#include <cstdlib>

#include "ui/attribute_text.h"
#include "ui/control.h"
#include "ui/paint_manager.h"
#include "ui/xml_file.h"

namespace nurak::ui {

CResourceManager* CResourceManager::GetInstance() {
    // The function-local static is created on the first call and shared by every caller.
    static CResourceManager instance;
    return &instance;
}

bool CResourceManager::LoadResource(const std::string& resXml) {
    pugi::xml_document doc;
    if (!LoadXmlFile(CPaintManagerUI::ResolveSkinFile(resXml), doc, lastError_)) return false;
    const pugi::xml_node root = doc.document_element();
    for (const pugi::xml_node& node : root.children()) {
        const std::string id = node.attribute("id").as_string();
        const std::string file = node.attribute("file").as_string();
        // Entries without an id or a file are skipped. A later entry with the same id overwrites
        // an earlier one.
        if (id.empty() || file.empty()) continue;
        // "Layout" and "XML" both register layouts, compared without regard to case. Only "Icon"
        // is read besides them; other element names are ignored.
        if (EqualsNoCase(node.name(), "Layout") || EqualsNoCase(node.name(), "XML"))
            layouts_[id] = NormalizeSkinPath(file);
        else if (EqualsNoCase(node.name(), "Icon"))
            icons_[static_cast<unsigned>(ParseInt(id, -1))] = NormalizeSkinPath(file);
    }
    return true;
}

std::string CResourceManager::GetLayoutFile(const std::string& id) const {
    const auto it = layouts_.find(id);
    return it == layouts_.end() ? std::string() : it->second;
}

std::string CResourceManager::GetIconFile(unsigned id) const {
    const auto it = icons_.find(id);
    // Only the normalized path is stored, and it is resolved against the skin location on each
    // lookup.
    return it == icons_.end() ? std::string() : CPaintManagerUI::ResolveSkinFile(it->second);
}

void CResourceManager::SetLanguage(const std::string& name) {
    language_ = name;
}

bool CResourceManager::LoadLanguage(const std::string& file) {
    pugi::xml_document doc;
    if (!LoadXmlFile(CPaintManagerUI::ResolveSkinFile(file), doc, lastError_)) return false;
    // The texts are collected in a local map and replace texts_ only after a successful load. A
    // file without Text nodes leaves the table empty.
    std::map<std::string, std::string> texts;
    for (const pugi::xml_node& node : doc.document_element().children("Text")) {
        const std::string id = node.attribute("id").as_string();
        if (!id.empty()) texts[id] = node.attribute("value").as_string();
    }
    texts_ = std::move(texts);
    return true;
}

std::string CResourceManager::GetText(const std::string& key, const std::string& className) const {
    if (query_ != nullptr) {
        // An empty answer from the query interface falls through to the language table.
        std::string text = query_->QueryControlText(key, className);
        if (!text.empty()) return text;
    }
    const auto it = texts_.find(key);
    // An unknown key comes back unchanged, so an untranslated text shows its key.
    return it == texts_.end() ? key : it->second;
}

void CResourceManager::ReloadText() {
    for (CPaintManagerUI* manager : CPaintManagerUI::GetPaintManagers()) {
        // A window without a root control still gets a layout update and a redraw.
        if (CControlUI* root = manager->GetRoot()) root->ReloadText();
        manager->NeedUpdate();
        manager->Invalidate();
    }
}

void CResourceManager::Release() {
    layouts_.clear();
    icons_.clear();
    texts_.clear();
    language_.clear();
    lastError_.clear();
    // The query interface is only forgotten; nothing here deletes it.
    query_ = nullptr;
}

}  // namespace nurak::ui
