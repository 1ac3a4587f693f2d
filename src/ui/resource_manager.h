#pragma once

// Resource ids of the skin (res.xml) and the language texts.
//
// res.xml:
//   <Res>
//     <Layout id="XML_MAIN" file="main.xml"/>
//     <Icon id="107" file="images/nurak.svg"/>
//   </Res>
// A language file:
//   <Language name="English">
//     <Text id="confirm_btn" value="OK"/>
//   </Language>

#include <map>
#include <string>

#include "ui/ui_types.h"

namespace nurak::ui {

class CResourceManager {
  public:
    static CResourceManager* GetInstance();

    // Reads res.xml (a path relative to the resource path, or absolute).
    // False with LastError() set when it cannot be read or parsed.
    bool LoadResource(const std::string& resXml);
    // The layout file of a resource id ("XML_MAIN"), empty when unknown.
    std::string GetLayoutFile(const std::string& id) const;
    // Absolute path of an icon by number, empty when unknown.
    std::string GetIconFile(unsigned id) const;

    // The language name in use ("English"); informative only.
    void SetLanguage(const std::string& name);
    const std::string& GetLanguage() const { return language_; }
    // Replaces the texts with those of a language file (relative to the
    // resource path or absolute). False, texts unchanged, when it cannot be
    // read or parsed.
    bool LoadLanguage(const std::string& file);
    // The text of a key: the query interface's answer, else the language
    // table's, else the key itself.
    std::string GetText(const std::string& key, const std::string& className = {}) const;
    // Every resource-text control of every window takes its text again.
    void ReloadText();
    void SetTextQueryInterface(IQueryControlText* query) { query_ = query; }

    const std::string& LastError() const { return lastError_; }

    // Forgets everything (ids, texts, language).
    void Release();

  private:
    std::map<std::string, std::string> layouts_;
    std::map<unsigned, std::string> icons_;
    std::map<std::string, std::string> texts_;
    std::string language_;
    std::string lastError_;
    IQueryControlText* query_ = nullptr;
};

}  // namespace nurak::ui
